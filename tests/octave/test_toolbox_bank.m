function test_toolbox_bank()
% TEST_TOOLBOX_BANK  Filter bank: kernel properties, orientation, option errors.
  bank = sketchbank('nOrient', 8, 'halfSizes', [3 5], 'isoHalfSizes', [2 4]);
  assert(bank.nFilter == 2 * 8 + 2 && bank.nScale == 2 && bank.nIso == 2);
  assert(isequal(bank.halfSize, [3 * ones(1, 8), 5 * ones(1, 8), 2, 4]));
  assert(isequal(bank.orientation(1:16), [0:7, 0:7]) && all(isnan(bank.orientation(17:18))));
  assert(isequal(bank.scale, [ones(1, 8), 2 * ones(1, 8), 3, 3]));
  assert(isequal(bank.isIso, [false(1, 16), true, true]));
  for f = 1:bank.nFilter
    h = bank.halfSize(f);
    c = bank.cosKernel{f};
    s = bank.sinKernel{f};
    k = bank.sketchKernel{f};
    assert(isequal(size(c), [2 * h + 1, 2 * h + 1]) && isequal(size(s), size(c)) && ...
           isequal(size(k), size(c)), 'filter %d: kernel size', f);
    assert(abs(sum(c(:))) < 1e-12 && abs(sum(s(:))) < 1e-12, 'filter %d: not zero-mean', f);
    assert(abs(norm(c(:)) - 1) < 1e-12 && abs(norm(s(:)) - 1) < 1e-12, 'filter %d: norm', f);
    assert(abs(sum(c(:) .* s(:))) < 1e-12, 'filter %d: cosine and sine not orthogonal', f);
    assert(min(k(:)) >= 0 && max(k(:)) == 1, 'filter %d: sketch values', f);
    if ~bank.isIso(f)
      assert(max(max(abs(c - rot90(c, 2)))) < 1e-14, 'filter %d: cosine not even', f);
      assert(max(max(abs(s + rot90(s, 2)))) < 1e-14, 'filter %d: sine not odd', f);
      % The sketch bar runs along the filter's angle: its principal axis.
      assert(abs(axisAngle(k) - mod(bank.angle(f), pi)) < 0.05, 'filter %d: sketch direction', f);
    end
  end

  % A bar along angle o*pi/nOrient in (row, column) is answered best by
  % orientation o; the sideways bank turns every bar by pi/2.
  for shift = {'along', 'across'}
    b = sketchbank('nOrient', 8, 'halfSizes', 4, 'shift', shift{1});
    for o = 0:7
      img = zeros(41);
      img(21 + (-12:12), 21 + (-12:12)) = sketchstroke(12, b.angle(o + 1), 12, 1.5);
      r = sketchresponses(img, b, 'normalize', false);
      e = cellfun(@(m) m(21, 21), r.energyMap);
      [~, best] = max(e);
      assert(best == o + 1, '%s: bar of orientation %d answered by filter %d', shift{1}, o, best);
      want = o * pi / 8 + strcmp(shift{1}, 'across') * pi / 2;
      assert(abs(b.angle(o + 1) - want) < 1e-15 && abs(b.shiftAngle(o + 1) - o * pi / 8) < 1e-15);
    end
  end
  % Orientation 0 is level by default (a bar along the columns, shifted
  % sideways), upright with shift 'along' (a bar along the rows).
  b = sketchbank('nOrient', 4, 'halfSizes', 3);
  k = b.sketchKernel{1};
  assert(all(abs(k(4, :) - 1) < 1e-12) && nnz(abs(k) > 1e-12) == 7);
  b = sketchbank('nOrient', 4, 'halfSizes', 3, 'shift', 'along');
  k = b.sketchKernel{1};
  assert(isequal(k(:, 4), ones(7, 1)) && nnz(k) == 7);

  % The defaults, pinned: what a bank of no arguments records and is.
  b = sketchbank();
  want = struct('nOrient', 16, 'halfSizes', [5 7], 'isoHalfSizes', [], 'elongation', 1.6, ...
                'wavelength', 0.9, 'sketchWidth', 1, 'shift', 'across');
  assert(isequal(b.options, want), 'sketchbank defaults changed');
  assert(b.nFilter == 32 && b.nIso == 0 && isequal(b.halfSize, [5 * ones(1, 16), 7 * ones(1, 16)]));
  assert(abs(b.angle(1) - pi / 2) < 1e-15 && abs(b.shiftAngle(2) - pi / 16) < 1e-15);
  explicit = struct2cell(want);
  names = fieldnames(want);
  args = [names'; explicit'];
  assert(isequal(sketchbank(args{:}), b), 'the defaults given explicitly give another bank');

  % {options, identifier}
  cases = {
    {'nOrient', 0}, 'sketchbank:badArgument'
    {'nOrient', 2.5}, 'sketchbank:badArgument'
    {'halfSizes', [3 0]}, 'sketchbank:badArgument'
    {'halfSizes', 2.5}, 'sketchbank:badArgument'
    {'isoHalfSizes', -1}, 'sketchbank:badArgument'
    {'halfSizes', [], 'isoHalfSizes', []}, 'sketchbank:badArgument'
    {'elongation', 0}, 'sketchbank:badArgument'
    {'shift', 'diagonal'}, 'sketchbank:badArgument'
    {'nOrient'}, 'sketchbank:badArgument'
    {4, 8}, 'sketchbank:badArgument'
    {'orientations', 8}, 'sketchbank:unknownOption'
  };
  for k = 1:size(cases, 1)
    expect_error(@() sketchbank(cases{k, 1}{:}), cases{k, 2}, k);
  end
  % Names are matched without regard to case; a struct of options works too.
  b = sketchbank('NORIENT', 6, 'halfsizes', 2);
  assert(b.nFilter == 6);
  b = sketchbank(struct('nOrient', 3, 'halfSizes', [2 3]));
  assert(b.nFilter == 6);
  pairsAreTheLiteralSums(bank);
