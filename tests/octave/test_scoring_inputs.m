function test_scoring_inputs()
% TEST_SCORING_INPUTS  What sketchdetect, sketchscoremap and sketchclassify
% take: colour and integer images score as their grey conversion; each bad
% image, template, bank or size is refused with its own message and id
% before the scorer or any large array sees it; sketchtrain records the
% bank it used.
  [items, labels] = bars(8);
  common = {'nOrient', 4, 'halfSizes', 2, 'numElements', 4, 'locShift', 1, 'orientShift', 0};
  model = sketchtrain(items, labels, common{:}, 'folds', 1);
  t = model.templates{1};
  canvas = 0.05 * ones(36, 40);
  canvas(9:24, 11:26) = items(:, :, 1);
  canvas(19:34, 23:38) = max(canvas(19:34, 23:38), items(:, :, 2));
  colourScoresAsItsGrey(t, model, canvas, items);
  badImagesRefused(t, model, canvas, items);
  otherBanksRefused(t, model, canvas, items, labels);
  badTemplatesRefused(t, model, canvas, items);
  imagesSmallerThanTheTemplate(t, canvas);
  sizesBoundedFirst(t, model, canvas, items);
  modelRecordsItsBank(items, labels, common);
  integerTrainingImagesCountInUnits(items, labels, common);
  classifyReadsWhatTheScorerReads(model, items);
  raw = sketchtrain(items, labels, common{:}, 'folds', 1, 'normalize', false);
  imagesAsTheFilteringTakesThem(model, raw, items);
end

function imagesAsTheFilteringTakesThem(model, raw, items)
% sketchclassify hands the scorer the images as sketchfilterstack hands them
% to the filtering: powers of two bring huge and tiny images' peaks near 1
% when normalising, and integer images count in units without; its values
% are those of sketchscoremap, which filters the images through it.
  c = ceil(model.imageSize / 2);
  u = uint8(round(255 * items / max(items(:))));
  cases = {model, 1e200 * items; model, 1e-200 * items; model, u; raw, u; raw, 3 * items};
  for k = 1:size(cases, 1)
    [m, images] = cases{k, :};
    [~, at] = sketchscoremap(m.templates, images, 'placements', c, 'deformed', false);
    want = cell2mat(cellfun(@(v) permute(v, [3 2 1]), {at.values}, 'UniformOutput', false));
    [~, ~, values] = sketchclassify(m, images, 'chunk', 3);
    assert(isequal(values, want) && any(want(:) ~= 0), ...
           'case %d: the values differ from sketchscoremap''s', k);
  end
end

function classifyReadsWhatTheScorerReads(model, items)
% sketchclassify scores on the filter's energy array, in chunks of its own;
% its element values are sketchscoremap's on the responses' cells, bit for
% bit, at every placement of the read-out (the centre and its pooling
% square) and off-centre ones, for the compiled and the FFT filtering.
  c = ceil(model.imageSize / 2);
  [a, b] = ndgrid(-2:2, -2:2);
  shifts = [a(:) b(:)];
  counts = cellfun(@(t) t.count, model.templates);
  for method = {'auto', 'fft'}
    resp = sketchresponses(items, model.bank, 'normalize', ...
                           logical(model.templates{1}.options.normalize), 'method', method{1});
    [~, at] = sketchscoremap(model.templates, resp, 'placements', bsxfun(@plus, shifts, c), ...
                             'deformed', false);
    want = cell2mat(cellfun(@(v) permute(v, [3 2 1]), {at.values}, 'UniformOutput', false));
    for chunk = {{}, {'chunk', 1}, {'chunk', 3}}
      [~, ~, values] = sketchclassify(model, items, 'shifts', shifts, 'method', method{1}, chunk{1}{:});
      assert(isequal(size(values), [size(items, 3), sum(counts), size(shifts, 1)]) && ...
             isequal(values, want), ...
             '%s filtering, chunk %s: the values differ from sketchscoremap''s', method{1}, ...
             mat2str([chunk{1}{2:end}]));
    end
  end
end

