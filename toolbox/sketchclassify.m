function [labels, scores, values] = sketchclassify(model, images, varargin)
% SKETCHCLASSIFY  Classify images with the templates and read-out of SKETCHTRAIN.
%   [LABELS, SCORES, VALUES] = SKETCHCLASSIFY(MODEL, IMAGES, 'name', value, ...)
%   filters the images with the model's bank (normalised as the templates
%   were), places every template at the image centre and reads each
%   element's value: its energy maximised over the pursuit's perturbations
%   (location shifts along the shift direction of its orientation, up to
%   the template's locShift steps, and orientation shifts up to its
%   orientShift within its scale; position-only filters over the square of
%   half width locShift); shifted positions that leave the image are
%   skipped, and an element placed outside the image, or with no read
%   inside it (or only NaN energies), has value 0. The read-out of the model turns the values of all templates
%   into class probabilities; a model without read-out (SKETCHTRAIN with
%   'readout', false) scores each class by the mean value of its template's
%   elements. The caller's arrays are only read.
%
%   The template's centre is (ceil(sx/2), ceil(sy/2)) of the sx-by-sy frame
%   it was learned on; the images must have that size, and the identity
%   placement puts the centre on the image's own centre.
%
%   Arguments:
%     MODEL   a model from SKETCHTRAIN.
%     IMAGES  a cell array of real matrices, or an sx-by-sy-by-n numeric
%             array, of the model's imageSize.
%
%   Options (defaults in brackets):
%     'shifts'   P-by-2 offsets [dx dy] of the placements from the image
%                centre; LABELS and SCORES average the class probabilities
%                (or plain scores) over them, VALUES has one page each [[0 0]]
%     'chunk'    images filtered at a time; bounds the memory [chosen from
%                the sizes: about 200 MB of maps and values]
%     'method'   filtering method for SKETCHRESPONSES ['auto']
%     'threads'  passed to the scorer where it uses threads [unset]
%
%   Outputs:
%     LABELS  n-by-1 labels (numeric, or a cell of strings like
%             MODEL.classes): the class of the highest score
%     SCORES  n-by-K: class probabilities of the read-out, or the plain
%             mean element values without read-out
%     VALUES  n-by-D-by-P element values (untransformed), D the elements of
%             all templates, template by template in MODEL.classes order
%
%   Errors: sketchclassify:badArgument (a bad model or option, images of
%   another size), sketchclassify:badImages, sketchclassify:unknownOption.
%
%   Example:
%     model = sketchtrain(trainImages, trainLabels);
%     [labels, p] = sketchclassify(model, testImages);
%     accuracy = mean(labels == testLabels(:))
%
%   See also: sketchtrain, sketchlearn, sketchresponses.
  defaults = struct('shifts', [0 0], 'chunk', [], 'method', 'auto', 'threads', []);
  if nargin < 2
    error('sketchclassify:badArgument', 'sketchclassify: MODEL and IMAGES are both needed');
  end
  opts = sketchparseopts(defaults, varargin, 'sketchclassify');
  checkModel(model);
  stack = sketchimagestack(images, 'sketchclassify');
  [sx, sy, nImage] = size(stack);
  if ~isequal([sx sy], model.imageSize(:)')
    error('sketchclassify:badArgument', ...
          'sketchclassify: images are %dx%d, the model''s templates were learned on %dx%d', ...
          sx, sy, model.imageSize(1), model.imageSize(2));
  end
  shifts = opts.shifts;
  if ~isnumeric(shifts) || ~isreal(shifts) || size(shifts, 2) ~= 2 || isempty(shifts) || ...
     ndims(shifts) ~= 2 || any(~isfinite(shifts(:))) || any(shifts(:) ~= round(shifts(:)))
    error('sketchclassify:badArgument', ...
          'sketchclassify: ''shifts'' must be a P-by-2 matrix of whole numbers');
  end
  shifts = double(shifts);
  if ~ischar(opts.method) || ~any(strcmpi(opts.method, {'auto', 'fft', 'conv2'}))
    error('sketchclassify:badArgument', ...
          'sketchclassify: ''method'' must be ''auto'', ''fft'' or ''conv2''');
  end

  templates = model.templates;
  counts = cellfun(@(t) t.count, templates);
  D = sum(counts);
  nShift = size(shifts, 1);
  [index, nRead] = readIndex(templates, sx, sy, shifts);
  chunk = opts.chunk;
  if isempty(chunk)
    perImage = max(nRead * D * nShift, 3 * model.bank.nFilter * sx * sy);
    chunk = max(1, floor(2.5e7 / perImage));
  elseif ~isnumeric(chunk) || ~isscalar(chunk) || ~isreal(chunk) || chunk < 1 || chunk ~= round(chunk)
    error('sketchclassify:badArgument', 'sketchclassify: ''chunk'' must be a whole number >= 1');
  end
  normalize = templates{1}.options.normalize;

  values = zeros(nImage, D, nShift);
  for first = 1:chunk:nImage
    part = first:min(nImage, first + chunk - 1);
    resp = sketchresponses(stack(:, :, part), model.bank, 'normalize', normalize, ...
                           'method', opts.method);
    values(part, :, :) = elementValues(resp, index, nRead, D);
  end

  K = numel(model.classes);
  scores = zeros(nImage, K);
  for s = 1:nShift
    if isempty(model.readout)
      scores = scores + templateMeans(values(:, :, s), counts);
    else
      scores = scores + probabilities(model.readout, values(:, :, s));
    end
  end
  scores = scores / nShift;
  [~, best] = max(scores, [], 2);
  labels = model.classes(best);
  labels = labels(:);
end

function [index, nRead] = readIndex(templates, sx, sy, shifts)
% Linear indices into one image's stacked energies (sx*sy*nFilter, then a
% sentinel) of every read of every element: nRead-by-(D*nShift), the
% shifts slowest. Reads that leave the image, and the padding of elements
% with fewer reads, point at the sentinel -1e10, the search's start value,
% which no energy loses to.
  bank = templates{1}.bank;
  sentinel = sx * sy * bank.nFilter + 1;
  cols = cell(numel(templates), size(shifts, 1));
  for s = 1:size(shifts, 1)
    for k = 1:numel(templates)
      cols{k, s} = elementReads(templates{k}, sx, sy, shifts(s, :), sentinel);
    end
  end
  nRead = max(cellfun('size', cols(:), 1));
  for j = 1:numel(cols)
    c = cols{j};
    cols{j} = [c; repmat(sentinel, nRead - size(c, 1), size(c, 2))];
  end
  index = [cols{:}];
