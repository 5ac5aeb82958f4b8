function [map, at] = sketchscoremap(template, resp, varargin)
% SKETCHSCOREMAP  Score every placement of a sketch template in images.
%   MAP = SKETCHSCOREMAP(TEMPLATE, RESP) scores with the defaults below.
%   [MAP, AT] = SKETCHSCOREMAP(TEMPLATE, RESP, 'name', value, ...) scores the
%   images of RESP with TEMPLATE through the sketchscore module. A placement
%   (X, Y) puts the template's centre, (ceil(sx/2), ceil(sy/2)) of the frame
%   it was learned in, on image position (X, Y); element e then sits at
%   (X + x(e) - ceil(sx/2), Y + y(e) - ceil(sy/2)). Its value is its energy
%   maximised over the perturbations the pursuit tried while learning
%   (location along the element's shift direction, orientation within its
%   scale). The score of a placement is
%       sum over e of  w(e) * (T(value(e)) - b(e))
%   with a transform T and per-element weights w and offsets b (see
%   'transform' and 'weights'). An element that falls outside the image has
%   value 0: it counts as an element that does not fire.
%
%   Arguments:
%     TEMPLATE  a template from SKETCHLEARN (fields filter, x, y, imageSize,
%               bank, options.locShift, options.orientShift), or a cell of
%               templates sharing one bank, locShift and orientShift: they
%               are scored in one module call, which reads the maps once
%               (the classification workload: ten templates, thousands of
%               small images).
%     RESP      maps from SKETCHRESPONSES(IMAGES, TEMPLATE.bank), normalised
%               as the template's images were; several images of one size
%               are each scored. Maps of another bank are refused (the
%               message names both banks). Or the images themselves, as
%               SKETCHLEARN takes them (a cell of images, a numeric array
%               of grey pages, RGB and integer images turned to grey in
%               [0, 1] with a note saying so): they are filtered here with
%               the template's bank and normalisation.
%
%   Options (defaults in brackets):
%     'placements'  K-by-2 [X Y] template centres, 1-based, inside the image
%                   [none]
%     'map'         compute the whole score map [true unless placements are
%                   given]
%     'transform'   'plain' (T(v) = v) or 'saturate' (T(v) = c * (2 / (1 +
%                   exp(-2v/c)) - 1): a few strong elements cannot outweigh
%                   the rest; chosen by measurement, see below) ['saturate']
%     'level'       saturation level c, in units of the normalised energy [8]
%     'weights'     'plain' (w = 1, b = 0), an nElem vector of weights (b =
%                   0), or a struct with fields weights and offsets, e.g.
%                   from SKETCHSCOREWEIGHTS; with several templates, a cell
%                   of one such value per template ['plain']
%     'threads'     threads for the module call (images are shared out);
%                   sets OMP_NUM_THREADS for the call [the environment's]
%     'deformed'    also return the deformed template (AT's x, y and
%                   filter); false leaves them empty and saves their cost
%                   [true]
%   'transform', 'plain' with 'weights', 'plain' is the plain sum of energies.
%   Measured on the localisation bench (Fashion-MNIST items in clutter): the
%   plain sum found fewer items than the saturated one (30% against 52%
%   with trained weights when levels were compared on raw scores, 64%
%   against 72% with SKETCHDETECT's level comparison); levels 4 to 16 did
%   about equally well, 8 best.
%
%   MAP is sx-by-sy-by-nImage-by-nTemplate (empty when not asked for): the
%   score of every placement of the template's centre on an image position.
%   AT, a 1-by-nTemplate struct, for the placements asked for:
%     values    K-by-nElem-by-nImage element values, untransformed (0 for an
%               element placed outside the image)
%     score     K-by-nImage scores
%     x, y, filter   K-by-nElem-by-nImage deformed template: the position
%               (image coordinates) and 1-based filter where each element's
%               maximum was found (its own place and filter when outside)
%     weights, offsets, transform, level   what the scores used
%
%   Borders: every placement is scored; elements placed outside the image
%   count as not firing (value 0), and search steps that leave the image are
%   skipped, as in the pursuit.
%   Cost: the map costs (used filters) x (image area) x (perturbations) reads
%   for the searches plus (elements) x (area) for the sums; placements cost
%   K x (elements) x (perturbations).
%
%   Example:
%     imgs = zeros(24, 24, 6);               % aligned images of an L, shifted a little
%     for k = 1:6
%       c = 7 + mod(k, 3);  imgs(5:18, c, k) = 1;  imgs(18, c:c+8, k) = 1;
%     end
%     t = sketchlearn(imgs, 'halfSizes', [2 4], 'locShift', 0, 'orientShift', 0, ...
%                     'threshold', 1);
%     test = imgs(:, :, [1 1 1]);
%     test(:, :, 2) = test(:, :, 1)';        % the L mirrored about the diagonal
%     test(:, :, 3) = circshift(test(:, :, 1), [3 3]);   % the L moved 3 down, 3 right
%     r = sketchresponses(test, t.bank);     % normalised as the learning images were
%     [~, at] = sketchscoremap(t, r, 'placements', ceil(t.imageSize / 2));
%     squeeze(at.score)'                     % one score per test image; the first wins
%     map = sketchscoremap(t, r);            % every placement: 24-by-24-by-3
%     [~, i] = max(reshape(map(:, :, 3), [], 1));
%     [x, y] = ind2sub(t.imageSize, i)       % 15, 15: the moved L's centre
%
%   Errors: sketchscoremap:badArgument (a bad template, option or RESP,
%   maps of another bank, results too large for one call),
%   sketchscoremap:badImages, sketchscoremap:unknownOption,
%   sketchscoremap:noModule. Every template and map is checked here, so the
%   module never sees what it would refuse.
%
%   See also: sketchdetect, sketchlearn, sketchresponses, sketchscore.
  defaults = struct('placements', zeros(0, 2), 'map', [], 'transform', 'saturate', ...
                    'level', 8, 'weights', 'plain', 'threads', [], 'deformed', true);
  if nargin < 2
    error('sketchscoremap:badArgument', 'sketchscoremap: TEMPLATE and RESP are needed');
  end
  opts = sketchparseopts(defaults, varargin, 'sketchscoremap');
  templates = template;
  one = ~iscell(templates);
  if one
    templates = {templates};
  end
  if isempty(templates)
    error('sketchscoremap:badArgument', 'sketchscoremap: TEMPLATE must be a template or a cell of templates');
  end
  images = ~isstruct(resp);
  for j = 1:numel(templates)
    name = 'TEMPLATE';
    if ~one
      name = sprintf('TEMPLATE{%d}', j);
    end
    sketchchecktemplate(templates{j}, 'sketchscoremap', name, images && j == 1);
    checkShared(templates{j}, templates{1}, j, images);
  end
  first = templates{1};
  bank = first.bank;
  if images
    resp = filterImages(resp, first);
  end
  checkResponses(resp, bank);
  [sx, sy] = size(resp.energyMap{1});
  nImage = size(resp.energyMap, 1);
  P = opts.placements;
  if isempty(P)
    P = zeros(0, 2);
  end
  if ~isnumeric(P) || ~isreal(P) || size(P, 2) ~= 2 || any(~isfinite(P(:))) || ...
     any(P(:) ~= round(P(:))) || any(P(:, 1) < 1 | P(:, 1) > sx | P(:, 2) < 1 | P(:, 2) > sy)
    error('sketchscoremap:badArgument', ...
          'sketchscoremap: ''placements'' must be K-by-2 whole [x y] inside the %dx%d image', sx, sy);
  end
  wantMap = opts.map;
  if isempty(wantMap)
    wantMap = isempty(opts.placements);
  end
  sketchcheckoption(wantMap, 'sketchscoremap', 'map', 'flag');
  level = sketchcheckoption(opts.level, 'sketchscoremap', 'level', 'positive');
  sketchcheckoption(opts.transform, 'sketchscoremap', 'transform', 'choice', {'plain', 'saturate'});
  kind = double(strcmpi(opts.transform, 'saturate'));
  nT = numel(templates);
  weightSpec = opts.weights;
  if ~iscell(weightSpec)
    weightSpec = repmat({weightSpec}, 1, nT);
  end
  if numel(weightSpec) ~= nT
    error('sketchscoremap:badArgument', ...
          'sketchscoremap: ''weights'' as a cell needs one entry per template (%d)', nT);
  end

  % All templates in one module call: the maps are read once for all.
  elements = cell(nT, 1);
  w = cell(nT, 1);
  b = cell(nT, 1);
  count = zeros(1, nT);
  for j = 1:nT
    t = templates{j};
    centre = ceil(double(t.imageSize(:)') / 2);
    count(j) = numel(t.filter);
    elements{j} = [double(t.filter(:)), double(t.x(:)) - centre(1), ...
                   double(t.y(:)) - centre(2), j * ones(count(j), 1)];
    [w{j}, b{j}] = elementWeights(weightSpec{j}, count(j));
  end
  % The module's arrays are indexed with 32 bits: refuse here what it would.
  perImage = [wantMap * sx * sy, size(P, 1), size(P, 1) * sum(count)];
  if any(perImage * nImage * nT >= 2 ^ 31) || sum(count) >= 2 ^ 31
    error('sketchscoremap:badArgument', ...
          ['sketchscoremap: %d images, %d templates (%d elements in all) and %d placements%s ' ...
           'would give a result of %.0f values, more than one call returns (2^31 - 1): score ' ...
           'fewer images, templates or placements per call'], nImage, nT, sum(count), ...
          size(P, 1), mapText(wantMap, sx, sy), max(perImage) * nImage * nT);
  end
  if exist('sketchscore', 'file') ~= 3
    error('sketchscoremap:noModule', ...
          ['sketchscoremap: the sketchscore module is not on the path; build it ' ...
           '(make build) and add its folder (build/mex) with addpath']);
  end
  restore = threadsFor(opts.threads); %#ok<NASGU>
  deformed = opts.deformed;
  sketchcheckoption(deformed, 'sketchscoremap', 'deformed', 'flag');
  out = cell(1, 3 + 3 * logical(deformed));
  [out{:}] = sketchscore(resp.energyMap, double(bank.nOrient), ...
      double(bank.nIso), double(first.options.locShift), double(first.options.orientShift), ...
      cat(1, zeros(0, 4), elements{:}), cat(1, zeros(0, 1), w{:}), cat(1, zeros(0, 1), b{:}), ...
      [kind level], double(P), logical(wantMap), nT);
  [map, values, score] = out{1:3};
  if deformed
    [x, y, filter] = out{4:6};
  end
  if wantMap
    map = reshape(map, sx, sy, nImage, nT);
  end
  K = size(P, 1);
  last = cumsum(count);
  at = struct('values', cell(1, nT), 'score', [], 'x', [], 'y', [], 'filter', [], ...
              'weights', [], 'offsets', [], 'transform', lower(opts.transform), 'level', level);
  for j = 1:nT
    cols = last(j) - count(j) + 1:last(j);
    at(j).values = reshape(values(:, cols, :), K, count(j), nImage);
    at(j).score = reshape(score(:, :, j), K, nImage);
    if deformed
      at(j).x = reshape(x(:, cols, :), K, count(j), nImage);
      at(j).y = reshape(y(:, cols, :), K, count(j), nImage);
      at(j).filter = reshape(filter(:, cols, :), K, count(j), nImage);
    end
    at(j).weights = w{j};
    at(j).offsets = b{j};
  end
end

function checkShared(t, first, j, images)
% Templates scored in one call share the maps, so their bank, the search
% steps, and for images filtered here the normalisation.
  if j == 1
    return;
  end
  [same, text] = sketchsamebank(t.bank, first.bank, sprintf('template %d''s bank', j), ...
                                'template 1''s bank');
  if ~same
    error('sketchscoremap:badArgument', ...
          'sketchscoremap: templates scored together must share one bank: %s', text);
  end
  names = {'locShift', 'orientShift'};
  if images
    names{end + 1} = 'normalize';
  end
  for k = 1:numel(names)
    if ~isequal(sketchtemplateoption(t, names{k}), sketchtemplateoption(first, names{k}))
      error('sketchscoremap:badArgument', ...
            ['sketchscoremap: templates scored together must share one bank, locShift and ' ...
             'orientShift (and normalize, for images): template %d has another %s than template 1'], ...
            j, names{k});
    end
  end
end

function resp = filterImages(images, t)
% Images given for RESP: filtered with the template's bank and normalised
% as its learning images were, as sketchresponses would.
  [stack, unit, note] = sketchimagestack(images, 'sketchscoremap');
  if ~isempty(note)
    fprintf('sketchscoremap: %s\n', note);
  end
  resp = sketchfilterstack(stack, unit, t.bank, sketchtemplateoption(t, 'normalize') ~= 0, 'auto', []);
end

function checkResponses(resp, bank)
% The maps the module reads: a real double map per image and filter, all
% of one size, made with the template's bank where RESP says which.
  if ~isscalar(resp) || ~isfield(resp, 'energyMap') || ~iscell(resp.energyMap) || ...
     isempty(resp.energyMap) || ndims(resp.energyMap) ~= 2
    error('sketchscoremap:badArgument', ...
          ['sketchscoremap: RESP must be images or maps from sketchresponses (a struct whose ' ...
           'energyMap is an nImage-by-nFilter cell)']);
  end
  if isfield(resp, 'madeWith') && isstruct(resp.madeWith) && isscalar(resp.madeWith) && ...
     all(isfield(resp.madeWith, {'nOrient', 'nIso', 'nFilter'}))
    [same, text] = sketchsamebank(bank, resp.madeWith, 'the template''s bank', 'the responses'' bank');
    if ~same
      error('sketchscoremap:badArgument', ...
            ['sketchscoremap: RESP was made with another filter bank than the template''s: %s; ' ...
             'make it with sketchresponses(IMAGES, TEMPLATE.bank), or pass the images'], text);
    end
  end
  E = resp.energyMap;
  if size(E, 2) ~= bank.nFilter
    [~, text] = sketchbankparams(bank);
    error('sketchscoremap:badArgument', ...
          ['sketchscoremap: RESP.energyMap has %d columns but the template''s bank (%s) has %d ' ...
           'filters: make RESP with sketchresponses(IMAGES, TEMPLATE.bank)'], size(E, 2), text, ...
          bank.nFilter);
  end
  sx = cellfun('size', E(1), 1);
  sy = cellfun('size', E(1), 2);
  ok = cellfun('isclass', E, 'double') & cellfun('isreal', E) & ~cellfun('issparse', E) & ...
       cellfun('ndims', E) == 2 & cellfun('size', E, 1) == sx & cellfun('size', E, 2) == sy;
  if ~ok(1) || sx * sy == 0
    error('sketchscoremap:badArgument', ...
          'sketchscoremap: RESP.energyMap{1,1} must be a non-empty real double map');
  end
  bad = find(~ok, 1);
  if ~isempty(bad)
    [i, f] = ind2sub(size(E), bad);
    error('sketchscoremap:badArgument', ...
          'sketchscoremap: RESP.energyMap{%d,%d} must be a real double %dx%d map, as {1,1} is', ...
          i, f, sx, sy);
  end
  if numel(E) >= 2 ^ 31 || sx * sy >= 2 ^ 31
    error('sketchscoremap:badArgument', ...
          'sketchscoremap: RESP has more maps, or larger ones, than one call takes (2^31 - 1)');
  end
end

function t = mapText(wantMap, sx, sy)
  t = '';
  if wantMap
    t = sprintf(' with the %dx%d score map', sx, sy);
  end
end

function [w, b] = elementWeights(spec, nElem)
  b = zeros(nElem, 1);
  if ischar(spec) && strcmpi(spec, 'plain')
    w = ones(nElem, 1);
  elseif isnumeric(spec) && isreal(spec) && numel(spec) == nElem && all(isfinite(spec(:)))
    w = double(spec(:));
  elseif isstruct(spec) && isscalar(spec) && all(isfield(spec, {'weights', 'offsets'})) && ...
         isnumeric(spec.weights) && isnumeric(spec.offsets) && numel(spec.weights) == nElem && ...
         numel(spec.offsets) == nElem && all(isfinite([spec.weights(:); spec.offsets(:)]))
    w = double(spec.weights(:));
    b = double(spec.offsets(:));
  else
    error('sketchscoremap:badArgument', ...
          ['sketchscoremap: ''weights'' must be ''plain'', %d finite numbers or a ' ...
           'struct of %d weights and offsets'], nElem, nElem);
  end
end

function restore = threadsFor(n)
  restore = [];
  if isempty(n)
    return;
  end
  sketchcheckoption(n, 'sketchscoremap', 'threads', 'whole', 1);
  restore = sketchsetenv('OMP_NUM_THREADS', sprintf('%d', n));
end

%!error <TEMPLATE and RESP> sketchscoremap (1)
%!error <template from sketchlearn> sketchscoremap (struct ('x', 1), struct ())
%!test
%! t = struct ('filter', [1; 2], 'x', [2; 4], 'y', [3; 3], 'imageSize', [5 5], ...
%!             'bank', struct ('nOrient', 2, 'nIso', 0, 'nFilter', 2), ...
%!             'options', struct ('locShift', 0, 'orientShift', 0));
%! e = {zeros(6), zeros(6)};
%! e{1}(2, 3) = 5;
%! e{2}(4, 3) = 7;
%! [map, at] = sketchscoremap (t, struct ('energyMap', {e}), 'transform', 'plain', ...
%!                             'placements', [3 3], 'map', true);
%! assert (at.values, [5 7]);
%! assert (map(3, 3), 12);
%! assert (at.score, 12);
