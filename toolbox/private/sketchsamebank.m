function [same, text] = sketchsamebank(a, b, nameA, nameB)
% SKETCHSAMEBANK  Whether two filter banks give the same maps, and a line naming both when not.
%   SAME = SKETCHSAMEBANK(A, B) is true when banks A and B have the same
%   nOrient, nIso, nFilter and half sizes and the same cosine and sine
%   kernels, bit for bit: then they filter an image alike and their maps
%   can be scored with each other's templates. Fields that either bank
%   lacks (a bank built by hand) are not compared. The counts and sizes are
%   compared first; the kernels, only when those agree, as one vector per
%   bank (a fraction of a millisecond for 48 filters).
%   [SAME, TEXT] = SKETCHSAMEBANK(A, B, NAMEA, NAMEB) also returns, when
%   they differ, a line such as "the template's bank has 16 orientations,
%   half sizes [1 2 4]; the responses' bank has 8 orientations, half sizes
%   [2]" (NAMEA, NAMEB name the banks; '' when they are the same). When the
%   counts and sizes agree, the line names the options that differ
%   (elongation, wavelength, shift) as far as both banks keep them.
%
%   Arguments:
%     A, B          banks (structs with at least nOrient, nIso and nFilter).
%     NAMEA, NAMEB  text, e.g. 'the template''s bank' ['bank A', 'bank B'].
%
%   Example:
%     [same, text] = sketchsamebank(sketchbank('nOrient', 8, 'halfSizes', 2), ...
%                                   sketchbank('nOrient', 4, 'halfSizes', 2));
%     % same is false; text names both banks
%
%   See also: sketchbankparams, sketchscoremap, sketchclassify.
  if nargin < 4
    nameA = 'bank A';
    nameB = 'bank B';
  end
  same = isequal(a.nFilter, b.nFilter) && isequal(a.nOrient, b.nOrient) && ...
         isequal(a.nIso, b.nIso) && sameField(a, b, 'halfSize');
  for name = {'cosKernel', 'sinKernel'}
    if same && isfield(a, name{1}) && isfield(b, name{1})
      same = isequal(flat(a.(name{1})), flat(b.(name{1})));
    end
  end
  text = '';
  if same || nargout < 2
    return;
  end
  [~, ta] = sketchbankparams(a);
  [~, tb] = sketchbankparams(b);
  if strcmp(ta, tb)
    [ea, eb] = optionsThatDiffer(a, b);
    if isempty(ea)
      ea = 'one set of kernels';
      eb = 'other kernels';
    end
    ta = [ta ', ' ea];
    tb = [tb ', ' eb];
  end
  text = sprintf('%s has %s; %s has %s', nameA, ta, nameB, tb);
end

function same = sameField(a, b, name)
  same = ~isfield(a, name) || ~isfield(b, name) || isequal(double(a.(name)(:)), double(b.(name)(:)));
end

function v = flat(c)
% A bank's kernels as one column, their sizes ahead of their values (the
% kernels of one size stacked in one step); the cell itself when its
% entries are not all double matrices.
  v = c;
  if ~iscell(c) || ~all(cellfun('isclass', c(:), 'double')) || any(cellfun('ndims', c(:)) ~= 2)
    return;
  end
  rows = cellfun('size', c(:), 1);
  cols = cellfun('size', c(:), 2);
  parts = {rows; cols};
  if all(rows == cols)
    sides = sort(rows);
    for side = sides([true; diff(sides) ~= 0])'
      parts{end + 1} = reshape(cat(3, c{rows == side}), [], 1); %#ok<AGROW>
    end
  else
    more = cellfun(@(k) k(:), c(:), 'UniformOutput', false);
    parts = [parts; more];
  end
  v = vertcat(parts{:});
end

function [ea, eb] = optionsThatDiffer(a, b)
  ea = '';
  eb = '';
  if ~isfield(a, 'options') || ~isfield(b, 'options') || ~isstruct(a.options) || ~isstruct(b.options)
    return;
  end
  da = {};
  db = {};
  for name = {'elongation', 'wavelength', 'shift', 'sketchWidth'}
    n = name{1};
    if isfield(a.options, n) && isfield(b.options, n) && ~isequal(a.options.(n), b.options.(n))
      da{end + 1} = [n ' ' valueText(a.options.(n))]; %#ok<AGROW>
      db{end + 1} = [n ' ' valueText(b.options.(n))]; %#ok<AGROW>
    end
  end
  ea = strjoin(da, ', ');
  eb = strjoin(db, ', ');
end

function t = valueText(v)
  if ischar(v)
    t = v;
  else
    t = sprintf('%g ', double(v));
    t = t(1:end - 1);
  end
end
