function model = batchmodelfile(folder, plan)
% BATCHMODELFILE  The model the score tasks of PLAN use.
%   MODEL = BATCHMODELFILE(FOLDER, PLAN) loads the manifest's own model file,
%   or the one the gather built from the learn tasks (FOLDER/model.mat).
%
%   See also: sketchbatch.
  file = plan.model;
  if isempty(file)
    file = fullfile(folder, 'model.mat');
  end
  if exist(file, 'file') ~= 2
    error('sketchbatch:noModel', 'sketchbatch: no model yet (%s is missing)', file);
  end
  saved = load(file);
  if ~isfield(saved, 'model')
    error('sketchbatch:noModel', 'sketchbatch: %s holds no variable ''model''', file);
  end
  model = saved.model;
end
