function test_toolbox_responses()
% TEST_TOOLBOX_RESPONSES  Response maps and pair kernels against direct sums.
  bank = sketchbank('nOrient', 4, 'halfSizes', [2 4], 'isoHalfSizes', 3);
  imgs = {reshape(mod((1:63) * 37, 11), 7, 9) / 10, reshape(mod((1:63) * 13, 7), 7, 9) / 6};

  % Every map of every image and filter, at every position (borders included),
  % by both methods, against the inner product of the kernel with the image.
  direct = cell(2, bank.nFilter, 2);
  for i = 1:2
    for f = 1:bank.nFilter
      [direct{i, f, 1}, direct{i, f, 2}] = directResponse(imgs{i}, bank.cosKernel{f}, bank.sinKernel{f});
    end
  end
  for method = {'conv2', 'fft', 'auto'}
    r = sketchresponses(imgs, bank, 'normalize', false, 'method', method{1});
    assert(isequal(size(r.cosMap), [2 bank.nFilter]) && isequal(size(r.energyMap), [2 bank.nFilter]));
    for i = 1:2
      for f = 1:bank.nFilter
        c = direct{i, f, 1};
        s = direct{i, f, 2};
        assert(isequal(size(r.cosMap{i, f}), [7 9]), 'map size');
        assert(max(abs(r.cosMap{i, f}(:) - c(:))) < 1e-12, '%s: cosine map {%d,%d}', method{1}, i, f);
        assert(max(abs(r.sinMap{i, f}(:) - s(:))) < 1e-12, '%s: sine map {%d,%d}', method{1}, i, f);
        e = r.energyMap{i, f};
        assert(isequal(e, r.cosMap{i, f} .^ 2 + r.sinMap{i, f} .^ 2), 'energy map {%d,%d}', i, f);
      end
    end
  end

  % One factor per image: mean energy 1, maps otherwise unchanged; a 3-D
  % stack gives the maps of the cell array.
  r0 = sketchresponses(imgs, bank, 'normalize', false);
  r1 = sketchresponses(cat(3, imgs{:}), bank);
  for i = 1:2
    total = 0;
    for f = 1:bank.nFilter
      total = total + sum(r1.energyMap{i, f}(:));
      assert(max(abs(r1.cosMap{i, f}(:) * r1.scale(i) - r0.cosMap{i, f}(:))) < 1e-12);
    end
    assert(abs(total / (63 * bank.nFilter) - 1) < 1e-12, 'image %d: mean energy', i);
  end
  % A blank image keeps factor 1 and zero maps.
  rz = sketchresponses(zeros(7, 9), bank);
  assert(rz.scale == 1 && all(cellfun(@(m) all(m(:) == 0), rz.energyMap)));

  % Pair kernels: element {fs, f} at offset (dx, dy) is the response of
  % filter f at (x + dx, y + dy) to filter fs's kernel placed at (x, y).
  pair = sketchcorr(bank);
  n = bank.nFilter;
  h = bank.halfSize;
  assert(isequal(size(pair.corrCC), [n n]) && isequal(size(pair.corrSS), [n n]));
  for fs = 1:n
    for f = 1:n
      a = h(f) + h(fs);
      assert(isequal(size(pair.corrSC{fs, f}), [2 * a + 1, 2 * a + 1]), 'pair {%d,%d} size', fs, f);
    end
  end
  % {fs, f, dx, dy}: offsets at the centre, inside and at the far corners.
  cases = {1, 1, 0, 0; 2, 7, 1, -3; 7, 2, -5, 2; 9, 4, 5, 5; 4, 9, -5, 4; 5, 1, 6, -6; 7, 8, 8, -8; 3, 3, -4, 0};
  for k = 1:size(cases, 1)
    [fs, f, dx, dy] = cases{k, :};
    a = h(f) + h(fs);
    X = {bank.cosKernel{fs}, bank.sinKernel{fs}};
    Y = {bank.cosKernel{f}, bank.sinKernel{f}};
    got = [pair.corrCC{fs, f}(dx + a + 1, dy + a + 1), pair.corrCS{fs, f}(dx + a + 1, dy + a + 1);
           pair.corrSC{fs, f}(dx + a + 1, dy + a + 1), pair.corrSS{fs, f}(dx + a + 1, dy + a + 1)];
    for p = 1:2
      for q = 1:2
        want = innerAtOffset(Y{q}, X{p}, dx, dy);
        assert(abs(got(p, q) - want) < 1e-12, 'case %d: pair element (%d,%d)', k, p, q);
      end
    end
  end
  c = pair.corrCC{6, 6};
  assert(abs(c(9, 9) - 1) < 1e-12, 'a unit-norm kernel against itself');

  % Colour and integer images, against the grey images they stand for: RGB
  % by the BT.601 weights of rgb2gray, integer classes in [0, 1].
  rgb = uint8(reshape(mod((1:7 * 9 * 3) * 29, 256), 7, 9, 3));
  w = [0.298936021293775 0.587043074451121 0.114020904255103];
  grey = (w(1) * double(rgb(:, :, 1)) + w(2) * double(rgb(:, :, 2)) + w(3) * double(rgb(:, :, 3))) / 255;
  g16 = uint16(round(imgs{1} * 65535));
  s16 = int16(round(imgs{2} * 65535 - 32768));
  % {images, the grey images they stand for}
  cases = {
    {rgb, rgb}, {grey, grey}
    rgb, {grey}
    cat(4, rgb, rgb), {grey, grey}
    {rgb, grey}, {grey, grey}
    g16, {double(g16) / 65535}
    s16, {(double(s16) + 32768) / 65535}
    cat(3, grey, grey, grey), {grey, grey, grey}
    imgs{1} > 0.5, {double(imgs{1} > 0.5)}
  };
  for k = 1:size(cases, 1)
    r = sketchresponses(cases{k, 1}, bank, 'normalize', false);
    r0 = sketchresponses(cases{k, 2}, bank, 'normalize', false);
    assert(r.nImage == r0.nImage, 'colour case %d: %d images', k, r.nImage);
    worst = max(cellfun(@(a, b) max(abs(a(:) - b(:))), r.energyMap, r0.energyMap));
    assert(worst < 1e-12, 'colour case %d: energy differs by %g', k, worst);
  end
  % Normalised, an integer image gives the maps of its values bit for bit;
  % only the factor counts in [0, 1] units.
  u = uint8(round(imgs{1} * 255));
  r = sketchresponses(u, bank);
  r0 = sketchresponses(double(u), bank);
  assert(isequal(r.cosMap, r0.cosMap) && isequal(r.energyMap, r0.energyMap), 'uint8 maps');
  assert(abs(r.scale * 255 - r0.scale) < 1e-14 * r0.scale, 'uint8 factor');

  % Energies that overflow (or underflow) when squared: each image's maps are
  % those of the image scaled to a peak near 1, bit for bit for a power of 2.
  r0 = sketchresponses(imgs{1}, bank);
  % {image, factor it carries}
  cases = {pow2(imgs{1}, 600), 2 ^ 600; pow2(imgs{1}, -1000), 2 ^ -1000; 1e160 * imgs{1}, 1e160};
  for k = 1:size(cases, 1)
    r = sketchresponses(cases{k, 1}, bank);
    maps = [r.cosMap, r.sinMap, r.energyMap];
    assert(all(cellfun(@(m) all(isfinite(m(:))), maps)), 'overflow case %d: maps not finite', k);
    total = sum(cellfun(@(m) sum(m(:)), r.energyMap));
    assert(abs(total / (63 * bank.nFilter) - 1) < 1e-12, 'overflow case %d: mean energy %g', ...
           k, total / (63 * bank.nFilter));
    assert(abs(r.scale / (r0.scale * cases{k, 2}) - 1) < 1e-12, 'overflow case %d: factor', k);
    if k < 3
      assert(isequal(maps, [r0.cosMap, r0.sinMap, r0.energyMap]), 'overflow case %d: maps', k);
    end
  end
  small = sketchbank('nOrient', 4, 'halfSizes', 1);
  big = sketchlearn(1e160 * imgs{1}, 'bank', small, 'locShift', 1, 'numElements', 3, 'verbose', false);
  plain = sketchlearn(imgs{1}, 'bank', small, 'locShift', 1, 'numElements', 3, 'verbose', false);
  assert(isequal([big.filter big.x big.y], [plain.filter plain.x plain.y]), 'learning at 1e160');

  % The size message names each image's own size.
  try
    sketchresponses({zeros(25, 25, 3), zeros(25, 75)}, bank);
    error('test_toolbox_responses:noError', 'images of two sizes accepted');
  catch err
    assert(~isempty(strfind(err.message, 'image 2 is 25x75, image 1 is 25x25x3')), '%s', err.message);
  end

  % Bad input: {call, identifier}
  cases = {
    @() sketchresponses({}, bank), 'sketchresponses:badImages'
    @() sketchresponses({ones(4), ones(5)}, bank), 'sketchresponses:badImages'
    @() sketchresponses(ones(4) * 1i, bank), 'sketchresponses:badImages'
    @() sketchresponses([1 NaN; 0 0], bank), 'sketchresponses:badImages'
    @() sketchresponses('text', bank), 'sketchresponses:badImages'
    @() sketchresponses(ones(4, 4, 2, 2), bank), 'sketchresponses:badImages'
    @() sketchresponses({ones(4, 4, 2)}, bank), 'sketchresponses:badImages'
    @() sketchresponses(ones(4, 4, 3, 2, 2), bank), 'sketchresponses:badImages'
    @() sketchresponses(ones(4), struct('a', 1)), 'sketchresponses:badArgument'
    @() sketchresponses(ones(4), bank, 'method', 'dft'), 'sketchresponses:badArgument'
    @() sketchresponses(ones(4), bank, 'normalise', true), 'sketchresponses:unknownOption'
    @() sketchcorr(3), 'sketchcorr:badArgument'
  };
  for k = 1:size(cases, 1)
    try
      cases{k, 1}();
      error('test_toolbox_responses:noError', 'case %d: no error', k);
    catch err
      assert(strcmp(err.identifier, cases{k, 2}), 'case %d: %s (%s)', k, err.identifier, err.message);
    end
  end
end

function [c, s] = directResponse(img, kc, ks)
  [sx, sy] = size(img);
  a = (size(kc, 1) - 1) / 2;
  c = zeros(sx, sy);
  s = zeros(sx, sy);
  for x = 1:sx
    for y = 1:sy
      for dx = -a:a
        for dy = -a:a
          if x + dx >= 1 && x + dx <= sx && y + dy >= 1 && y + dy <= sy
            c(x, y) = c(x, y) + kc(dx + a + 1, dy + a + 1) * img(x + dx, y + dy);
            s(x, y) = s(x, y) + ks(dx + a + 1, dy + a + 1) * img(x + dx, y + dy);
          end
        end
      end
    end
  end
end

function v = innerAtOffset(Kf, Kfs, dx, dy)
% Filter f's kernel centred at (dx, dy) against filter fs's kernel at (0, 0).
  af = (size(Kf, 1) - 1) / 2;
  as = (size(Kfs, 1) - 1) / 2;
  v = 0;
  for ux = -af:af
    for uy = -af:af
      px = dx + ux;
      py = dy + uy;
      if abs(px) <= as && abs(py) <= as
        v = v + Kf(ux + af + 1, uy + af + 1) * Kfs(px + as + 1, py + as + 1);
      end
    end
  end
end
