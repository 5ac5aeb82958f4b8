function f = batchabsolute(f)
% BATCHABSOLUTE  A file or folder name as a full path name.
%   F = BATCHABSOLUTE(F) prefixes a relative F with the working folder (an
%   empty F stays empty). Tasks may run in other folders (array elements,
%   workers), so a result folder and a manifest's files keep full names.
%
%   Example (from a toolbox function):
%     f = batchabsolute('run1');     % e.g. /home/me/run1
%
%   See also: sketchbatch, batchplan.
  if ~isempty(f) && f(1) ~= filesep
    f = fullfile(pwd(), f);
  end
end
