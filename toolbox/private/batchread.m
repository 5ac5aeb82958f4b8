function [s, why] = batchread(file, fields)
% BATCHREAD  Load a MAT file of a result folder, or say why it is not usable.
%   [S, WHY] = BATCHREAD(FILE, FIELDS) loads FILE and returns its variables
%   as the struct S and WHY = ''. When FILE is missing, is a folder, is not
%   a MAT file (garbage, cut short) or lacks one of the variables FIELDS (a
%   cell of names), S is [] and WHY says which. A MAT file cut short between
%   two variables loads without error, so the variables are checked too.
%
%   Example (from a toolbox function):
%     [s, why] = batchread(fullfile(folder, 'model.mat'), {'model'});
%
%   See also: sketchbatch.
  s = [];
  why = '';
  switch exist(file, 'file')
    case 0
      why = 'it is missing';
      return;
    case 7
      why = 'it is a folder, not a file';
      return;
  end
  try
    loaded = load(file);
  catch err
    why = sprintf('it is not a readable MAT file (%s)', err.message);
    return;
  end
  absent = fields(~isfield(loaded, fields));
  if ~isempty(absent)
    why = sprintf('it lacks the variable ''%s''', absent{1});
    return;
  end
  s = loaded;
end