function integerTrainingImagesCountInUnits(items, labels, common)
% Without normalisation the units show: a model trained on uint8 images is
% the one trained on them divided by 255, and scores both alike.
  u = uint8(round(255 * items / max(items(:))));
  d = double(u) / 255;
  opts = [common, {'folds', 1, 'normalize', false, 'threshold', 0}];
  a = sketchtrain(u, labels, opts{:});
  b = sketchtrain(d, labels, opts{:});
  [la, sa] = sketchclassify(a, u);
  [lb, sb] = sketchclassify(b, d);
  assert(isequal(la, lb) && max(abs(sa(:) - sb(:))) < 1e-12, ...
         'uint8 training images: scores differ by %g from their [0, 1] copies', max(abs(sa(:) - sb(:))));
end

function [items, labels] = bars(n)
% 16x16 upright bars (class 1) and level bars (class 2) on weak noise.
  rand('seed', 5);
  items = zeros(16, 16, n);
  labels = repmat([1 2], 1, n / 2);
  for k = 1:n
    im = 0.1 * rand(16);
    c = 8 + mod(k, 3) - 1;
    if labels(k) == 1
      im(3:14, c) = 1;
    else
      im(c, 3:14) = 1;
    end
    items(:, :, k) = im;
  end
end

function g = greyOf(rgb)
% The documented conversion: ITU-R BT.601 weights on the [0, 1] values.
  c = double(rgb);
  if isa(rgb, 'uint8')
    c = c / 255;
  end
  g = 0.298936021293775 * c(:, :, 1, :) + 0.587043074451121 * c(:, :, 2, :) + ...
      0.114020904255103 * c(:, :, 3, :);
  g = reshape(g, size(c, 1), size(c, 2), []);
end

