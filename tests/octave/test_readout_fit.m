function test_readout_fit()
% TEST_READOUT_FIT  sketchtrain's read-out: the fit is a stationary point of
% the penalised loss, the cross-validation's folds follow the documented
% rule and see the images alone, ties between penalties go to the stronger
% one, and the noisy training copies are fixed and used.
  [imgs, labels] = bars(5, 3, 0.3, 3:14, false);
  % Without moved copies: the fit's inputs are then SKETCHCLASSIFY's of IMGS.
  options = {'nOrient', 4, 'halfSizes', 2, 'numElements', 5, 'locShift', 1, 'augment', 0};
  model = sketchtrain(imgs, labels, options{:}, 'lambda', [0.3 1], 'folds', 3);
  fitIsStationary(model, imgs, labels);
  foldsFollowTheRule(model, labels);
  tiesGoToTheStrongerPenalty(imgs, labels, options);
  foldsSeeTheImagesAlone(options);
  noisyCopiesAreFixed(imgs, labels, options);
  noisyItemsKeepTheirClass();
end

function [imgs, labels] = bars(n, seed, background, span, jitter)
% Three classes (upright, level, cross) of 16x16 bars over rows SPAN (moved
% a pixel either way along the bar too when JITTER), moved a pixel across,
% on noise of amplitude BACKGROUND.
  rand('twister', seed);
  labels = repmat(1:3, 1, n)';
  imgs = zeros(16, 16, numel(labels));
  for k = 1:numel(labels)
    im = background * rand(16);
    c = 8 + floor(3 * rand) - 1;
    rows = span;
    if jitter
      rows = span + floor(3 * rand) - 1;
    end
    if labels(k) ~= 2
      im(rows, c) = 1;
    end
    if labels(k) ~= 1
      im(c, rows) = 1;
    end
    imgs(:, :, k) = im;
  end
end

