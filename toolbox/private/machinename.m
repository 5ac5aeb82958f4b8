function name = machinename()
% MACHINENAME  The network name of the machine this Octave or MATLAB runs on.
%   NAME = MACHINENAME() returns the name as the hostname command gives it.
%   A task's marker and result record it beside the process id, so that
%   the status can tell a task running on this machine from one started on
%   another node.
%
%   Example:
%     fprintf('running on %s\n', machinename());
%
%   See also: sketchbatch.
  if exist('gethostname', 'builtin') ~= 0
    name = gethostname();
  else
    [~, name] = system('hostname');
    name = strtrim(name);
  end
end