function colourScoresAsItsGrey(t, model, canvas, items)
% Each kind of image gives what its grey double conversion gives, and the
% call says what it converted.
  rgb = uint8(cat(3, round(255 * canvas), round(128 * canvas) + 20, round(255 * (1 - canvas))));
  dbl = cat(3, canvas, 0.5 * canvas, 1 - canvas);
  u16 = uint16(round(65535 * canvas));
  i8 = int8(round(255 * canvas) - 128);
  cases = {
    'uint8 RGB',    rgb,             greyOf(rgb),                   'RGB'
    'double RGB',   dbl,             greyOf(dbl),                   'RGB'
    'uint16 grey',  u16,             double(u16) / 65535,           'uint16'
    'int8 grey',    i8,              (double(i8) + 128) / 255,      'int8'
    'logical',      canvas > 0.5,    double(canvas > 0.5),          ''
  };
  opts = {'scales', [0.8 1 1.25], 'maxDetections', 3};
  for k = 1:size(cases, 1)
    [name, image, grey, said] = cases{k, :};
    out = evalc('[d1, i1] = sketchdetect(t, image, opts{:});');
    [d2, i2] = sketchdetect(t, grey, opts{:});
    assert(numel(d1) == numel(d2) && numel(d1) > 0 && ...
           isequal([d1.x; d1.y; d1.scale], [d2.x; d2.y; d2.scale]), ...
           '%s: sketchdetect found other detections than on its grey image', name);
    assert(max(abs([d1.score] - [d2.score])) < 1e-9 && ...
           max(abs(i1.levels{2}(:) - grey(:))) < 1e-12, '%s: detection scores or levels', name);
    assert(isempty(said) || ~isempty(strfind(out, said)), '%s: no note on the conversion: %s', ...
           name, out);
    evalc('m1 = sketchscoremap(t, {image});');
    m2 = sketchscoremap(t, sketchresponses(grey, t.bank));
    assert(isequal(size(m1), size(m2)) && max(abs(m1(:) - m2(:))) < 1e-9, ...
           '%s: sketchscoremap on the image', name);
  end

  % Sets of colour items, as one sx-by-sy-by-3-by-n array and as a cell.
  rgbItems = uint8(round(255 * cat(3, permute(items, [1 2 4 3]), ...
                                   0.5 * permute(items, [1 2 4 3]), ...
                                   1 - permute(items, [1 2 4 3]))));
  grey = greyOf(rgbItems);
  [l0, s0, v0] = sketchclassify(model, grey);
  sets = {rgbItems, squeeze(num2cell(rgbItems, [1 2 3]))'};
  for k = 1:numel(sets)
    out = evalc('[l1, s1, v1] = sketchclassify(model, sets{k});');
    assert(isequal(l1, l0) && max(abs(s1(:) - s0(:))) < 1e-9 && max(abs(v1(:) - v0(:))) < 1e-9, ...
           'sketchclassify: colour set %d differs from its grey images', k);
    assert(~isempty(strfind(out, 'RGB')), 'sketchclassify: no note on the conversion');
  end
  % Unnormalised maps keep the [0, 1] units of integer images.
  raw = model;
  for k = 1:numel(raw.templates)
    raw.templates{k}.options.normalize = false;
  end
  u8 = uint8(round(255 * items));
  evalc('[~, ~, v1] = sketchclassify(raw, u8);');
  [~, ~, v2] = sketchclassify(raw, double(u8) / 255);
  assert(max(abs(v1(:) - v2(:))) < 1e-9 * max(abs(v2(:))), 'uint8 items not in [0, 1] units');
end

function badImagesRefused(t, model, canvas, items)
% Every kind of bad image has its own message; nothing reaches the scorer.
  nanCanvas = canvas;
  nanCanvas(3, 4) = NaN;
  infCanvas = canvas;
  infCanvas(5) = -Inf;
  nanItems = items;
  nanItems(2, 2, 3) = NaN;
  cases = {
    @() sketchdetect(t, nanCanvas),                'sketchdetect:badImages',     'not finite'
    @() sketchdetect(t, infCanvas),                'sketchdetect:badImages',     'not finite'
    @() sketchdetect(t, canvas + 1i),              'sketchdetect:badImages',     'complex'
    @() sketchdetect(t, zeros(36, 40, 2)),         'sketchdetect:badImages',     '36x40x2'
    @() sketchdetect(t, zeros(36, 40, 3, 2)),      'sketchdetect:badImages',     '36x40x3x2'
    @() sketchdetect(t, []),                       'sketchdetect:badImages',     'empty'
    @() sketchdetect(t, 7),                        'sketchdetect:imageTooSmall', '1x1'
    @() sketchdetect(t, zeros(1, 30)),             'sketchdetect:imageTooSmall', '1x30'
    @() sketchdetect(t, {canvas}),                 'sketchdetect:badArgument',   'cell'
    @() sketchdetect(t, 'canvas'),                 'sketchdetect:badArgument',   'char'
    @() sketchscoremap(t, nanCanvas),              'sketchscoremap:badImages',   'not finite'
    @() sketchscoremap(t, {canvas, canvas + 1i}),  'sketchscoremap:badImages',   'image 2 is complex'
    @() sketchscoremap(t, {canvas, canvas(1:9, :)}), 'sketchscoremap:badImages', 'one size'
    @() sketchclassify(model, nanItems),           'sketchclassify:badImages',   'not finite'
    @() sketchclassify(model, items + 1i),         'sketchclassify:badImages',   'complex'
    @() sketchclassify(model, {items(:, :, 1), {1}}), 'sketchclassify:badImages', 'image 2'
    @() sketchclassify(model, 1),                  'sketchclassify:badArgument', '1x1'
  };
  refused(cases, 'bad image');
end

function otherBanksRefused(t, model, canvas, items, labels)
% Maps of another bank than the template's are refused, whether or not the
% filter counts agree, and the message names both banks; a bank built
% again with the same options is the same bank.
  mine = 'template''s bank has 4 orientations, half sizes \[2\]';
  others = {
    sketchbank('nOrient', 8, 'halfSizes', 2),                      '8 orientations, half sizes \[2\]'
    sketchbank('nOrient', 2, 'halfSizes', [2 3]),                  '2 orientations, half sizes \[2 3\]'
    sketchbank('nOrient', 4, 'halfSizes', 3),                      '4 orientations, half sizes \[3\]'
    sketchbank('nOrient', 4, 'halfSizes', 2, 'elongation', 2),     'elongation 2'
    sketchbank('nOrient', 4, 'halfSizes', 2, 'shift', 'along'),    'shift along'
  };
  cases = cell(0, 3);
  for k = 1:size(others, 1)
    b = others{k, 1};
    other = model;
    other.bank = b;
    cases(end + 1, :) = {@() sketchscoremap(t, sketchresponses(canvas, b)), ...
                         'sketchscoremap:badArgument', [mine '.*responses'' bank has .*' others{k, 2}]};
    cases(end + 1, :) = {@() sketchclassify(other, items), 'sketchclassify:badArgument', ...
                         ['templates'' bank has 4 orientations.*MODEL.bank has .*' others{k, 2}]};
  end
  u = sketchlearn(items, 'bank', others{2, 1}, 'numElements', 3, 'locShift', 1, ...
                  'orientShift', 0, 'verbose', false);
  cases(end + 1, :) = {@() sketchscoremap({t, u}, sketchresponses(canvas, t.bank)), ...
                       'sketchscoremap:badArgument', 'template 2''s bank has 2 orientations'};
  cases(end + 1, :) = {@() sketchtrain(items, labels, 'templates', {t, u}), ...
                       'sketchtrain:badArgument', '2 orientations, half sizes \[2 3\]'};
  refused(cases, 'other bank');

  same = sketchbank('nOrient', 4, 'halfSizes', 2);
  assert(isequal(sketchscoremap(t, sketchresponses(canvas, same)), ...
                 sketchscoremap(t, sketchresponses(canvas, t.bank))), 'the same bank refused');
end

function badTemplatesRefused(t, model, canvas, items)
% A template the scorer would reject is refused by the function called,
% with a message that names the template's part and no module argument.
  resp = sketchresponses(canvas, t.bank);
  edits = {
    'filter', [0; t.filter(2:end)],              '\.filter'
    'filter', [5; t.filter(2:end)],              '\.filter'
    'filter', [1.5; t.filter(2:end)],            '\.filter'
    'x',      [NaN; t.x(2:end)],                 '\.x'
    'x',      [2 ^ 31; t.x(2:end)],              '\.x'
    'y',      t.y(2:end),                        '\.y'
    'imageSize', [0 16],                         '\.imageSize'
    'options.locShift', 1001,                    'locShift'
    'options.locShift', -1,                      'locShift'
    'options.orientShift', 5,                    'orientShift'
    'bank.nIso', 3,                              'nIso'
    'bank.nOrient', 0,                           'nOrient'
    'options', 'none',                           'template from sketchlearn'
  };
  cases = cell(0, 3);
  for k = 1:size(edits, 1)
    bad = t;
    path = strsplit(edits{k, 1}, '.');
    bad = setfield(bad, path{:}, edits{k, 2});
    m = model;
    m.templates{1} = bad;
    cases(end + 1, :) = {@() sketchscoremap(bad, resp), 'sketchscoremap:badArgument', edits{k, 3}};
    cases(end + 1, :) = {@() sketchdetect(bad, canvas), 'sketchdetect:badArgument', edits{k, 3}};
    cases(end + 1, :) = {@() sketchclassify(m, items), 'sketchclassify:badArgument', edits{k, 3}};
    cases(end + 1, :) = {@() sketchscoreweights(bad, items), 'sketchscoreweights:badArgument', ...
                         edits{k, 3}};
  end
  single1 = resp;
  single1.energyMap{1, 2} = single(single1.energyMap{1, 2});
  ragged = resp;
  ragged.energyMap{1, 3} = ragged.energyMap{1, 3}(1:9, :);
  cases(end + 1, :) = {@() sketchscoremap(t, single1), 'sketchscoremap:badArgument', 'energyMap\{1,2\}'};
  cases(end + 1, :) = {@() sketchscoremap(t, ragged), 'sketchscoremap:badArgument', 'energyMap\{1,3\}'};
  refused(cases, 'bad template');
end

function imagesSmallerThanTheTemplate(t, canvas)
% No level at least the template's frame: refused, the sizes named; some
% levels smaller: a warning names them.
  small = canvas(1:10, 1:12);
  cases = {
    @() sketchdetect(t, small, 'scales', 1),        'sketchdetect:imageTooSmall', '10x12.*16x16'
    @() sketchdetect(t, canvas, 'scales', 0.25),    'sketchdetect:imageTooSmall', '16x16'
  };
  refused(cases, 'small image');
  lastwarn('');
  det = sketchdetect(t, small, 'scales', [1 2], 'maxDetections', 2);
  [~, id] = lastwarn();
  assert(strcmp(id, 'sketchdetect:smallLevels') && ~isempty(det), ...
         'a level smaller than the template: warning ''%s''', id);
end

function sizesBoundedFirst(t, model, canvas, items)
% Sizes that would ask for more than a call can hold are refused before
% anything that large is made.
  big = model;
  big.readout = [];
  for k = 1:numel(big.templates)
    big.templates{k}.filter = ones(1e6, 1);
    big.templates{k}.x = 8 * ones(1e6, 1);
    big.templates{k}.y = 8 * ones(1e6, 1);
    big.templates{k}.count = 1e6;
  end
  cases = {
    @() sketchdetect(t, canvas, 'scales', 1e6),          'sketchdetect:badArgument', '36000000x40000000'
    @() sketchdetect(t, canvas, 'scales', [1 2 ^ 40]),   'sketchdetect:badArgument', 'scales'
    @() sketchdetect(t, canvas, 'scales', 1000),         'sketchdetect:outOfMemory', '36000x40000'
    @() sketchdetect(t, canvas, 'maxDetections', -1),    'sketchdetect:badArgument', 'maxDetections'
    @() sketchdetect(t, canvas, 'maxDetections', NaN),   'sketchdetect:badArgument', 'maxDetections'
    @() sketchclassify(model, items, 'chunk', NaN),      'sketchclassify:badArgument', 'chunk'
    @() sketchclassify(model, items, 'chunk', 2.5),      'sketchclassify:badArgument', 'chunk'
    @() sketchclassify(big, items, 'shifts', zeros(1e4, 2)), 'sketchclassify:outOfMemory', 'shifts'
  };
  refused(cases, 'size');
end

function modelRecordsItsBank(items, labels, common)
% With templates or a bank given, model.options holds that bank's options
% and the templates' shifts, not the defaults that built nothing.
  tl = cell(1, 2);
  for c = 1:2
    tl{c} = sketchlearn(items(:, :, labels == c), common{:}, 'verbose', false);
  end
  m = sketchtrain(items, labels, 'templates', tl, 'readout', false);
  o = m.options;
  assert(o.nOrient == 4 && isequal(o.halfSizes, 2) && isempty(o.isoHalfSizes) && ...
         strcmp(o.shift, 'across') && o.locShift == 1 && o.orientShift == 0, ...
         'templates given: nOrient %d, halfSizes %s', o.nOrient, mat2str(o.halfSizes));
  bank = sketchbank('nOrient', 6, 'halfSizes', [2 3], 'isoHalfSizes', 2, 'shift', 'along');
  m = sketchtrain(items, labels, 'bank', bank, 'numElements', 3, 'locShift', 1, 'readout', false);
  o = m.options;
  assert(o.nOrient == 6 && isequal(o.halfSizes, [2 3]) && isequal(o.isoHalfSizes, 2) && ...
         strcmp(o.shift, 'along'), 'bank given: nOrient %d, halfSizes %s', o.nOrient, ...
         mat2str(o.halfSizes));
  % Templates of a bank with a position-only filter (whose angle is NaN).
  again = sketchtrain(items, labels, 'templates', m.templates, 'readout', false);
  names = {'nOrient', 'halfSizes', 'isoHalfSizes', 'shift', 'locShift', 'orientShift', 'normalize'};
  for k = 1:numel(names)
    assert(isequal(again.options.(names{k}), o.(names{k})), 'templates of that bank: %s', names{k});
  end
end

function refused(cases, what)
% Each call raises its id with a message matching its pattern, and no
% module argument number.
  for k = 1:size(cases, 1)
    try
      cases{k, 1}();
    catch err
      assert(strcmp(err.identifier, cases{k, 2}), '%s case %d: %s instead of %s (%s)', ...
             what, k, err.identifier, cases{k, 2}, err.message);
      assert(~isempty(regexp(err.message, cases{k, 3}, 'once')), ...
             '%s case %d: message "%s" does not match "%s"', what, k, err.message, cases{k, 3});
      assert(isempty(regexp(err.message, 'argument \d', 'once')), ...
             '%s case %d: a module argument in "%s"', what, k, err.message);
      continue;
    end
    error('test:noError', '%s case %d raised no error (expected %s)', what, k, cases{k, 2});
  end
end
