function [folder, plan] = batchopen(what, args)
% BATCHOPEN  The result folder and plan that a 'task', 'gather' or 'status' call names.
%   [FOLDER, PLAN] = BATCHOPEN(WHAT, ARGS) takes the folder name ARGS{1} of
%   SKETCHBATCH(WHAT, ARGS{:}), makes it a full path name and reads the plan
%   its manifest.mat keeps. A task looks only at the folder's own names;
%   the gathers and the status check every task's files too (BATCHFOLDER).
%   Raises sketchbatch:badArgument when ARGS{1} is not a folder name or the
%   folder holds no manifest.
%
%   Example (from a toolbox function):
%     [folder, plan] = batchopen('status', {folder});   % FOLDER of an earlier run
%
%   See also: sketchbatch, batchfolder.
  if numel(args) < 1 || ~ischar(args{1}) || isempty(args{1})
    error('sketchbatch:badArgument', 'sketchbatch: ''%s'' needs the name of a result folder', what);
  end
  folder = batchabsolute(args{1});
  % Every process of a run starts a task: only the submitting call and the
  % gathers look at each task's files.
  plan = batchfolder(folder, ~strcmp(what, 'task'));
  if isempty(plan)
    error('sketchbatch:badArgument', 'sketchbatch: %s holds no manifest.mat', folder);
  end
end
