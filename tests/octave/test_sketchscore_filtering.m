function test_sketchscore_filtering()
% TEST_SKETCHSCORE_FILTERING  The scorer filtering its images itself.
%   SKETCHSCORE({stack, cosKernels, sinKernels, normalize}, ...) gives,
%   bit for bit, the results of scoring SKETCHFILTER's energies of the
%   stack: raw and normalised, one image (the threads share its map) and
%   several, on 1 and 4 threads; the divisors it normalised by, and a part
%   of an image filtered with them scored as the whole image; a bad request
%   is refused with an id and a message naming the element at fault.
  if exist('sketchscore', 'file') ~= 3 || exist('sketchfilter', 'file') ~= 3
    error('test_sketchscore_filtering:noModule', 'the compiled modules are not on the path');
  end
  restore = keep_env('OMP_NUM_THREADS'); %#ok<NASGU>
  bank = sketchbank('nOrient', 4, 'halfSizes', [1 3]);
  rand('state', 5); %#ok<RAND>
  % [filter dx dy template]: elements near and off the borders, two templates.
  elements = [1 0 0 1; 6 -3 2 1; 3 4 -5 1; 8 9 1 1; 2 0 0 2; 5 -2 -2 2];
  weights = [1; 0.5; 2; 1; 1.5; 1];
  offsets = [0; 0.25; 0; 1; 0; 0.5];
  placements = [5 6; 1 1; 17 13; 9 2];
  for normalize = [false true]
    for nImage = [1 3]
      stack = rand(17, 13, nImage);
      stack(:, :, end) = stack(:, :, end) .* (rand(17, 13) > 0.3);
      for threads = [1 4]
        setenv('OMP_NUM_THREADS', sprintf('%d', threads));
        label = sprintf('normalize %d, %d image(s), %d thread(s)', normalize, nImage, threads);
        energy = sketchfilter(stack, bank.cosKernel, bank.sinKernel, normalize, true);
        want = cell(1, 6);
        got = cell(1, 6);
        [want{:}] = sketchscore(energy, 4, 0, 1, 1, elements, weights, offsets, [1 2], ...
                                placements, true, 2);
        request = {stack, bank.cosKernel, bank.sinKernel, normalize};
        [got{:}] = sketchscore(request, 4, 0, 1, 1, elements, weights, offsets, [1 2], ...
                               placements, true, 2);
        for o = 1:6
          assert(isequal(size(got{o}), size(want{o})) && ...
                 isequal(num2hex(got{o}(:)), num2hex(want{o}(:))), '%s: output %d differs', label, o);
        end
      end
    end
  end

  % The divisors the call normalised by, and a part of an image filtered
  % with them: the placements whose reads stay inside the part (and at
  % least a kernel's half size from its cut edges) get the whole image's
  % values, records and scores.
  setenv('OMP_NUM_THREADS', '3');
  whole = rand(40, 31);
  [~, total] = sketchfilter(whole, bank.cosKernel, bank.sinKernel, true, true);
  out = cell(1, 7);
  P = [20 15; 22 18; 20 3];
  [out{:}] = sketchscore({whole, bank.cosKernel, bank.sinKernel, true}, 4, 0, 1, 1, elements, ...
                         weights, offsets, [1 2], P, false, 2);
  d = sqrt(total / (40 * 31 * bank.nFilter));
  assert(isequal(num2hex(out{7}), num2hex(d)), 'the divisor is not the normalisation''s');
  xs = 2:36;
  ys = 1:28;                              % a part touching the image's first column
  part = cell(1, 7);
  Q = [P(:, 1) - xs(1) + 1, P(:, 2) - ys(1) + 1];
  [part{:}] = sketchscore({whole(xs, ys), bank.cosKernel, bank.sinKernel, true, d}, 4, 0, 1, ...
                          1, elements, weights, offsets, [1 2], Q, false, 2);
  assert(isequal(part{7}, d), 'given divisors come back');
  for o = [2 6]
    assert(isequal(num2hex(part{o}(:)), num2hex(out{o}(:))), 'a part''s output %d differs', o);
  end
  assert(isequal(part{4} + xs(1) - 1, out{4}) && isequal(part{5} + ys(1) - 1, out{5}), ...
         'a part''s records are not the image''s');
  assert(isequal(num2hex(part{3}(:)), num2hex(out{3}(:))), 'a part''s scores differ');
  plain = cell(1, 7);
  [plain{:}] = sketchscore(sketchfilter(whole, bank.cosKernel, bank.sinKernel, true, true), 4, 0, ...
                           1, 1, elements, weights, offsets, [1 2], P, false, 2);
  assert(isempty(plain{7}), 'given maps have no divisors');

  good = {rand(9, 8), bank.cosKernel, bank.sinKernel, true};
  nan = good;
  nan{1}(3) = NaN;
  fewer = good;
  fewer{3} = bank.sinKernel(1:end - 1);
  flag = good;
  flag{4} = 2;
  image4 = good;
  image4{1} = rand(3, 3, 2, 2);
  raw = good;
  raw{4} = false;
  raw{5} = 2;
  zero = good;
  zero{5} = 0;
  two = good;
  two{5} = [1 2];
  % {request, words in the message}
  rows = {nan, 'element 1 (stack) element 3 is not finite'; ...
          fewer, 'element 3 (sinKernels) has 7 kernels, but argument 1 (energyMap) element 2 (cosKernels) has 8'; ...
          flag, 'element 4 (normalize) must be true or false'; ...
          image4, 'element 1 (stack) must be a non-empty sx-by-sy-by-n'; ...
          raw, 'element 5 (divisors) are given, so argument 1 (energyMap) element 4 (normalize) must be true'; ...
          zero, 'element 5 (divisors) element 1 must be positive and finite'; ...
          two, 'element 5 (divisors) must be a real double vector of one divisor per image (1)'};
  for r = 1:size(rows, 1)
    try
      sketchscore(rows{r, 1}, 4, 0, 1, 1, elements, weights, offsets, [1 2], placements, true, 2);
      error('test_sketchscore_filtering:notRefused', 'row %d was not refused', r);
    catch err
      assert(strcmp(err.identifier, 'sketchscore:badArgument'), 'row %d: id %s', r, err.identifier);
      assert(~isempty(strfind(err.message, rows{r, 2})), 'row %d: message "%s"', r, err.message);
    end
  end
end
