function ok = strokelearn_case_same(a, b)
% STROKELEARN_CASE_SAME  True when two double arrays agree bit for bit.
%   OK = STROKELEARN_CASE_SAME(A, B) compares the element counts and the raw
%   64-bit patterns of every element, so NaN payloads and the sign of zero
%   count, unlike isequal. Shapes are not compared: the module sees only the
%   data. A and B may also be cell arrays, compared element by element.
%
%   Example:
%     strokelearn_case_same(0, -0)   % false
  if iscell(a) || iscell(b)
    ok = iscell(a) && iscell(b) && numel(a) == numel(b);
    k = 1;
    while ok && k <= numel(a)
      ok = strokelearn_case_same(a{k}, b{k});
      k = k + 1;
    end
    return;
  end
  ok = isa(a, 'double') && isa(b, 'double') && numel(a) == numel(b) && ...
       isequal(typecast(a(:), 'uint64'), typecast(b(:), 'uint64'));
end
