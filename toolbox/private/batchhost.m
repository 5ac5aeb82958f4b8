function h = batchhost()
% BATCHHOST  Name of this machine.
%
%   See also: sketchbatch.
  if exist('gethostname', 'builtin') ~= 0
    h = gethostname();
  else
    [~, h] = system('hostname');
    h = strtrim(h);
  end
end
