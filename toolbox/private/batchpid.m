function pid = batchpid()
% BATCHPID  Process id of this Octave or MATLAB.
%
%   See also: sketchbatch.
  if exist('OCTAVE_VERSION', 'builtin') ~= 0
    pid = getpid();
  else
    pid = feature('getpid');
  end
end
