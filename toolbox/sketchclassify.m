function [labels, scores, values, features] = sketchclassify(model, images, varargin)
% SKETCHCLASSIFY  Classify images with the templates and read-out of SKETCHTRAIN.
%   [LABELS, SCORES, VALUES, FEATURES] = SKETCHCLASSIFY(MODEL, IMAGES, 'name', value, ...)
%   moves each image by whole pixels so that the box of its bright part is
%   centred, as the model's training images were (MODEL.centre, see
%   SKETCHTRAIN's 'centre'), filters the images with the model's bank
%   (normalised as the templates were), places every template on the image
%   and reads each element's value: its energy maximised over the pursuit's
%   perturbations (location shifts along the shift direction of its
%   orientation, up to the template's locShift steps, and orientation
%   shifts up to its orientShift within its scale; position-only filters
%   over the square of half width locShift). Shifted positions that leave
%   the image are skipped, and an element placed outside the image, or
%   with no read inside it (or only NaN energies), has value 0. The
%   model's read-out turns the values of all templates, at the centre and
%   pooled (maximised) over the placements around it within its pooling
%   radius, into class probabilities. With a search radius R
%   (SKETCHTRAIN's 'radius'), each template is first placed where, within
%   R pixels of the centre, the sum of its transformed element values is
%   largest (ties: the placement nearest the centre, then the first in
%   column order), and its values are read there and pooled around there
%   instead. With cells (SKETCHTRAIN's 'cells'), the
%   read-out also sees each filter's largest energy in every cell of the
%   centred image. A model without read-out (SKETCHTRAIN with 'readout',
%   false) scores each class by the mean value of its template's elements
%   at the centre (the best of its templates' with several per class). The
%   caller's arrays are only read.
%
%   Reproducibility: each image's LABELS, SCORES, VALUES and FEATURES depend
%   on that image and the model alone, bit for bit: not on the other images
%   of the call, 'chunk', the BLAS (OpenBLAS, the reference BLAS, MKL), its
%   thread count, 'threads' or the processor's vector width. The filtering
%   and the scorer sum in fixed orders in the compiled modules, and the
%   read-out's products and sums go through SKETCHMTIMES. One condition is
%   left: exp and log come from the C math library, so machines must share
%   it (the same Debian release does).
%
%   The template's centre is (ceil(sx/2), ceil(sy/2)) of the sx-by-sy frame
%   it was learned on; the images must have that size, and the placement at
%   the centre puts the template's centre on the image's.
%
%   Cost: filtering (SKETCHRESPONSES, FFTs) plus, per image, one read per
%   perturbation of every element at every placement: with the defaults of
%   SKETCHTRAIN, 10 templates of 100 elements, 5 reads, 9 placements.
%
%   Arguments:
%     MODEL   a model from SKETCHTRAIN.
%     IMAGES  a cell array of real matrices, or an sx-by-sy-by-n numeric
%             array, of the model's imageSize. As in SKETCHLEARN, RGB images
%             (sx-by-sy-by-3 in a cell, sx-by-sy-by-3-by-n, or an integer
%             sx-by-sy-by-3 array) are turned to grey with the ITU-R BT.601
%             weights of rgb2gray and integer images count in [0, 1] (uint8
%             divided by 255); a note says so.
%
%   Options (defaults in brackets):
%     'shifts'   P-by-2 offsets [dx dy] from the centre of the placements
%                whose element values VALUES returns [[0 0]]
%     'chunk'    images filtered at a time; bounds the memory [chosen from
%                the sizes: about 16 MB of maps or values]
%     'method'   filtering method for SKETCHRESPONSES ['auto']
%     'threads'  threads of the compiled scorer (which also filters the
%                images when 'method' is 'auto') [unset: OMP_NUM_THREADS]
%
%   Outputs:
%     LABELS    n-by-1 labels (numeric, or a cell of strings like
%               MODEL.classes): the class of the highest score
%     SCORES    n-by-K: class probabilities of the read-out, or the mean
%               element value of each template without read-out
%     VALUES    n-by-D-by-P element values (untransformed) of the centred
%               images, D the elements of all templates, template by
%               template in MODEL.classes order, one page per row of
%               'shifts'
%     FEATURES  n-by-F inputs of the read-out before standardisation
%               (empty without read-out): the transformed values at the
%               centre, then, with a pooling radius, the transformed pooled
%               values, then, with cells (MODEL.readout.cells c), the
%               largest energy of every filter in every c-by-c cell of the
%               centred image (the last cells cut by its edge), cells in
%               column order, filter by filter (F = 2*D + nFilter *
%               ceil(sx/c) * ceil(sy/c)); a cell's nFilter maxima are
%               divided by sqrt(their sum of squares + 2*nFilter), not
%               transformed
%
%   Errors: sketchclassify:badArgument (a bad model or option, templates
%   of another bank than MODEL.bank, images of another size),
%   sketchclassify:badImages, sketchclassify:outOfMemory (the values asked
%   for would not fit; checked before they are made),
%   sketchclassify:unknownOption, sketchclassify:noModule (the sketchscore
%   module is not on the path).
%
%   Example:
%     imgs = zeros(20, 20, 16);  labels = repmat([1 2], 1, 8);
%     for k = 1:16                      % class 1: upright bars, class 2: level ones
%       c = 8 + mod(k, 5);
%       if labels(k) == 1, imgs(4:17, c, k) = 1; else imgs(c, 4:17, k) = 1; end
%     end
%     model = sketchtrain(imgs(:, :, 1:10), labels(1:10), 'nOrient', 4, ...
%                         'halfSizes', 3, 'numElements', 4, 'locShift', 1, 'folds', 1);
%     [predicted, scores] = sketchclassify(model, imgs(:, :, 11:16));
%     accuracy = mean(predicted(:)' == labels(11:16))   % 1: the six held-out images
%
%   See also: sketchtrain, sketchlearn, sketchresponses.
  defaults = struct('shifts', [0 0], 'chunk', [], 'method', 'auto', 'threads', []);
  if nargin < 2
    error('sketchclassify:badArgument', 'sketchclassify: MODEL and IMAGES are both needed');
  end
  opts = sketchparseopts(defaults, varargin, 'sketchclassify');
  checkModel(model);
  [stack, unit, note] = sketchimagestack(images, 'sketchclassify');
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
  sketchcheckoption(opts.method, 'sketchclassify', 'method', 'choice', {'auto', 'fft', 'conv2'});
  if ~isempty(note)
    fprintf('sketchclassify: %s\n', note);
  end

  templates = model.templates;
  counts = cellfun(@(t) t.count, templates);
  D = sum(counts);
  % The read-out's placements (the centre and its neighbours within the
  % pooling radius), then the ones asked for.
  r = model.readout;
  pool = 0;
  radius = 0;
  scales = 1;
  cellSize = 0;
  if ~isempty(r)
    pool = r.pool;
    radius = readoutRadius(r);
    scales = readoutScales(r);
    cellSize = readoutCells(r);
  end
  nCell = cellCount([sx sy], cellSize, model.bank.nFilter);
  reach = radius + pool;
  % How far each image may be moved to centre its object's box, as the
  % model's images were (older models: not at all).
  centreReach = 0;
  if isfield(model, 'centre') && ~isempty(model.centre)
    centreReach = double(model.centre);
  end
  centre = [ceil(sx / 2), ceil(sy / 2)];
  if reach > min([centre - 1, [sx sy] - centre])
    error('sketchclassify:badArgument', ...
          ['sketchclassify: the search radius %d and pooling radius %d of MODEL.readout reach ' ...
           'outside the %dx%d images'], radius, pool, sx, sy);
  end
  % Ring by ring from the centre (column by column within a ring): a tie in
  % the search goes to the placement nearest the centre.
  [a, b] = ndgrid(-reach:reach, -reach:reach);
  around = [a(:) b(:)];
  [~, order] = sortrows([max(abs(around), [], 2), (1:size(around, 1))']);
  around = around(order, :);
  [known, where] = ismember(shifts, around, 'rows');
  % Each further offset is scored once, however often 'shifts' repeats it.
  [extra, ~, again] = unique(shifts(~known, :), 'rows');
  placements = [around; extra];
  where(~known) = size(around, 1) + again;
  nPlace = size(placements, 1);
  placed = bsxfun(@plus, placements, centre);
  if any(placed(:, 1) < 1 | placed(:, 1) > sx | placed(:, 2) < 1 | placed(:, 2) > sy)
    error('sketchclassify:badArgument', ...
          'sketchclassify: the placements (''shifts'', the pooling radius) must lie inside the %dx%d images', sx, sy);
  end
  chunk = opts.chunk;
  nT = numel(templates);
  % The scorer returns at most 2^31 - 1 values a call.
  most = floor((2 ^ 31 - 1) / (nPlace * max(D, 1) * nT));
  if most < 1
    error('sketchclassify:badArgument', ...
          ['sketchclassify: %d templates of %d elements in all at %d placements give too many ' ...
           'values for one image (at most 2^31 - 1): give fewer ''shifts'''], nT, D, nPlace);
  end
  if isempty(chunk)
    % About 16 MB of energies or 8 MB of values a chunk: measured on 28x28
    % items, chunks of 25 to 60 images classify fastest; the arrays of larger
    % ones take fresh pages at every chunk and leave the caches (1500
    % elements at 25 placements: 0.55 ms per image in chunks of 55, 0.42 in
    % chunks of 32).
    chunk = max(1, floor(2 ^ 21 / max(2 * D * nPlace, model.bank.nFilter * sx * sy)));
    chunk = min(chunk, most);
  else
    chunk = sketchcheckoption(chunk, 'sketchclassify', 'chunk', 'whole', 1);
    if min(chunk, nImage) > most
      error('sketchclassify:badArgument', ...
            ['sketchclassify: ''chunk'' is %d, but with %d templates of %d elements in all at %d ' ...
             'placements one call of the scorer takes at most %d images'], chunk, nT, D, nPlace, most);
    end
  end
  c = min(chunk, nImage);
  bytes = 8 * (nImage * (D * (size(shifts, 1) + 2) + nCell) + ...
               c * (5 * model.bank.nFilter * sx * sy + 6 * nPlace * D + 3 * nCell));
  sketchfitsmemory(bytes, 'sketchclassify', ...
                   sprintf(['the element values of %d images x %d elements at %d rows of ' ...
                            '''shifts'', and the maps and values at %d placements of %d images ' ...
                            'at a time,'], nImage, D, size(shifts, 1), nPlace, c), ...
                   'classify fewer images per call, or give fewer ''shifts'' or a smaller ''chunk''');
  normalize = sketchtemplateoption(templates{1}, 'normalize');
  if ~isempty(opts.threads)
    sketchcheckoption(opts.threads, 'sketchclassify', 'threads', 'whole', 1);
  end
  if exist('sketchscore', 'file') ~= 3
    error('sketchclassify:noModule', ...
          ['sketchclassify: the sketchscore module is not on the path; build it ' ...
           '(make build) and add its folder (build/mex) with addpath']);
  end
  % The scorer's element table, made once for every chunk (the templates
  % were checked above): [filter dx dy template], template by template.
  elements = cell(nT, 1);
  for j = 1:nT
    t = templates{j};
    mid = ceil(double(t.imageSize(:)') / 2);
    elements{j} = [double(t.filter(:)), double(t.x(:)) - mid(1), double(t.y(:)) - mid(2), ...
                   j * ones(t.count, 1)];
  end
  elements = cat(1, zeros(0, 4), elements{:});
  search = [double(model.bank.nOrient), double(model.bank.nIso), ...
            double(sketchtemplateoption(templates{1}, 'locShift')), ...
            double(sketchtemplateoption(templates{1}, 'orientShift'))];

  % Everything is worked out chunk by chunk, each image's row on its own:
  % only the values and the read-out's inputs asked for, and the scores,
  % outlive a chunk.
  plain = isempty(r) || isempty(r.weights);
  keepValues = nargout >= 3;
  keepFeatures = ~isempty(r) && nargout >= 4;
  values = zeros(nImage * keepValues, D, size(shifts, 1));
  features = [];
  if keepFeatures
    features = zeros(nImage, D * (1 + (pool > 0)) + nCell);
  end
  means = zeros(nImage, nT * plain);
  if ~plain
    scores = zeros(nImage, numel(model.classes));
  end
  % With the compiled filtering, the scorer filters each chunk itself: its
  % energies stay in the module (the bits of SKETCHFILTER's) and the images'
  % filtering and scoring share its threads.
  fused = strcmpi(opts.method, 'auto') && exist('sketchfilter', 'file') == 3 && ...
          sx * sy * model.bank.nFilter < 2 ^ 31;
  for first = 1:chunk:nImage
    part = first:min(nImage, first + chunk - 1);
    % The images as given, then resized by each further factor of the
    % read-out's 'scales' (the first is 1).
    vs = cell(1, numel(scales));
    cells = [];
    centred = sketchcentre(stack(:, :, part), centreReach);
    for q = 1:numel(scales)
      images = centred;
      if scales(q) ~= 1
        images = resizedAboutCentre(images, scales(q));
      end
      if fused
        energy = {sketchfilterscale(images, unit(part), normalize), model.bank.cosKernel, ...
                  model.bank.sinKernel, logical(normalize)};
      else
        resp = sketchfilterstack(images, unit(part), model.bank, logical(normalize), ...
                                 opts.method, [], true, true);
        energy = resp.energyMap;
        if isfield(resp, 'energy')
          energy = resp.energy;
        end
        resp = [];
      end
      images = []; %#ok<NASGU>
      restore = [];
      if ~isempty(opts.threads)
        restore = sketchsetenv('OMP_NUM_THREADS', sprintf('%d', opts.threads)); %#ok<NASGU>
      end
      % The element values alone (no score, no records): nPlace-by-D-by-n;
      % and, from the images as given, the cells' maxima in the map's place.
      args = {energy, search(1), search(2), search(3), search(4), elements, ...
              ones(D, 1), zeros(D, 1), [0 1], placed, false, nT};
      if q == 1 && nCell > 0
        [cells, v] = sketchscore(args{:}, cellSize);
        cells = normalisedCells(cells);
      else
        [~, v] = sketchscore(args{:});
      end
      args = []; %#ok<NASGU>
      restore = []; %#ok<NASGU>
      energy = []; %#ok<NASGU>
      vs{q} = v;
      v = []; %#ok<NASGU>
    end
    % Placements come first in the scorer's values: the centre and its
    % pooling are read there (a max along the first dimension), and only
    % the pages asked for are turned to images first.
    v = vs{1};
    m = numel(part);
    if keepValues
      values(part, :, :) = permute(v(where, :, :), [3 2 1]);
    end
    centreValues = reshape(v(1, :, :), D, m)';
    x = [];
    if isempty(r)
    elseif radius == 0 && numel(scales) == 1
      x = centreValues;
      if pool > 0
        x = [x, reshape(max(v(1:(2 * pool + 1) ^ 2, :, :), [], 1), D, m)'];
      end
      x = [transformValues(x, r.transform), cells];
    else
      % The placements of every factor in turn, searched together (images
      % first).
      P = size(around, 1);
      searched = zeros(m, D, P * numel(scales));
      for q = 1:numel(scales)
        searched(:, :, (q - 1) * P + (1:P)) = permute(vs{q}(1:P, :, :), [3 2 1]);
      end
      x = [searchedFeatures(searched, around, radius, pool, counts, r.transform), cells];
    end
    vs = []; %#ok<NASGU>
    if keepFeatures
      features(part, :) = x;
    end
    if plain
      means(part, :) = templateMeans(centreValues, counts);
    else
      scores(part, :) = probabilities(r, x);
    end
  end

  if plain
    % Each class scores as its best template.
    owner = templateClasses(model);
    scores = -Inf(nImage, numel(model.classes));
    for k = 1:numel(owner)
      scores(:, owner(k)) = max(scores(:, owner(k)), means(:, k));
    end
  end
  [~, best] = max(scores, [], 2);
  labels = model.classes(best);
  labels = labels(:);
end

function owner = templateClasses(model)
% The class of each template: one template per class in order, unless the
% model has several per class (SKETCHTRAIN's 'templatesPerClass').
  if isfield(model, 'templateClass') && ~isempty(model.templateClass)
    owner = model.templateClass(:)';
  else
    owner = 1:numel(model.classes);
  end
end

function S = readoutScales(r)
% Models from before the scale search have no scales: the images as given.
  S = 1;
  if isfield(r, 'scales') && ~isempty(r.scales)
    S = r.scales(:)';
  end
end

function out = resizedAboutCentre(images, factor)
% Each image enlarged by FACTOR (shrunk below 1) about its centre, bilinear,
% zero where it reads outside: an object's size over the frame's times
% FACTOR, its centre kept.
  [sx, sy, n] = size(images);
  cx = (sx + 1) / 2;
  cy = (sy + 1) / 2;
  xq = ((1:sx)' - cx) / factor + cx;
  yq = ((1:sy) - cy) / factor + cy;
  out = zeros(sx, sy, n);
  for i = 1:n
    out(:, :, i) = detectinterp(double(images(:, :, i)), xq, yq, 0);
  end
end

function c = readoutCells(r)
% Models from before the cells have none.
  c = 0;
  if isfield(r, 'cells') && ~isempty(r.cells)
    c = r.cells;
  end
end

function n = cellCount(imageSize, c, nFilter)
% The read-out inputs of the bank's cells: one per filter and cell of c by c
% pixels (the last row and column of cells may be cut by the image's edge).
  n = 0;
  if c > 0
    n = nFilter * prod(ceil(imageSize / c));
  end
end

function g = normalisedCells(g)
% The scorer's m-by-cells-by-nFilter maxima, each cell's divided by their
% norm over the filters, as HOG normalises its blocks: the read-out sees the
% shape of the edges, not their contrast. The floor (2 per filter, in the
% normalised energies' units) keeps the faint noise of an empty cell from
% being blown up. The squares are summed filter by filter, a fixed order on
% every engine. Returns m-by-(cells x nFilter), cells fastest.
  [m, nCell, nFilter] = size(g);
  norm2 = 2 * nFilter * ones(m, nCell);
  for f = 1:nFilter
    norm2 = norm2 + g(:, :, f) .^ 2;
  end
  g = reshape(bsxfun(@rdivide, g, sqrt(norm2)), m, nCell * nFilter);
end

function R = readoutRadius(r)
% Models from before the search have no radius: the centre only.
  R = 0;
  if isfield(r, 'radius') && ~isempty(r.radius)
    R = r.radius;
  end
end

function x = searchedFeatures(values, around, radius, pool, counts, transform)
% Each template placed where, within RADIUS of the centre, the sum of its
% transformed element values is largest (the first such placement in the
% ring order of AROUND: the nearest the centre); the read-out's inputs are
% then its element values there and pooled over POOL around it, laid out as
% READOUTFEATURES lays out the centre's. They are taken from the transformed
% values: the transforms do not decrease, so the maximum of the transformed
% values is the transformed maximum. VALUES may hold the placements of
% several resized images one after the other (each AROUND's length): the
% search then runs over all of them (a tie to the earlier image) and pools
% within the image whose placement won.
  [n, D, PS] = size(values);
  P = size(around, 1);
  t = transformValues(values, transform);
  inside = repmat(max(abs(around), [], 2) <= radius, PS / P, 1);
  near = cell(1, PS);
  for p = 1:PS
    first = floor((p - 1) / P) * P;
    near{p} = first + find(max(abs(bsxfun(@minus, around, around(p - first, :))), [], 2) <= pool);
  end
  at = zeros(n, D);
  pooled = zeros(n, D);
  edges = [0 cumsum(counts)];
  for k = 1:numel(counts)
    cols = edges(k) + 1:edges(k + 1);
    E = numel(cols);
    % Sums over the elements in a fixed order: images by placements.
    tk = reshape(permute(t(:, cols, :), [1 3 2]), n * PS, E);
    score = reshape(sketchmtimes(tk, ones(E, 1)), n, PS);
    score(:, ~inside) = -Inf;
    [~, best] = max(score, [], 2);
    for p = reshape(unique(best), 1, [])
      rows = best == p;
      at(rows, cols) = t(rows, cols, p);
      pooled(rows, cols) = max(t(rows, cols, near{p}), [], 3);
    end
  end
  x = at;
  if pool > 0
    x = [at, pooled];
  end
end

function x = transformValues(values, transform)
  switch transform
    case 'log1p'
      x = log1p(max(values, 0));
    case 'sqrt'
      x = sqrt(max(values, 0));
    otherwise
      x = values;
  end
end

function s = templateMeans(values, counts)
  edges = [0 cumsum(counts)];
  s = zeros(size(values, 1), numel(counts));
  for k = 1:numel(counts)
    s(:, k) = sketchmtimes(values(:, edges(k) + 1:edges(k + 1)), ones(counts(k), 1)) / counts(k);
  end
end

function p = probabilities(r, x)
% The softmax of the read-out's scores; each row on its own, in a fixed order.
  a = readoutscores(r, x);
  a = exp(bsxfun(@minus, a, max(a, [], 2)));
  p = bsxfun(@rdivide, a, sketchmtimes(a, ones(size(a, 2), 1)));
end

function checkBanks(model)
% The images are filtered with MODEL.bank and every template scored on
% those maps: each template's bank must be MODEL.bank, and the templates
% share the search steps and the normalisation.
  first = model.templates{1};
  b = model.bank;
  if ~isstruct(b) || ~isscalar(b) || ...
     ~all(isfield(b, {'nOrient', 'nIso', 'nFilter', 'halfSize', 'cosKernel', 'sinKernel'}))
    error('sketchclassify:badArgument', 'sketchclassify: MODEL.bank must be a filter bank from sketchbank');
  end
  [same, text] = sketchsamebank(first.bank, b, 'the templates'' bank', 'MODEL.bank');
  if ~same
    error('sketchclassify:badArgument', ...
          'sketchclassify: MODEL.bank is not the bank its templates were learned with: %s', text);
  end
  for k = 2:numel(model.templates)
    t = model.templates{k};
    [same, text] = sketchsamebank(t.bank, first.bank, sprintf('MODEL.templates{%d}''s bank', k), ...
                                  'MODEL.templates{1}''s bank');
    if ~same
      error('sketchclassify:badArgument', ...
            'sketchclassify: the templates of MODEL must share one bank: %s', text);
    end
    for name = {'locShift', 'orientShift', 'normalize'}
      if ~isequal(sketchtemplateoption(t, name{1}), sketchtemplateoption(first, name{1}))
        error('sketchclassify:badArgument', ...
              'sketchclassify: MODEL.templates{%d} has another %s than MODEL.templates{1}', k, name{1});
      end
    end
  end
end

function checkModel(model)
  need = {'classes', 'templates', 'bank', 'imageSize', 'readout'};
  if ~isstruct(model) || ~isscalar(model) || ~all(isfield(model, need)) || ...
     ~iscell(model.templates) || isempty(model.templates) || ...
     numel(templateClasses(model)) ~= numel(model.templates)
    error('sketchclassify:badArgument', 'sketchclassify: MODEL must be a model from sketchtrain');
  end
  owner = templateClasses(model);
  K = numel(model.classes);
  if ~isnumeric(owner) || any(owner(:) ~= round(owner(:))) || any(owner(:) < 1) || ...
     any(owner(:) > K) || ~all(ismember(1:K, owner))
    error('sketchclassify:badArgument', ...
          'sketchclassify: MODEL.templateClass must give every template a class number 1..%d, each class one at least', K);
  end
  for k = 1:numel(model.templates)
    t = model.templates{k};
    name = sprintf('MODEL.templates{%d}', k);
    if ~isstruct(t) || ~all(isfield(t, {'filter', 'x', 'y', 'count', 'bank', 'imageSize', 'options'}))
      error('sketchclassify:badArgument', 'sketchclassify: %s must be a template from sketchlearn', name);
    end
    sketchchecktemplate(t, 'sketchclassify', name, k == 1);
  end
  checkBanks(model);
  if isfield(model, 'centre') && ~isempty(model.centre) && ...
     (~isnumeric(model.centre) || ~isreal(model.centre) || ~isscalar(model.centre) || ...
      ~(model.centre >= 0) || model.centre ~= round(model.centre))
    error('sketchclassify:badArgument', 'sketchclassify: MODEL.centre must be a whole number >= 0');
  end
  r = model.readout;
  if ~isempty(r)
    D = sum(cellfun(@(t) t.count, model.templates));
    need = {'transform', 'pool', 'offset', 'scale', 'weights', 'bias'};
    if ~isstruct(r) || ~isscalar(r) || ~all(isfield(r, need)) || ...
       ~any(strcmp(r.transform, {'log1p', 'sqrt', 'none'})) || ...
       ~isnumeric(r.pool) || ~isscalar(r.pool) || ~(r.pool >= 0) || r.pool ~= round(r.pool)
      error('sketchclassify:badArgument', 'sketchclassify: MODEL.readout is not a read-out from sketchtrain');
    end
    if isfield(r, 'radius') && ~isempty(r.radius) && ...
       (~isnumeric(r.radius) || ~isscalar(r.radius) || ~(r.radius >= 0) || r.radius ~= round(r.radius))
      error('sketchclassify:badArgument', ...
            'sketchclassify: MODEL.readout.radius must be a whole number >= 0');
    end
    if isfield(r, 'scales') && ~isempty(r.scales) && ...
       (~isnumeric(r.scales) || ~isreal(r.scales) || ~isvector(r.scales) || ...
        ~all(isfinite(r.scales) & r.scales > 0) || r.scales(1) ~= 1)
      error('sketchclassify:badArgument', ...
            'sketchclassify: MODEL.readout.scales must be positive finite factors, the first 1');
    end
    if isfield(r, 'cells') && ~isempty(r.cells) && ...
       (~isnumeric(r.cells) || ~isreal(r.cells) || ~isscalar(r.cells) || ~(r.cells >= 0) || ...
        r.cells ~= round(r.cells) || r.cells >= 2 ^ 31)
      error('sketchclassify:badArgument', ...
            'sketchclassify: MODEL.readout.cells must be a whole number in 0..2^31-1');
    end
    F = D * (1 + (r.pool > 0)) + cellCount(double(model.imageSize(:)'), readoutCells(r), ...
                                           model.bank.nFilter);
    K = numel(model.classes);
    if ~isempty(r.weights) && (~isequal(size(r.weights), [F K]) || numel(r.offset) ~= F || ...
                               numel(r.scale) ~= F || numel(r.bias) ~= K)
      error('sketchclassify:badArgument', ...
            'sketchclassify: MODEL.readout does not match its templates (%d inputs, %d classes)', F, K);
    end
  end
end
