function test_sketchfilter()
% TEST_SKETCHFILTER  The compiled filtering: the definition, the Octave paths, fixed bits, bad calls.
%   The module against a literal loop (bit for bit) and, through
%   SKETCHRESPONSES, against the conv2 and FFT paths (within 1e-12 of each
%   image's largest value); the same bits for OMP_NUM_THREADS 1 and 8, for
%   every vector level and for a stack of 7 images or each alone; the
%   documented energy total; bad calls with their ids; the caller's arrays
%   only read.
  if exist('sketchfilter') ~= 3 %#ok<EXIST>
    error('test_sketchfilter:noModule', 'the sketchfilter module is not on the path');
  end
  restoreThreads = keep_env('OMP_NUM_THREADS'); %#ok<NASGU>
  restoreSimd = keep_env('STROKEBOX_SIMD'); %#ok<NASGU>

  % The definition read literally: dy outer, dx inner, from 0, taps inside
  % the image only; the module's sums are these, bit for bit.
  rand('seed', 3); %#ok<RAND>
  img = rand(6, 5) - 0.3;
  kc = {rand(3) - 0.5, rand(7) - 0.5, 0.25};
  ks = {rand(3) - 0.5, rand(7) - 0.5, -1};
  [c, s, e, total] = sketchfilter(img, kc, ks);
  for f = 1:3
    [wc, ws] = literal(img, kc{f}, ks{f});
    assert(isequal(c(:, :, 1, f), wc) && isequal(s(:, :, 1, f), ws), 'filter %d: not the literal sums', f);
    assert(isequal(e(:, :, 1, f), wc .^ 2 + ws .^ 2), 'filter %d: energy', f);
  end
  % The total, filter by filter, each filter's sums column by column;
  % normalised, the maps divided by the root of the mean energy.
  want = 0;
  for f = 1:3
    want = want + (sum(sum(c(:, :, 1, f) .^ 2)) + sum(sum(s(:, :, 1, f) .^ 2)));
  end
  assert(isequal(total, want), 'total %.17g, summed in order %.17g', total, want);
  [cn, sn, en, totalN] = sketchfilter(img, kc, ks, true);
  d = sqrt(total / (6 * 5 * 3));
  assert(isequal(totalN, total) && isequal(cn, c ./ d) && isequal(sn, s ./ d), 'normalised maps');
  assert(isequal(en, (c ./ d) .^ 2 + (s ./ d) .^ 2), 'normalised energies');
  [eo, to] = sketchfilter(img, kc, ks, true, true);
  assert(isequal(eo, en) && isequal(to, totalN), 'energies alone differ from the full call''s');
  [~, ~, ez, tz] = sketchfilter(zeros(4, 3), kc, ks, true);
  assert(tz == 0 && all(ez(:) == 0), 'a blank image');

  % Through sketchresponses: the compiled path against the Octave paths, on
  % the default bank of the classifier and a bank with large and positional
  % filters, square and ragged images, normalised or not.
  banks = {sketchbank('nOrient', 16, 'halfSizes', [1 2 4]), ...
           sketchbank('nOrient', 6, 'halfSizes', [2 5 7], 'isoHalfSizes', 3)};
  stacks = {rand(28, 28, 3), rand(13, 9, 2) .^ 3};
  for b = 1:2
    for k = 1:2
      for normalize = [false true]
        r = sketchresponses(stacks{k}, banks{b}, 'normalize', normalize);
        for method = {'conv2', 'fft'}
          r0 = sketchresponses(stacks{k}, banks{b}, 'normalize', normalize, 'method', method{1});
          label = sprintf('bank %d, stack %d, normalize %d, %s', b, k, normalize, method{1});
          assert(max(abs(r.scale ./ r0.scale - 1)) < 1e-12, '%s: scale', label);
          for i = 1:size(stacks{k}, 3)
            top = max(cellfun(@(m) max(abs(m(:))), r0.cosMap(i, :)));
            worst = max(cellfun(@(a, z) max(abs(a(:) - z(:))), ...
                                [r.cosMap(i, :), r.sinMap(i, :)], [r0.cosMap(i, :), r0.sinMap(i, :)]));
            assert(worst <= 1e-12 * top, '%s, image %d: maps differ by %g of %g', label, i, worst, top);
            worstE = max(cellfun(@(a, z) max(abs(a(:) - z(:))), r.energyMap(i, :), r0.energyMap(i, :)));
            assert(worstE <= 1e-12 * top ^ 2, '%s, image %d: energies differ by %g', label, i, worstE);
          end
        end
      end
    end
  end

  % The same bits for 1 and 8 threads, on every vector level, and for a
  % stack of 7 images or each image alone (module and sketchresponses).
  bank = banks{1};
  stack = rand(40, 36, 7);
  setenv('OMP_NUM_THREADS', '1');
  ref = cell(1, 4);
  [ref{:}] = sketchfilter(stack, bank.cosKernel, bank.sinKernel, true);
  respOne = sketchresponses(stack, bank);
  for simd = {'scalar', 'sse2', 'avx', ''}
    for threads = {'1', '8'}
      setenv('STROKEBOX_SIMD', simd{1});
      setenv('OMP_NUM_THREADS', threads{1});
      got = cell(1, 4);
      [got{:}] = sketchfilter(stack, bank.cosKernel, bank.sinKernel, true);
      assert(isequal(got, ref), 'level "%s", %s threads: other bits', simd{1}, threads{1});
    end
  end
  unsetenv('STROKEBOX_SIMD');
  setenv('OMP_NUM_THREADS', '8');
  for i = 1:7
    one = cell(1, 4);
    [one{:}] = sketchfilter(stack(:, :, i), bank.cosKernel, bank.sinKernel, true);
    for q = 1:3
      assert(isequal(one{q}, ref{q}(:, :, i, :)), 'image %d alone: output %d differs', i, q);
    end
    assert(isequal(one{4}, ref{4}(i)), 'image %d alone: total', i);
    r = sketchresponses(stack(:, :, i), bank);
    assert(isequal(r.cosMap, respOne.cosMap(i, :)) && isequal(r.energyMap, respOne.energyMap(i, :)) ...
           && isequal(r.scale, respOne.scale(i)), 'sketchresponses, image %d alone', i);
  end
  r = sketchresponses(stack, bank);
  assert(isequal(r.cosMap, respOne.cosMap) && isequal(r.sinMap, respOne.sinMap), ...
         'sketchresponses: other bits on 8 threads');

  % The caller's arrays are only read (copies with storage of their own).
  kc = bank.cosKernel;
  kcCopy = cellfun(@(x) x + 0, kc, 'UniformOutput', false);
  stackCopy = stack + 0;
  sketchfilter(stack, kc, bank.sinKernel, true);
  assert(isequal(stack, stackCopy) && isequal(kc, kcCopy), 'the call changed its inputs');

  % Bad calls: {arguments, outputs, identifier}
  k3 = {ones(3)};
  bad = {
    {ones(4), k3}, 1, 'sketchfilter:badArgumentCount'
    {ones(4), k3, k3, true, 1, 1}, 1, 'sketchfilter:badArgumentCount'
    {ones(4), k3, k3, true, 2}, 1, 'sketchfilter:badArgument'
    {ones(4), k3, k3, true, true}, 3, 'sketchfilter:badArgumentCount'
    {ones(4), k3, k3}, 5, 'sketchfilter:badArgumentCount'
    {single(ones(4)), k3, k3}, 1, 'sketchfilter:badArgument'
    {ones(4) * 1i, k3, k3}, 1, 'sketchfilter:badArgument'
    {ones(4, 4, 2, 2), k3, k3}, 1, 'sketchfilter:badArgument'
    {zeros(4, 0), k3, k3}, 1, 'sketchfilter:badArgument'
    {[1 NaN; 0 0], k3, k3}, 1, 'sketchfilter:badArgument'
    {uint8(ones(4)), k3, k3}, 1, 'sketchfilter:badArgument'
    {ones(4), ones(3), k3}, 1, 'sketchfilter:badArgument'
    {ones(4), {}, {}}, 1, 'sketchfilter:badArgument'
    {ones(4), {ones(4)}, {ones(4)}}, 1, 'sketchfilter:badArgument'
    {ones(4), {ones(3, 5)}, {ones(3, 5)}}, 1, 'sketchfilter:badArgument'
    {ones(4), {[1 Inf 1; 1 1 1; 1 1 1]}, k3}, 1, 'sketchfilter:badArgument'
    {ones(4), k3, {ones(3), ones(3)}}, 1, 'sketchfilter:badArgument'
    {ones(4), k3, {ones(5)}}, 1, 'sketchfilter:badArgument'
    {ones(4), k3, k3, 2}, 1, 'sketchfilter:badArgument'
    {ones(4), k3, k3, 'yes'}, 1, 'sketchfilter:badArgument'
  };
  for k = 1:size(bad, 1)
    out = cell(1, bad{k, 2});
    try
      [out{:}] = sketchfilter(bad{k, 1}{:});
      error('test_sketchfilter:noError', 'bad call %d raised no error', k);
    catch err
      assert(strcmp(err.identifier, bad{k, 3}), 'bad call %d: %s (%s)', k, err.identifier, err.message);
    end
  end
end

function [c, s] = literal(img, kc, ks)
  [sx, sy] = size(img);
  h = (size(kc, 1) - 1) / 2;
  c = zeros(sx, sy);
  s = zeros(sx, sy);
  for x = 1:sx
    for y = 1:sy
      a = 0;
      b = 0;
      for dy = -h:h
        for dx = -h:h
          if x + dx >= 1 && x + dx <= sx && y + dy >= 1 && y + dy <= sy
            a = a + kc(dx + h + 1, dy + h + 1) * img(x + dx, y + dy);
            b = b + ks(dx + h + 1, dy + h + 1) * img(x + dx, y + dy);
          end
        end
      end
      c(x, y) = a;
      s(x, y) = b;
    end
  end
end