end

function a = axisAngle(k)
  [dy, dx] = meshgrid(1:size(k, 2), 1:size(k, 1));
  w = k(:) / sum(k(:));
  mx = sum(w .* dx(:));
  my = sum(w .* dy(:));
  C = [sum(w .* (dx(:) - mx) .^ 2), sum(w .* (dx(:) - mx) .* (dy(:) - my));
       sum(w .* (dx(:) - mx) .* (dy(:) - my)), sum(w .* (dy(:) - my) .^ 2)];
  [V, D] = eig(C);
  [~, j] = max(diag(D));
  a = mod(atan2(V(2, j), V(1, j)), pi);
  if a > pi - 0.05
    a = a - pi;
  end
end

function pairsAreTheLiteralSums(bank)
% The pair kernels, direct (the sketchfilter module) or by FFTs, against
% the defining sum corrXY{fs, f}(d) = sum over u of Yf(u) * Xfs(u + d); the
% direct ones with the module exactly in its order (dy outer, dx inner).
  pair = sketchcorr(bank);
  h = round(bank.halfSize);
  names = {'corrCC', 'corrCS', 'corrSC', 'corrSS'};
  for fs = [1 bank.nFilter]
    for f = [9 bank.nFilter - 1]
      a = h(f) + h(fs);
      X = {bank.cosKernel{fs}, bank.cosKernel{fs}, bank.sinKernel{fs}, bank.sinKernel{fs}};
      Y = {bank.cosKernel{f}, bank.sinKernel{f}, bank.cosKernel{f}, bank.sinKernel{f}};
      for j = 1:4
        pad = zeros(2 * a + 1 + 2 * h(f));
        pad(h(f) + a + 1 + (-h(fs):h(fs)), h(f) + a + 1 + (-h(fs):h(fs))) = X{j};
        want = zeros(2 * a + 1);
        for dx = -a:a
          for dy = -a:a
            acc = 0;
            for v = -h(f):h(f)
              for u = -h(f):h(f)
                acc = acc + Y{j}(u + h(f) + 1, v + h(f) + 1) * pad(h(f) + a + 1 + dx + u, h(f) + a + 1 + dy + v);
              end
            end
            want(dx + a + 1, dy + a + 1) = acc;
          end
        end
        got = pair.(names{j}){fs, f};
        if exist('sketchfilter', 'file') == 3
          assert(isequal(got, want), '%s{%d, %d} is not the sum in its order', names{j}, fs, f);
        else
          assert(max(abs(got(:) - want(:))) < 1e-14, '%s{%d, %d}', names{j}, fs, f);
        end
      end
    end
  end
end