function fitIsStationary(model, imgs, labels)
% At the fitted weights the gradient of the mean cross-entropy plus
% lambda/2 * |W|^2 vanishes: Z'(P - Y)/N + lambda * W = 0 and sum(P - Y) = 0.
  r = model.readout;
  [~, p, ~, x] = sketchclassify(model, imgs);
  N = size(x, 1);
  z = bsxfun(@rdivide, bsxfun(@minus, x, r.offset), r.scale);
  Y = full(sparse(1:N, labels(:)', 1, N, 3));
  G = (p - Y) / N;
  gW = z' * G + r.lambda * r.weights;
  scale = norm(r.lambda * r.weights(:));
  assert(scale > 1e-3, 'the fixture gives no weights to test');
  assert(norm(gW(:)) < 1e-2 * scale, 'the weights'' gradient is %g, against %g for the penalty', ...
         norm(gW(:)), scale);
  assert(norm(sum(G, 1)) < 1e-2 * scale, 'the biases'' gradient is %g', norm(sum(G, 1)));
end

function foldsFollowTheRule(model, labels)
  fold = model.readout.cvFold;
  want = zeros(numel(labels), 1);
  for k = 1:3
    in = find(labels == k);
    want(in) = mod(0:numel(in) - 1, 3) + 1;
  end
  assert(isequal(fold(:), want), 'folds %s, want %s', mat2str(fold(:)'), mat2str(want'));
end

function foldsSeeTheImagesAlone(options)
% With moved copies the folds' fits learn from and score the images alone:
% the cross-validated accuracies are those without copies, bit for bit,
% while the final fit, on the copies too, differs.
  [imgs, labels] = bars(6, 4, 0.9, 7:9, true);   % short bars on strong noise: folds err
  plain = sketchtrain(imgs, labels, options{:}, 'lambda', [0.001 0.3 30], 'folds', 3);
  copies = sketchtrain(imgs, labels, options{1:end - 2}, 'augment', 1, 'lambda', [0.001 0.3 30], ...
                       'folds', 3);
  assert(numel(unique(plain.readout.cvAccuracy)) > 1, 'the fixture ties every penalty: %s', ...
         mat2str(plain.readout.cvAccuracy));
  assert(isequal(copies.readout.cvAccuracy, plain.readout.cvAccuracy) && ...
         copies.readout.lambda == plain.readout.lambda && ...
         isequal(copies.readout.cvFold, plain.readout.cvFold), ...
         'the folds saw the copies: %s against %s', mat2str(copies.readout.cvAccuracy), ...
         mat2str(plain.readout.cvAccuracy));
  assert(~isequal(copies.readout.weights, plain.readout.weights), 'the final fit ignored the copies');
end

function tiesGoToTheStrongerPenalty(imgs, labels, options)
% Long bars: every penalty classifies every held-out image; the chosen one
% is the strongest, whatever order the candidates are given in.
  for order = {[0.01 0.1 1], [1 0.01 0.1], [0.01 1 0.1]}
    m = sketchtrain(imgs, labels, options{:}, 'lambda', order{1}, 'folds', 3);
    assert(all(m.readout.cvAccuracy == 1), 'the fixture is not separable: %s', mat2str(m.readout.cvAccuracy));
    assert(m.readout.lambda == 1 && isequal(m.readout.lambdas, [1 0.1 0.01]), ...
           'lambda %g of %s', m.readout.lambda, mat2str(m.readout.lambdas));
  end
end

function noisyCopiesAreFixed(imgs, labels, options)
% The noise of the copies moved along the axes is a fixed field: the model
% is the same whatever the states of rand and randn, which training leaves
% as they were. The copies change the fit (against 'noise' 0, and against
% another sigma); without moved copies 'noise' changes nothing.
  moved = [options(1:end - 2), {'augment', 1, 'lambda', 0.3, 'folds', 1}];
  models = cell(1, 2);
  for k = 1:2
    rand('twister', k);
    randn('state', k);
    states = {rand('twister'), randn('state')};
    models{k} = sketchtrain(imgs, labels, moved{:});
    assert(isequal(states, {rand('twister'), randn('state')}), 'training changed the random states');
  end
  assert(models{1}.readout.noise == 0.1, 'the default noise is %g', models{1}.readout.noise);
  assert(isequaln(models{1}.readout, models{2}.readout), 'the read-out depends on the random states');
  for sigma = [0 0.3]
    other = sketchtrain(imgs, labels, moved{:}, 'noise', sigma);
    assert(~isequal(other.readout.weights, models{1}.readout.weights), ...
           'noise %g gives the weights of noise 0.1', sigma);
  end
  centred = [options, {'lambda', 0.3, 'folds', 1}];
  a = sketchtrain(imgs, labels, centred{:}, 'noise', 0);
  b = sketchtrain(imgs, labels, centred{:}, 'noise', 0.3);
  assert(isequal(a.readout.weights, b.readout.weights), '''noise'' changed a fit without moved copies');
end

function noisyItemsKeepTheirClass()
% Bars (upright, level, cross) on a faint background, tested under strong
% noise (sigma 0.4, clipped to [0, 1]): the read-out fitted on copies of
% that noise keeps nearly every noisy item, the one without loses a fifth;
% both keep every clean item.
  [train, trainLabels] = bars(8, 1, 0.05, 4:12, true);   % bars of 9 pixels on weak noise
  [test, truth] = bars(30, 2, 0.05, 4:12, true);
  randn('state', 3);
  noisy = min(max(test + 0.4 * randn(size(test)), 0), 1);
  options = {'nOrient', 4, 'halfSizes', [1 2], 'numElements', 6, 'locShift', 1, 'augment', 1, ...
             'folds', 1};
  accuracy = zeros(2, 2);
  sigmas = [0 0.4];
  for k = 1:2
    m = sketchtrain(train, trainLabels, options{:}, 'noise', sigmas(k));
    accuracy(k, :) = [mean(sketchclassify(m, test) == truth), mean(sketchclassify(m, noisy) == truth)];
  end
  assert(all(accuracy(:, 1) == 1), 'clean items: %s', mat2str(accuracy(:, 1)', 3));
  assert(accuracy(1, 2) < 0.9, 'the fixture''s noise costs nothing without noisy copies: %.3f', ...
         accuracy(1, 2));
  assert(accuracy(2, 2) >= 0.95, 'noisy items with noisy copies: %.3f (%.3f without)', ...
         accuracy(2, 2), accuracy(1, 2));
end

