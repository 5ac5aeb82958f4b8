function [det, info] = sketchdetect(template, image, varargin)
% SKETCHDETECT  Find a sketch template's object in a larger image.
%   DET = SKETCHDETECT(TEMPLATE, IMAGE, 'name', value, ...) resizes IMAGE
%   by each factor of 'scales' (an image pyramid), filters every level with
%   the template's own bank and normalisation (SKETCHRESPONSES), scores every
%   placement of the template (SKETCHSCOREMAP), makes the levels' scores
%   comparable ('levelNorm', 'scalePenalty'), adds to each level's scores
%   those of its neighbours in scale ('scaleSmoothing'), keeps the local
%   maxima of each level's score map, and suppresses any detection whose
%   box overlaps a better one by more than 'overlap'. A factor s > 1 enlarges the image,
%   so it finds objects smaller than the template's frame (by 1/s).
%   DET = SKETCHDETECT({T1, T2, ...}, IMAGE, ...) looks for several
%   templates at once: each level is filtered once for all of them and
%   scored in one module call, and each template's detections are those of
%   its own call (suppression and 'maxDetections' apply per template).
%
%   Measured on Fashion-MNIST items in clutter (make bench; settings chosen
%   on canvases built from training items only): raw scores favour enlarged
%   levels, which have more placements and so a higher best score by
%   chance, and the template then fits a part of a bigger object. Each
%   level's map is therefore standardised (its mean subtracted, divided by
%   its standard deviation) and lowered by 'scalePenalty' per octave of
%   enlargement (0.6 fared best, 0.5 to 0.75 about as well). An object is
%   seen at neighbouring sizes too, so each level's map then gains
%   'scaleSmoothing' times its two neighbour levels' maps at the same image
%   positions (0.25; 0.5 did less well). On the validation canvases the
%   share of items found (within 4 pixels and one pyramid step) went from
%   52% (raw scores) to 70% (standardised, penalised) to 76% (smoothed)
%   with trained weights, and from 40% to 69% to 72% with plain weights;
%   cross-correlation with the class mean found 51% there. In make bench
%   (test items): 72% with trained weights (50% with raw scores) and 68%
%   with plain weights, against 49% for cross-correlation with the class
%   mean. Templates localise best
%   learned rigid ('locShift', 0, 'orientShift', 0) with small filters
%   ('halfSizes', [2 4]): the perturbations that let a template absorb the
%   variation of its learning images also leave its score flat over a few
%   pixels and pyramid steps.
%   Time (make bench, 4 threads, these templates): about 0.11 s per 112x112
%   canvas at the default scales (4 to 6x match_template over the same
%   levels) and about 2 s (1.9 s) for a 512x512 image; the compiled filtering
%   and scoring take most of it (the Octave work about 0.05 s and 0.25 s).
%   Several templates in one call share the filtering.
%
%   Arguments:
%     TEMPLATE  a template from SKETCHLEARN, or a cell of templates sharing
%               one bank and the options normalize, locShift and
%               orientShift (their frames and elements may differ).
%     IMAGE     one image: a real matrix (grey levels, x = row, y = column,
%               at least 2x2), or an sx-by-sy-by-3 RGB image. As in
%               SKETCHLEARN, RGB is turned to grey with the ITU-R BT.601
%               weights of rgb2gray and integer images count in [0, 1]
%               (uint8 divided by 255); a note says so. Unless
%               'maxDetections' is 0, at least one level of the pyramid
%               must be as large as the template's frame, and a warning
%               (sketchdetect:smallLevels) names the scales whose levels
%               are smaller, where boxes are larger than IMAGE.
%
%   Options (defaults in brackets):
%     'scales'         pyramid factors [2 .^ (-1:0.25:1)]
%     'overlap'        largest intersection over union of two kept boxes
%                      of one template [0.3]
%     'maxDetections'  most detections returned per template [10]
%     'threshold'      smallest score kept, as ranked (see score below)
%                      [-Inf]
%     'levelNorm'      'zscore' (each level's map standardised over its
%                      placements) or 'none' (raw scores) ['zscore']
%     'scalePenalty'   subtracted from a level's scores per octave of its
%                      factor: p * log2(s) [0.6]
%     'scaleSmoothing' weight of the neighbour levels' scores added to each
%                      level's (0: none) [0.25]
%     'transform', 'level', 'weights'   how placements are scored
%                      (SKETCHSCOREMAP) [its defaults]; with a cell of
%                      templates, 'weights' may be a cell of one per template
%     'threads'        threads for the scoring module [the environment's]
%     'verbose'        true: a line per pyramid level as it is done; false:
%                      nothing; 'auto': the lines once the call has taken
%                      more than 2 seconds ['auto']
%
%   DET, a struct array sorted by decreasing score (over all templates),
%   fields:
%     x, y      the template's centre in IMAGE (1-based, may be fractional)
%     scale     the pyramid factor of the detection (object size is the
%               template frame divided by it)
%     score     the placement's score at that level, as ranked (after
%               'levelNorm', 'scalePenalty' and 'scaleSmoothing')
%     box       [xmin ymin xmax ymax] of the template frame in IMAGE
%     template  which template found it: its index in the cell (1 for a
%               single template)
%     elements  the deformed template in IMAGE coordinates: struct with
%               filter (1-based), x, y, value (each nElem-by-1), halfSize
%               (filter half sizes scaled to IMAGE) and angle (bar angles)
%   INFO: scales, levels (cell of the resized images), maps (the score
%   maps, as ranked: nTemplate-by-nLevel cell, template j's at {j, k}).
%
%   Example:
%     imgs = zeros(24, 24, 6);             % aligned images of an L, shifted a little
%     for k = 1:6
%       c = 7 + mod(k, 3);  imgs(5:18, c, k) = 1;  imgs(18, c:c+8, k) = 1;
%     end
%     t = sketchlearn(imgs, 'halfSizes', [2 4], 'locShift', 0, 'orientShift', 0, ...
%                     'threshold', 1);
%     canvas = zeros(60, 80);  canvas(25:38, 48) = 1;  canvas(38, 48:56) = 1;
%     det = sketchdetect(t, canvas, 'maxDetections', 3, ...
%                        'weights', sketchscoreweights(t, imgs));
%     [det.x; det.y; det.scale]            % the best comes first: 32, 52, 1
%     imwrite(sketchdrawdetections(canvas, det(1)), 'found.png');
%
%   Errors: sketchdetect:badArgument (a bad template or option, an empty
%   cell or templates that do not share one bank, normalize, locShift and
%   orientShift, a level of 2^31 pixels or more, or whose maps of all templates
%   hold 2^31 scores), sketchdetect:badImages, sketchdetect:imageTooSmall,
%   sketchdetect:outOfMemory (the pyramid and its maps would not fit; checked
%   before any level is made), sketchdetect:unknownOption; errors of
%   sketchscoremap about its options pass through.
%
%   See also: sketchscoremap, sketchdrawdetections, sketchlearn.
  defaults = struct('scales', 2 .^ (-1:0.25:1), 'overlap', 0.3, 'maxDetections', 10, ...
                    'threshold', -Inf, 'transform', [], 'level', [], ...
                    'weights', [], 'threads', [], 'levelNorm', 'zscore', ...
                    'scalePenalty', 0.6, 'scaleSmoothing', 0.25, 'verbose', 'auto');
  if nargin < 2
    error('sketchdetect:badArgument', 'sketchdetect: TEMPLATE and IMAGE are needed');
  end
  opts = sketchparseopts(defaults, varargin, 'sketchdetect');
  templates = templateList(template);
  [image, note] = oneImage(image);
  scales = opts.scales;
  if ~isnumeric(scales) || ~isreal(scales) || isempty(scales) || any(~isfinite(scales(:))) || ...
     any(scales(:) <= 0)
    error('sketchdetect:badArgument', 'sketchdetect: ''scales'' must be positive numbers');
  end
  ov = opts.overlap;
  if ~isnumeric(ov) || ~isscalar(ov) || ~isreal(ov) || ~(ov >= 0 && ov <= 1)
    error('sketchdetect:badArgument', 'sketchdetect: ''overlap'' must lie in 0..1');
  end
  md = opts.maxDetections;
  sketchcheckoption(md, 'sketchdetect', 'maxDetections', 'whole', 0, 'orInf');
  th = opts.threshold;
  if ~isnumeric(th) || ~isscalar(th) || ~isreal(th) || isnan(th)
    error('sketchdetect:badArgument', 'sketchdetect: ''threshold'' must be a real number');
  end
  sketchcheckoption(opts.levelNorm, 'sketchdetect', 'levelNorm', 'choice', {'zscore', 'none'});
  pen = opts.scalePenalty;
  if ~isnumeric(pen) || ~isscalar(pen) || ~isreal(pen) || ~isfinite(pen)
    error('sketchdetect:badArgument', 'sketchdetect: ''scalePenalty'' must be a finite real number');
  end
  pen = double(pen);
  lam = opts.scaleSmoothing;
  if ~isnumeric(lam) || ~isscalar(lam) || ~isreal(lam) || ~(lam >= 0 && lam < Inf)
    error('sketchdetect:badArgument', 'sketchdetect: ''scaleSmoothing'' must be a finite number >= 0');
  end
  lam = double(lam);
  verbose = opts.verbose;
  autoSay = ischar(verbose) && strcmpi(verbose, 'auto');
  if ~autoSay
    verbose = sketchcheckoption(verbose, 'sketchdetect', 'verbose', 'flag');
  end
  keepMaps = checkLevels(size(image), double(scales(:)'), templates, md);
  scoring = {};
  for name = {'transform', 'level', 'weights', 'threads'}
    if ~isempty(opts.(name{1}))
      scoring(end + 1:end + 2) = {name{1}, opts.(name{1})}; %#ok<AGROW>
    end
  end
  bank = templates{1}.bank;
  normalize = logical(sketchtemplateoption(templates{1}, 'normalize'));

  if ~isempty(note)
    fprintf('sketchdetect: %s\n', note);
  end
  scales = double(scales(:)');
  nT = numel(templates);
  nLevel = numel(scales);
  info = struct('scales', scales, 'levels', {cell(1, nLevel)}, 'maps', {cell(nT, nLevel)});
  % Each level is filtered once for every template. The first level's
  % scorer call checks the scoring options and gives what the scorer then
  % used; the other levels' calls reuse it unchecked. The detections'
  % deformed templates are read from the level's energies: kept where
  % checkLevels found room, or, for a level the scorer filtered itself,
  % from the part of the level around them, filtered with the level's own
  % divisor (the level's values there, at a fraction of the cost).
  levelResp = cell(1, nLevel);
  tStart = tic;
  for k = 1:nLevel
    level = resizeImage(image, scales(k));
    info.levels{k} = level;
    resp = levelResponses(level, bank, normalize);
    if k == 1
      resp = withMaps(resp, bank);
      [maps, at] = sketchscoremap(template, resp, scoring{:});
      scorer = detectscorer(templates, at, opts.threads);
    elseif isRequest(resp.energyMap)
      [maps, resp.divisor] = detectscore(scorer, resp.energyMap);   % kept: no maps held
    else
      maps = detectscore(scorer, resp.energyMap);
    end
    for j = 1:nT
      info.maps{j, k} = levelScores(maps(:, :, 1, j), opts.levelNorm, pen * log2(scales(k)));
    end
    maps = []; %#ok<NASGU>
    if keepMaps || isRequest(resp.energyMap)
      levelResp{k} = resp;
    end
    resp = []; %#ok<NASGU>
    if (~autoSay && verbose) || (autoSay && toc(tStart) > 2)
      fprintf('sketchdetect: level %d of %d (factor %.3g, %dx%d) scored, %.1f s\n', k, nLevel, ...
              scales(k), size(level, 1), size(level, 2), toc(tStart));
    end
  end
  % Suppression and 'maxDetections' apply to each template's own
  % detections; the templates' kept detections are then ranked together
  % (a stable sort: ties keep the template order).
  kept = zeros(0, 11);                      % [template level X Y score x y box]
  for j = 1:nT
    info.maps(j, :) = acrossScales(info.maps(j, :), scales, lam);
    kept = [kept; keptDetections(info.maps(j, :), scales, templates{j}, th, ov, md, j)]; %#ok<AGROW>
  end
  [~, order] = sort(kept(:, 5), 'descend');
  kept = kept(order, :);

  % The deformed templates: one placement call per level and template,
  % on the level's energies (kept, or filtered again).
  det = struct('x', {}, 'y', {}, 'scale', {}, 'score', {}, 'box', {}, 'template', {}, ...
               'elements', {});
  elements = cell(size(kept, 1), 1);
  levels = unique(kept(:, 2));
  for k = levels(:)'
    if isempty(levelResp{k})                % not kept: filtered again
      levelResp{k} = withMaps(levelResponses(info.levels{k}, bank, normalize), bank);
    end
    here = unique(kept(kept(:, 2) == k, 1));
    for j = here(:)'
      found = find(kept(:, 1) == j & kept(:, 2) == k);
      P = kept(found, 3:4);
      if isRequest(levelResp{k}.energyMap)
        % Each detection from the part of the level around it alone: the
        % parts of detections far apart would cover most of the level.
        margin = scorer.reach(j) + max(bank.halfSize) + 1;
        at = struct('values', [], 'x', [], 'y', [], 'filter', []);
        for i = 1:numel(found)
          [part, origin] = partAround(levelResp{k}, P(i, :), margin);
          one = detectscore(scorer, part, j, P(i, :) - origin);
          one.x = one.x + origin(1);
          one.y = one.y + origin(2);
          for name = {'values', 'x', 'y', 'filter'}
            at.(name{1}) = [at.(name{1}); one.(name{1})];
          end
        end
      else
        at = detectscore(scorer, levelResp{k}.energyMap, j, P);
      end
      for i = 1:numel(found)
        f = reshape(at.filter(i, :, 1), [], 1);
        elements{found(i)} = struct('filter', f, ...
            'x', (reshape(at.x(i, :, 1), [], 1) - 0.5) / scales(k) + 0.5, ...
            'y', (reshape(at.y(i, :, 1), [], 1) - 0.5) / scales(k) + 0.5, ...
            'value', reshape(at.values(i, :, 1), [], 1), ...
            'halfSize', bank.halfSize(f)' / scales(k), 'angle', bank.angle(f)');
      end
    end
    levelResp{k} = [];
  end
  for n = 1:size(kept, 1)
    det(n).x = kept(n, 6);
    det(n).y = kept(n, 7);
    det(n).scale = scales(kept(n, 2));
    det(n).score = kept(n, 5);
    det(n).box = kept(n, 8:11);
    det(n).template = kept(n, 1);
    det(n).elements = elements{n};
  end
end

function templates = templateList(template)
% TEMPLATE as a cell of checked templates that can share each level's
% filtering and one scorer call: one bank, normalisation and search steps.
  if ~iscell(template)
    sketchchecktemplate(template, 'sketchdetect', 'TEMPLATE', true);
    templates = {template};
    return;
  end
  if isempty(template)
    error('sketchdetect:badArgument', ...
          'sketchdetect: TEMPLATE is an empty cell; give a template or a cell of templates');
  end
  templates = template(:)';
  for j = 1:numel(templates)
    sketchchecktemplate(templates{j}, 'sketchdetect', sprintf('TEMPLATE{%d}', j), true);
    if j == 1
      continue;
    end
    [same, text] = sketchsamebank(templates{j}.bank, templates{1}.bank, ...
                                  sprintf('TEMPLATE{%d}''s bank', j), 'TEMPLATE{1}''s bank');
    if ~same
      error('sketchdetect:badArgument', ...
            ['sketchdetect: templates detected in one call share each level''s filtering, so ' ...
             'they must share one bank: %s'], text);
    end
    for name = {'normalize', 'locShift', 'orientShift'}
      if ~isequal(sketchtemplateoption(templates{j}, name{1}), sketchtemplateoption(templates{1}, name{1}))
        error('sketchdetect:badArgument', ...
              ['sketchdetect: templates detected in one call must share normalize, locShift ' ...
               'and orientShift: TEMPLATE{%d}.options.%s is %g, TEMPLATE{1}''s %g'], j, ...
              name{1}, sketchtemplateoption(templates{j}, name{1}), sketchtemplateoption(templates{1}, name{1}));
      end
    end
  end
end

function resp = levelResponses(level, bank, normalize)
% A level's maps as SKETCHRESPONSES makes them, the energies alone (the
% scorer reads nothing else), without the bank they were made with: it is
% the templates' own, and the scorer need not compare it again on every
% call. A level made from the checked image becomes a filtering request
% for the scorer, {level, cosKernels, sinKernels, normalize}, the level as
% SKETCHFILTERSTACK would send it (peak brought into [1, 2) by a power of
% two when normalising, which is exact). SKETCHIMAGESTACK and
% SKETCHFILTERSTACK take the rest: a level that is not finite (resampled
% from values near the largest doubles), which they refuse, and levels
% without the module or too large for it.
  [sx, sy] = size(level);
  if exist('sketchfilter') == 3 && sx * sy * bank.nFilter < 2 ^ 31 && ...
     all(isfinite(level(:))) %#ok<EXIST>
    level = sketchfilterscale(level, 1, normalize);
    % The scorer filters the level itself: its maps never cross to Octave
    % (handing a large level's maps over costs more than computing them).
    resp = struct('energyMap', {{level, bank.cosKernel, bank.sinKernel, normalize}});
    return;
  end
  [stack, unit] = sketchimagestack(level, 'sketchdetect');
  resp = sketchfilterstack(stack, unit, bank, normalize, 'auto', [], true);
  resp.cosMap = [];
  resp.sinMap = [];
  resp = rmfield(resp, 'madeWith');
end

function yes = isRequest(energyMap)
% True for a filtering request {level, cosKernels, sinKernels, normalize}.
  yes = iscell(energyMap) && numel(energyMap) == 4 && iscell(energyMap{2});
end

function [part, origin] = partAround(resp, P, margin)
% The filtering request of the part of a level within MARGIN of the
% position P (1-by-2), with the level's divisor, and the part's offset in
% the level: positions read there, at least a kernel's half size inside
% its cut edges, get the whole level's energies.
  e = resp.energyMap;
  [sx, sy] = size(e{1});
  x0 = max(1, min(P(:, 1)) - margin);
  x1 = min(sx, max(P(:, 1)) + margin);
  y0 = max(1, min(P(:, 2)) - margin);
  y1 = min(sy, max(P(:, 2)) + margin);
  part = {e{1}(x0:x1, y0:y1), e{2}, e{3}, e{4}};
  if e{4}
    part{5} = resp.divisor;
  end
  origin = [x0 - 1, y0 - 1];
end

function resp = withMaps(resp, bank)
% A level's responses with its energy maps, for SKETCHSCOREMAP (which checks
% the scoring options once, on the first and smallest level): a filtering
% request is carried out as the scorer would.
  e = resp.energyMap;
  if isRequest(e)
    energy = sketchfilter(e{1}, e{2}, e{3}, e{4}, true);
    resp.energyMap = reshape(num2cell(energy, [1 2]), 1, bank.nFilter);
  end
end

function kept = keptDetections(maps, scales, template, th, ov, md, j)
% One template's detections, [J level X Y score x y box]: the local maxima
% of its levels' maps from the best down, each kept unless its box overlaps
% a kept one by more than OV, at most MD of them.
  cand = zeros(0, 4);                       % [level X Y score]
  for k = 1:numel(maps)
    map = maps{k};
    [X, Y] = localMaxima(map);
    s = map(X + (Y - 1) * size(map, 1));
    keep = s >= th;
    cand = [cand; k * ones(nnz(keep), 1), X(keep), Y(keep), s(keep)]; %#ok<AGROW>
  end
  [~, order] = sort(cand(:, 4), 'descend');
  cand = cand(order, :);

  % Boxes in IMAGE coordinates: level position p maps to (p - 0.5) / s + 0.5.
  s = reshape(scales(cand(:, 1)), [], 1);       % a column for one scale too
  cx = (cand(:, 2) - 0.5) ./ s + 0.5;
  cy = (cand(:, 3) - 0.5) ./ s + 0.5;
  half = double(template.imageSize(:)') / 2;
  boxes = [cx - half(1) ./ s, cy - half(2) ./ s, cx + half(1) ./ s, cy + half(2) ./ s];
  % Intersection over union with each kept box, the areas made once.
  x0 = boxes(:, 1);
  y0 = boxes(:, 2);
  x1 = boxes(:, 3);
  y1 = boxes(:, 4);
  area = (x1 - x0) .* (y1 - y0);
  pick = zeros(0, 1);
  for i = 1:size(cand, 1)
    if numel(pick) >= md
      break;
    end
    if ~isempty(pick)
      ix = max(0, min(x1(i), x1(pick)) - max(x0(i), x0(pick)));
      iy = max(0, min(y1(i), y1(pick)) - max(y0(i), y0(pick)));
      inter = ix .* iy;
      if ~all(inter ./ (area(i) + area(pick) - inter) <= ov)
        continue;
      end
    end
    pick(end + 1, 1) = i; %#ok<AGROW>
  end
  kept = [j * ones(numel(pick), 1), cand(pick, :), cx(pick), cy(pick), boxes(pick, :)];
end

function [image, note] = oneImage(image)
% IMAGE as one grey double image in image units (integers in [0, 1], RGB
% turned to grey, as sketchimagestack does for sketchlearn), each fault
% named on its own.
  if iscell(image)
    error('sketchdetect:badArgument', ...
          ['sketchdetect: IMAGE is a cell array; sketchdetect takes one image (a matrix, or an ' ...
           'sx-by-sy-by-3 RGB image): call it once per image']);
  end
  if ~(isnumeric(image) || islogical(image))
    error('sketchdetect:badArgument', ...
          ['sketchdetect: IMAGE is a %s array; it must be a numeric or logical matrix, or an ' ...
           'sx-by-sy-by-3 RGB image'], class(image));
  end
  if isempty(image)
    error('sketchdetect:badImages', 'sketchdetect: IMAGE is empty (%s)', sizeText(image));
  end
  if ~isreal(image)
    error('sketchdetect:badImages', 'sketchdetect: IMAGE is complex; images must be real');
  end
  if ndims(image) > 3 || (ndims(image) == 3 && size(image, 3) ~= 3)
    error('sketchdetect:badImages', ...
          'sketchdetect: IMAGE is %s; one image is sx-by-sy (grey) or sx-by-sy-by-3 (RGB)', ...
          sizeText(image));
  end
  if isfloat(image) && ~all(isfinite(image(:)))
    error('sketchdetect:badImages', 'sketchdetect: IMAGE is not finite: %d of its values are NaN or Inf', ...
          nnz(~isfinite(image)));
  end
  if size(image, 1) < 2 || size(image, 2) < 2
    error('sketchdetect:imageTooSmall', 'sketchdetect: IMAGE is %s; it must be at least 2x2', ...
          sizeText(image));
  end
  [image, unit, note] = sketchimagestack({image}, 'sketchdetect');
  if unit ~= 1
    image = image * unit;
  end
end

function keepMaps = checkLevels(imageSize, scales, templates, md)
% Every level's size, before any level is made: the scorer indexes a
% level's pixels with 32 bits, the pyramid and its maps must fit in memory,
% and a level smaller than a template's frame gives boxes larger than
% IMAGE (which matters only where detections are asked for: with
% 'maxDetections' 0 the levels and maps alone are wanted). KEEPMAPS: the
% energies of every level fit in what the detections' filtering again
% would take, so they are kept from the first filtering.
  sx = imageSize(1);
  sy = imageSize(2);
  nx = max(2, round(sx * scales));
  ny = max(2, round(sy * scales));
  nT = numel(templates);
  k = find(nx .* ny >= 2 ^ 31, 1);
  if ~isempty(k)
    error('sketchdetect:badArgument', ...
          ['sketchdetect: at scale %g (''scales'') the %dx%d IMAGE would become a level of ' ...
           '%.0fx%.0f pixels; a level must have fewer than 2^31'], scales(k), sx, sy, nx(k), ny(k));
  end
  % One scorer call returns a level's maps of every template.
  k = find(nx .* ny * nT >= 2 ^ 31, 1);
  if ~isempty(k)
    error('sketchdetect:badArgument', ...
          ['sketchdetect: at scale %g (''scales'') the %dx%d IMAGE would become a level of ' ...
           '%.0fx%.0f pixels, whose score maps of %d templates hold 2^31 values or more, more ' ...
           'than one scorer call returns: give smaller ''scales'' or fewer templates per call'], ...
          scales(k), sx, sy, nx(k), ny(k), nT);
  end
  names = {'the template''s'};
  if nT > 1
    names = arrayfun(@(j) sprintf('TEMPLATE{%d}''s', j), 1:nT, 'UniformOutput', false);
  end
  fits = cell(1, nT);
  for j = 1:nT
    frame = double(templates{j}.imageSize(:)');
    fits{j} = nx >= frame(1) & ny >= frame(2);
    if ~any(fits{j}) && md > 0
      [~, k] = max(scales);
      error('sketchdetect:imageTooSmall', ...
            ['sketchdetect: IMAGE is %dx%d; at the largest of ''scales'' (%g) it becomes %dx%d, ' ...
             'smaller than %s %dx%d frame, so no detection fits in it: give scales ' ...
             'of at least %.3g, or a larger image'], sx, sy, scales(k), nx(k), ny(k), names{j}, ...
            frame(1), frame(2), max(frame ./ [sx sy]));
    end
  end
  % At its peak a call holds every level and its score maps (one per
  % template), the maps of the levels it draws detections from (3 per
  % filter), and the largest level's filtering and resizing transients.
  area = nx .* ny;
  bank = templates{1}.bank;
  nFilter = double(bank.nFilter);
  h = max(round(double(bank.halfSize)));
  drawn = sort(area, 'descend');
  drawn = drawn(1:min(numel(drawn), max(1, nT * md)));
  [~, k] = max(area);
  bytes = 8 * ((1 + nT) * sum(area) + 3 * nFilter * sum(drawn) + (4 + nT) * area(k)) + ...
          48 * (nx(k) + h) * (ny(k) + h);
  keepMaps = md > 0 && sum(area) <= 3 * sum(drawn);
  sketchfitsmemory(bytes, 'sketchdetect', ...
                   sprintf(['a pyramid of %d level(s), the largest %dx%d pixels, with their ' ...
                            'maps under %d filters,'], numel(area), nx(k), ny(k), nFilter), ...
                   'give smaller or fewer ''scales'', or a smaller IMAGE');
  for j = 1:nT
    if ~all(fits{j}) && md > 0
      frame = double(templates{j}.imageSize(:)');
      warning('sketchdetect:smallLevels', ...
              ['sketchdetect: at scale(s) %s the %dx%d IMAGE becomes smaller than %s ' ...
               '%dx%d frame: boxes found there are larger than IMAGE'], ...
              strtrim(sprintf('%.3g ', scales(~fits{j}))), sx, sy, names{j}, frame(1), frame(2));
    end
  end
end

function t = sizeText(a)
  t = sprintf('%dx', size(a));
  t = t(1:end - 1);
end

function out = resizeImage(im, s)
% Bilinear resampling by factor s, pixel centres kept aligned; a Gaussian
% blur first when shrinking, so fine strokes do not alias away.
  if s == 1
    out = im;
    return;
  end
  if s < 1
    sigma = 0.5 * sqrt(1 / s ^ 2 - 1);
    r = ceil(3 * sigma);
    g = exp(-(-r:r) .^ 2 / (2 * sigma ^ 2));
    g = g / sum(g);
    im = blurAlong(blurAlong(im, g, 1), g, 2);
  end
  [sx, sy] = size(im);
  nx = max(2, round(sx * s));
  ny = max(2, round(sy * s));
  xq = min(max(((1:nx)' - 0.5) / s + 0.5, 1), sx);
  yq = min(max(((1:ny) - 0.5) / s + 0.5, 1), sy);
  out = detectinterp(im, xq, yq);         % interp2's bilinear values on this grid
end

function out = blurAlong(im, g, dim)
% conv2 with the symmetric kernel g along one dimension ('same', zeros
% outside), as a sum over the taps in their order, element by element: the
% same bits with any BLAS (conv2 passes through it).
  r = (numel(g) - 1) / 2;
  [sx, sy] = size(im);
  out = zeros(sx, sy);
  if dim == 1
    padded = [zeros(r, sy); im; zeros(r, sy)];
    for k = 1:numel(g)
      out = out + g(k) * padded(k:k + sx - 1, :);
    end
  else
    padded = [zeros(sx, r), im, zeros(sx, r)];
    for k = 1:numel(g)
      out = out + g(k) * padded(:, k:k + sy - 1);
    end
  end
end

function map = levelScores(map, norm, penalty)
% One level's scores made comparable with the other levels': standardised
% over the level's placements (a bigger level has more of them, and its raw
% scores spread differently), then lowered by the scale penalty.
  if strcmpi(norm, 'zscore')
    v = map(:);
    if ~all(isfinite(v))
      v = v(isfinite(v));
    end
    n = numel(v);
    if n > 0
      % mean and std as Octave computes them (sum / n, then the sum of
      % squares about it / (n - 1)), in one pass each.
      mu = sum(v) / n;
      sd = sqrt(sumsq(v - mu) / (n - 1));
      if ~(sd > 0)
        sd = 1;
      end
      map = (map - mu) / sd;
    end
  end
  map = map - penalty;
end

function out = acrossScales(maps, scales, lam)
% Each level's map plus LAM times the maps of the levels next to it in
% scale, read at the same image positions (bilinear; outside a neighbour's
% map, its lowest score): an object is seen at neighbouring sizes too,
% while a part of a bigger object or a chance match mostly is not.
  out = maps;
  if lam == 0 || numel(scales) < 2
    return;
  end
  [~, order] = sort(scales);
  lows = cell(size(maps));
  tame = false(size(maps));
  for k = 1:numel(maps)
    nb = maps{k};
    fin = isfinite(nb);
    if all(fin(:))
      % Scores below 2^1020 in size give finite values inside the map (at
      % most 11 times the largest), so no NaN there to replace.
      lows{k} = min(nb(:));
      tame(k) = lows{k} > -2 ^ 1020 && max(nb(:)) < 2 ^ 1020;
    else
      lows{k} = min(nb(fin));
    end
  end
  for i = 1:numel(order)
    k = order(i);
    [sx, sy] = size(maps{k});
    for j = order(max(1, i - 1):min(end, i + 1))
      if j == k
        continue;
      end
      % Level positions p of level k and q of level j meet where
      % (p - 0.5) / s_k = (q - 0.5) / s_j.
      r = scales(j) / scales(k);
      low = lows{j};
      if isempty(low)
        continue;
      end
      % interp2(nb, ..., 'linear', low)'s values on this grid
      v = detectinterp(maps{j}, ((1:sx)' - 0.5) * r + 0.5, ((1:sy) - 0.5) * r + 0.5, low);
      if ~tame(j)
        v(isnan(v)) = low;
      end
      out{k} = out{k} + lam * v;
    end
  end
end

function [X, Y] = localMaxima(map)
% Positions no 8-neighbour beats (ties: the first in column order wins;
% NaN is no maximum), in column order. The neighbours above and below rule
% out most positions on the whole map; the other six are read at those
% left, each ruling out more.
  [sx, sy] = size(map);
  pad = -Inf(sx + 2, sy + 2);
  pad(2:end - 1, 2:end - 1) = map;
  % Earlier neighbours (above, and the column before) must be beaten.
  P = find(map > pad(1:end - 2, 2:end - 1) & map >= pad(3:end, 2:end - 1));
  P = P + sx + 1 + 2 * (floor((P - 1) / sx) + 1);     % the positions in PAD
  v = pad(P);
  for dy = [-1 1]
    for dx = -1:1
      nb = pad(P + dx + dy * (sx + 2));
      if dy < 0
        keep = v > nb;
      else
        keep = v >= nb;
      end
      P = P(keep);
      v = v(keep);
    end
  end
  X = mod(P - 1, sx + 2);
  Y = floor((P - 1) / (sx + 2));
end

%!error <TEMPLATE and IMAGE> sketchdetect (1)
%!error <template from sketchlearn> sketchdetect (struct ('x', 1), zeros (9))
