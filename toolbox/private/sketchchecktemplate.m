function sketchchecktemplate(t, caller, name, filtering)
% SKETCHCHECKTEMPLATE  Refuse what is not a template the scorer (or the renderer) can take.
%   SKETCHCHECKTEMPLATE(T, CALLER, NAME) returns when T is a template as
%   SKETCHLEARN makes it and the sketchscore module takes it: a scalar
%   struct with fields filter, x, y (one entry per element), imageSize,
%   bank (nOrient, nIso and nFilter making whole scales) and options
%   (locShift, orientShift); filters whole numbers in 1..nFilter, positions
%   whole numbers within 2^30 of the frame's centre, locShift a whole number
%   in 0..1000 and orientShift one in 0..nOrient, count (where present) the
%   number of elements. Otherwise it raises CALLER:badArgument with a
%   message naming NAME and the part at fault, so that a caller never hands
%   the module what it would refuse with its own argument numbers.
%   SKETCHCHECKTEMPLATE(T, CALLER, NAME, true) also requires what filtering
%   images with the bank and drawing its elements need: halfSize, angle,
%   cosKernel and sinKernel of every filter, the kernels real double
%   (2h+1)-by-(2h+1) matrices.
%   SKETCHCHECKTEMPLATE(T, CALLER, NAME, 'drawing') requires only what
%   drawing the elements needs: fields filter, x, y, imageSize and bank
%   (nFilter, and halfSize and angle of every filter), filters and
%   imageSize as above, positions finite real numbers (not necessarily
%   whole), count (where present) the number of elements.
%
%   Arguments:
%     T          the value to check.
%     CALLER     the calling function's name, for the message and its id.
%     NAME       how the caller's user knows T, e.g. 'TEMPLATE' or
%                'MODEL.templates{2}'.
%     FILTERING  require the bank's kernels [false]; or 'drawing'.
%
%   Example:
%     t = struct('filter', [1; 3], 'x', [5; 6], 'y', [5; 5], 'imageSize', [10 10], ...
%                'bank', sketchbank('nOrient', 4, 'halfSizes', 2), ...
%                'options', struct('locShift', 1, 'orientShift', 0));
%     sketchchecktemplate(t, 'mycaller', 'TEMPLATE', true);   % returns: a template
%     t.filter(2) = 9;
%     try
%       sketchchecktemplate(t, 'mycaller', 'TEMPLATE');
%     catch err
%       disp(err.message)   % mycaller: TEMPLATE.filter(2) is 9; filters are whole ...
%     end
%
%   See also: sketchlearn, sketchscoremap, sketchrender, sketchsamebank.
  if nargin < 4
    filtering = false;
  end
  id = [caller ':badArgument'];
  if ischar(filtering)
    checkDrawing(t, id, caller, name);
    return;
  end
  ok = isstruct(t) && isscalar(t) && all(isfield(t, {'filter', 'x', 'y', 'imageSize', 'bank', 'options'})) && ...
       isstruct(t.options) && isscalar(t.options) && all(isfield(t.options, {'locShift', 'orientShift'})) && ...
       isstruct(t.bank) && isscalar(t.bank) && all(isfield(t.bank, {'nOrient', 'nIso', 'nFilter'}));
  if ~ok
    error(id, ['%s: %s must be a template from sketchlearn (a struct with fields filter, x, y, ' ...
               'imageSize, bank and options)'], caller, name);
  end

  b = t.bank;
  if ~wholeScalar(b.nOrient, 1, 2 ^ 31 - 1)
    error(id, '%s: %s.bank.nOrient must be a whole number >= 1', caller, name);
  end
  if ~wholeScalar(b.nFilter, 1, 2 ^ 31 - 1)
    error(id, '%s: %s.bank.nFilter must be a whole number >= 1', caller, name);
  end
  if b.nOrient > b.nFilter
    error(id, ['%s: %s.bank has nOrient = %d but only %d filters; the scorer needs at least ' ...
               'nOrient filters (one oriented scale)'], caller, name, b.nOrient, b.nFilter);
  end
  if ~wholeScalar(b.nIso, 0, b.nFilter) || mod(b.nFilter - b.nIso, b.nOrient) ~= 0
    error(id, ['%s: %s.bank.nIso must be a whole number that leaves whole scales of nOrient = %d ' ...
               'oriented filters among its nFilter = %d'], caller, name, b.nOrient, b.nFilter);
  end
  nFilter = double(b.nFilter);
  if filtering
    checkKernels(b, id, caller, name, nFilter);
  end
  checkElements(t, id, caller, name, nFilter);
  checkPositions(t, id, caller, name, true);
  if ~wholeScalar(t.options.locShift, 0, 1000)
    error(id, '%s: %s.options.locShift must be a whole number in 0..1000', caller, name);
  end
  if ~wholeScalar(t.options.orientShift, 0, b.nOrient)
    error(id, '%s: %s.options.orientShift must be a whole number in 0..nOrient = %d', ...
          caller, name, b.nOrient);
  end
end

