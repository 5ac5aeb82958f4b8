function plan = batchfolder(folder, checkTasks)
% BATCHFOLDER  Check what a result folder holds and read the plan it keeps.
%   PLAN = BATCHFOLDER(FOLDER, CHECKTASKS) returns the plan saved in
%   FOLDER/manifest.mat, or [] when FOLDER or its manifest does not exist
%   yet. Every name SKETCHBATCH uses in FOLDER must be of its kind (tasks,
%   slurm and slurm/logs folders; manifest.mat, model.mat, scores.mat and,
%   with CHECKTASKS true, each task's result, error and marker files), and
%   manifest.mat must be a manifest SKETCHBATCH saved. Otherwise it raises
%   sketchbatch:badFolder naming the first entry at fault and what to do;
%   nothing in FOLDER is changed. FOLDER must be a full path name.
%
%   Example (from a toolbox function):
%     plan = batchfolder('/scratch/me/run1', true);
%
%   See also: sketchbatch.
  plan = [];
  kind = exist(folder, 'file');
  if kind == 0
    return;
  elseif kind ~= 7
    bad(folder, 'is a file, not a folder', 'give the name of a folder');
  end
  folders = {'tasks', 'the task results'; 'slurm', 'the Slurm scripts'; ...
             fullfile('slurm', 'logs'), 'the Slurm logs'};
  for k = 1:size(folders, 1)
    f = fullfile(folder, folders{k, 1});
    if exist(f, 'file') ~= 0 && exist(f, 'file') ~= 7
      bad(f, sprintf('is a file, where sketchbatch keeps %s in a folder', folders{k, 2}), ...
          'move the file away or use a new result folder');
    end
  end
  files = {'manifest.mat', 'model.mat', 'scores.mat'};
  for k = 1:numel(files)
    notFolder(fullfile(folder, files{k}));
  end
  file = fullfile(folder, 'manifest.mat');
  if exist(file, 'file') == 0
    return;
  end
  [saved, why] = batchread(file, {'plan'});
  if isempty(why) && ~(isstruct(saved.plan) && isscalar(saved.plan) && isfield(saved.plan, 'tasks'))
    why = 'its variable ''plan'' is not a plan of tasks';
  end
  if ~isempty(why)
    bad(file, sprintf('is not a manifest saved by sketchbatch: %s', why), ...
        ['use a new result folder, or delete this one''s manifest.mat and tasks folder ' ...
         'to start it anew']);
  end
  plan = saved.plan;
  if checkTasks
    what = {'result', 'error', 'running'};
    for k = 1:numel(plan.tasks)
      for w = 1:numel(what)
        notFolder(batchfile(folder, plan.tasks(k), what{w}));
      end
    end
  end
end

function notFolder(f)
  if exist(f, 'file') == 7
    bad(f, 'is a folder, where sketchbatch writes a file', ...
        'move the folder away or use a new result folder');
  end
end

function bad(f, what, todo)
  error('sketchbatch:badFolder', 'sketchbatch: %s %s; %s', f, what, todo);
end