end

function idx = elementReads(t, sx, sy, shift, sentinel)
% The pursuit's perturbations of each element of template t, placed with
% its centre at the image centre plus SHIFT. The sentinel row comes first,
% so an element whose reads all leave the image (or which is placed outside
% it: it then reads nothing) still has one read.
  bank = t.bank;
  nOrient = bank.nOrient;
  L = t.options.locShift;
  os = t.options.orientShift;
  c = ceil(t.imageSize / 2);
  px = ceil(sx / 2) + shift(1);
  py = ceil(sy / 2) + shift(2);
  nE = t.count;
  idx = repmat(sentinel, 1 + max((2 * L + 1) * (2 * os + 1), (2 * L + 1) ^ 2), nE);
  l = (-L:L)';
  for e = 1:nE
    f = t.filter(e);
    x = px + t.x(e) - c(1);
    y = py + t.y(e) - c(2);
    if bank.isIso(f)
      [dy, dx] = meshgrid(-L:L, -L:L);
      X = x + dx(:);
      Y = y + dy(:);
      G = repmat(f, numel(X), 1);
    else
      % The module's offsets: its constant for pi, rounded half up.
      o = bank.orientation(f);
      s = floor((f - 1) / nOrient);
      theta = (o * 3.1415926) / nOrient;
      op = o + (-os:os);
      op(op >= nOrient) = op(op >= nOrient) - nOrient;
      op(op < 0) = op(op < 0) + nOrient;
      [G, X] = ndgrid(s * nOrient + op + 1, x + floor(l * cos(theta) + 0.5));
      [~, Y] = ndgrid(op, y + floor(l * sin(theta) + 0.5));
      X = X(:);
      Y = Y(:);
      G = G(:);
    end
    lin = (G - 1) * (sx * sy) + (Y - 1) * sx + X;
    lin(X < 1 | X > sx | Y < 1 | Y > sy | x < 1 | x > sx | y < 1 | y > sy) = sentinel;
    idx(2:numel(lin) + 1, e) = lin;
  end