function checkDrawing(t, id, caller, name)
% What sketchrender reads: the elements, the frame, and the bars' sizes and angles.
  ok = isstruct(t) && isscalar(t) && all(isfield(t, {'filter', 'x', 'y', 'imageSize', 'bank'})) && ...
       isstruct(t.bank) && isscalar(t.bank) && all(isfield(t.bank, {'nFilter', 'halfSize', 'angle'}));
  if ~ok
    error(id, ['%s: %s must be a template from sketchlearn (a struct with fields filter, x, y, ' ...
               'imageSize and bank, its bank with nFilter, halfSize and angle)'], caller, name);
  end
  if ~wholeScalar(t.bank.nFilter, 1, 2 ^ 31 - 1)
    error(id, '%s: %s.bank.nFilter must be a whole number >= 1', caller, name);
  end
  nFilter = double(t.bank.nFilter);
  checkBars(t.bank, id, caller, name, nFilter);
  checkElements(t, id, caller, name, nFilter);
  checkPositions(t, id, caller, name, false);
end

function checkElements(t, id, caller, name, nFilter)
% The frame, one filter and position per element, the filters in the bank.
  s = t.imageSize;
  if ~isnumeric(s) || ~isreal(s) || numel(s) ~= 2 || ~whole(s, 1, 2 ^ 31 - 1)
    error(id, '%s: %s.imageSize must be [sx sy], two whole numbers >= 1', caller, name);
  end
  n = numel(t.filter);
  for field = {'x', 'y'}
    if numel(t.(field{1})) ~= n
      error(id, '%s: %s.%s has %d entries and %s.filter %d; both need one per element', ...
            caller, name, field{1}, numel(t.(field{1})), name, n);
    end
  end
  if isfield(t, 'count') && ~isequal(t.count, n)
    error(id, '%s: %s.count must be its number of elements, %d', caller, name, n);
  end
  f = t.filter;
  if ~isnumeric(f) || ~isreal(f)
    error(id, '%s: %s.filter must hold real numbers', caller, name);
  end
  f = double(f(:));
  bad = find(~(f >= 1 & f <= nFilter & f == round(f)), 1);
  if ~isempty(bad)
    error(id, '%s: %s.filter(%d) is %g; filters are whole numbers in 1..%d (its bank''s nFilter)', ...
          caller, name, bad, f(bad), nFilter);
  end
end

function yes = whole(v, lo, hi)
% Real whole numbers in lo..hi (false for anything else, NaN included).
  yes = (isnumeric(v) || islogical(v)) && ~isempty(v) && isreal(v);
  if yes
    v = double(v(:));
    yes = all(v >= lo & v <= hi & v == round(v));
  end
end

function yes = wholeScalar(v, lo, hi)
  yes = isscalar(v) && whole(v, lo, hi);
end

function checkKernels(b, id, caller, name, nFilter)
  need = {'halfSize', 'angle', 'cosKernel', 'sinKernel'};
  have = isfield(b, need);
  if ~all(have)
    error(id, '%s: %s.bank lacks %s: it must be a filter bank from sketchbank', caller, name, ...
          strjoin(need(~have), ', '));
  end
  checkBars(b, id, caller, name, nFilter);
  w = 2 * round(double(b.halfSize(:))) + 1;
  for k = {'cosKernel', 'sinKernel'}
    c = b.(k{1});
    ok = iscell(c) && numel(c) == nFilter;
    if ok
      c = c(:);
      ok = cellfun('isclass', c, 'double') & cellfun('isreal', c) & cellfun('ndims', c) == 2 & ...
           cellfun('size', c, 1) == w & cellfun('size', c, 2) == w;
      bad = find(~ok, 1);
      ok = isempty(bad);
    else
      bad = 1;
    end
    if ~ok
      error(id, '%s: %s.bank.%s{%d} must be a real %dx%d double kernel (%d kernels, one per filter)', ...
            caller, name, k{1}, bad, w(min(bad, nFilter)), w(min(bad, nFilter)), nFilter);
    end
  end
end

function checkPositions(t, id, caller, name, scoring)
% The scorer's positions are whole and within 2^30 of the frame's centre;
% drawn ones (e.g. scaled back from a pyramid level) need only be finite.
  centre = ceil(double(t.imageSize(:)') / 2);
  field = {'x', 'y'};
  for j = 1:2
    v = t.(field{j});
    if ~isnumeric(v) || ~isreal(v)
      error(id, '%s: %s.%s must hold real numbers', caller, name, field{j});
    end
    v = double(v(:));
    if scoring
      bad = find(~(abs(v - centre(j)) < 2 ^ 30 & v == round(v)), 1);
      what = 'element positions are whole numbers within 2^30 of the frame''s centre';
    else
      bad = find(~isfinite(v), 1);
      what = 'element positions are finite numbers';
    end
    if ~isempty(bad)
      error(id, '%s: %s.%s(%d) is %g; %s', caller, name, field{j}, bad, v(bad), what);
    end
  end
end

function checkBars(b, id, caller, name, nFilter)
  if ~isnumeric(b.halfSize) || numel(b.halfSize) ~= nFilter || ~whole(round(b.halfSize), 0, 2 ^ 20) || ...
     ~isnumeric(b.angle) || numel(b.angle) ~= nFilter
    error(id, '%s: %s.bank.halfSize and angle must hold one number per filter (%d)', caller, name, nFilter);
  end
end
