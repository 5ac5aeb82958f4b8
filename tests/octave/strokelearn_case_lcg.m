function [v, state] = strokelearn_case_lcg(state, n)
% STROKELEARN_CASE_LCG  Deterministic uniform numbers for the strokelearn tests.
%   [V, STATE] = STROKELEARN_CASE_LCG(STATE, N) returns N values in (0, 1) as
%   an N-by-1 column and the generator's next state. The generator is the
%   minimal-standard multiplicative congruential one (16807 modulo 2^31 - 1);
%   every product stays below 2^53, so MATLAB and Octave give the same values.
%   STATE is a whole number in 1..2^31 - 2 (a seed); there is no default.
%
%   Example:
%     [v, st] = strokelearn_case_lcg(42, 3);
  v = zeros(n, 1);
  for k = 1:n
    state = mod(16807 * state, 2147483647);
    v(k) = state / 2147483647;
  end
end