end

function V = elementValues(resp, index, nRead, D)
% Each element's largest read, for every image of RESP: nImage-by-D-by-nShift.
% A NaN energy never wins, as in the pursuit's search; an element with no
% read inside the image, or only NaN reads, has value 0.
  n = resp.nImage;
  nF = resp.nFilter;
  area = resp.sx * resp.sy;
  E = reshape(cat(3, resp.energyMap{:}), area, n, nF);
  E = reshape(permute(E, [1 3 2]), area * nF, n);
  E(isnan(E)) = -1e10;
  E(end + 1, :) = -1e10;
  nCol = size(index, 2);
  V = max(reshape(E(index(:), :), nRead, nCol, n), [], 1);
  V = reshape(reshape(V, nCol, n)', n, D, nCol / D);
  V(~(V > -1e10)) = 0;
end

function s = templateMeans(values, counts)
  edges = [0 cumsum(counts)];
  s = zeros(size(values, 1), numel(counts));
  for k = 1:numel(counts)
    s(:, k) = mean(values(:, edges(k) + 1:edges(k + 1)), 2);
  end
end

function p = probabilities(r, values)
  switch r.transform
    case 'log1p'
      x = log1p(max(values, 0));
    case 'sqrt'
      x = sqrt(max(values, 0));
    otherwise
      x = values;
  end
  z = bsxfun(@rdivide, bsxfun(@minus, x, r.offset), r.scale);
  a = bsxfun(@plus, z * r.weights, r.bias);
  a = exp(bsxfun(@minus, a, max(a, [], 2)));
  p = bsxfun(@rdivide, a, sum(a, 2));
end

function checkModel(model)
  need = {'classes', 'templates', 'bank', 'imageSize', 'readout'};
  if ~isstruct(model) || ~isscalar(model) || ~all(isfield(model, need)) || ...
     ~iscell(model.templates) || isempty(model.templates) || ...
     numel(model.templates) ~= numel(model.classes)
    error('sketchclassify:badArgument', 'sketchclassify: MODEL must be a model from sketchtrain');
  end
  for k = 1:numel(model.templates)
    t = model.templates{k};
    if ~isstruct(t) || ~all(isfield(t, {'filter', 'x', 'y', 'count', 'bank', 'imageSize', 'options'}))
      error('sketchclassify:badArgument', 'sketchclassify: MODEL.templates{%d} is not a template', k);
    end
  end
  r = model.readout;
  if ~isempty(r)
    D = sum(cellfun(@(t) t.count, model.templates));
    if ~isstruct(r) || ~all(isfield(r, {'transform', 'offset', 'scale', 'weights', 'bias'})) || ...
       ~isequal(size(r.weights), [D numel(model.classes)]) || numel(r.offset) ~= D || ...
       numel(r.scale) ~= D || numel(r.bias) ~= numel(model.classes)
      error('sketchclassify:badArgument', ...
            'sketchclassify: MODEL.readout does not match its templates (%d elements)', D);
    end
  end
end
