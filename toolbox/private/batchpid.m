function pid = batchpid()
% BATCHPID  Process id of this Octave or MATLAB.
%
%   See also: sketchbatch.
  if isoctave()
    pid = getpid();
  else
    pid = feature('getpid');
  end
end
