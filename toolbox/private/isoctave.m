function yes = isoctave()
% ISOCTAVE  True in GNU Octave, false in MATLAB.
%   YES = ISOCTAVE() tells the toolbox which host runs it, where the two
%   differ (process ids, core counts, renaming files, FFTW's threads, the
%   parallel package). Only Octave has the built-in OCTAVE_VERSION.
%
%   Example:
%     if isoctave()
%       disp(OCTAVE_VERSION)
%     end
%
%   See also: exist.
  yes = exist('OCTAVE_VERSION', 'builtin') ~= 0;
end
