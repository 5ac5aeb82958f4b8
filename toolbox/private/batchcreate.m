function folder = batchcreate(folder, plan)
% BATCHCREATE  Make a run's result folder, or check that it is this plan's.
%   FOLDER = BATCHCREATE(FOLDER, PLAN) returns FOLDER as a full path name,
%   created with its tasks folder where missing, holding PLAN in
%   manifest.mat. The folder keeps its manifest, so reruns, array elements
%   and the gather all see the same tasks: a folder holding another plan
%   raises sketchbatch:otherManifest, and another manifest's results are
%   never mixed in. When the manifest cannot be saved, the folders this call
%   made are removed (if still empty) and sketchbatch:cannotWrite is raised.
%
%   Example (from a toolbox function):
%     folder = batchcreate('run1', batchplan(manifest));
%
%   See also: sketchbatch, batchfolder, batchplan.
  folder = batchabsolute(folder);
  saved = batchfolder(folder, true);
  if ~isempty(saved) && ~isequal(saved, plan)
    error('sketchbatch:otherManifest', ...
          'sketchbatch: %s holds the results of another manifest; use a new folder', folder);
  end
  made = {};
  tasks = fullfile(folder, 'tasks');
  for f = {folder, tasks}
    if exist(f{1}, 'dir') ~= 7
      [ok, msg] = mkdir(f{1});
      if ~ok
        error('sketchbatch:badArgument', 'sketchbatch: cannot create %s: %s', f{1}, msg);
      end
      made{end + 1} = f{1}; %#ok<AGROW>
    end
  end
  if ~isempty(saved)
    return;
  end
  try
    batchsave(fullfile(folder, 'manifest.mat'), struct('plan', plan));
  catch err
    % Nothing of this call stays behind (the folders only if still empty).
    for k = numel(made):-1:1
      [~] = rmdir(made{k});
    end
    error('sketchbatch:cannotWrite', ...
          '%s (a manifest holds only numbers, logicals, texts, cells and structs)', err.message);
  end
end
