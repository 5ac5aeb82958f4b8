function test_toolbox_checks()
% TEST_TOOLBOX_CHECKS  Bad options and templates get one wording in every toolbox function.
%   Each row of the first table gives an option a value of the wrong kind
%   (a count, a positive number, a flag, a text choice) and the exact
%   message the call must raise with the id FUNCTION:badArgument, before
%   anything is computed or written. Then what the kinds accept: texts in
%   any case, 0 and 1 for flags, and Inf for sketchdetect's
%   'maxDetections'. Last, sketchrender(TEMPLATE) refuses a template it
%   cannot draw as the scoring functions refuse one they cannot score, and
%   draws one without the scorer's options or with positions scaled back
%   from a pyramid level.
  bank = sketchbank('nOrient', 4, 'halfSizes', 2);
  t = struct('filter', [1; 3], 'x', [5; 6], 'y', [5; 5], 'imageSize', [10 10], 'bank', bank, ...
             'options', struct('locShift', 0, 'orientShift', 0));
  none = struct('box', {}, 'elements', {});
  folder = tempname();
  cases = {
    @() sketchbank('nOrient', 0), 'sketchbank: ''nOrient'' must be a whole number >= 1'
    @() sketchbank('wavelength', -1), 'sketchbank: ''wavelength'' must be a positive number'
    @() sketchbank('sketchWidth', Inf), 'sketchbank: ''sketchWidth'' must be a positive number'
    @() sketchbank('shift', 'up'), 'sketchbank: ''shift'' must be ''along'' or ''across'''
    @() sketchrender([1 5 5], bank, [20 20], 'zoom', 1.5), 'sketchrender: ''zoom'' must be a whole number >= 1'
    @() sketchmontage({ones(2)}, 1, 'zoom', 0), 'sketchmontage: ''zoom'' must be a whole number >= 1'
    @() sketchdrawdetections(zeros(5), none, 'zoom', Inf), ...
        'sketchdrawdetections: ''zoom'' must be a whole number >= 1'
    @() sketchresponses(zeros(8), bank, 'normalize', 2), 'sketchresponses: ''normalize'' must be true or false'
    @() sketchresponses(zeros(8), bank, 'method', 'fftw'), ...
        'sketchresponses: ''method'' must be ''auto'', ''fft'' or ''conv2'''
    @() sketchscoremap(t, zeros(10), 'map', 2), 'sketchscoremap: ''map'' must be true or false'
    @() sketchscoremap(t, zeros(10), 'level', 0), 'sketchscoremap: ''level'' must be a positive number'
    @() sketchscoremap(t, zeros(10), 'transform', 'log'), ...
        'sketchscoremap: ''transform'' must be ''plain'' or ''saturate'''
    @() sketchscoremap(t, zeros(10), 'threads', 0.5), 'sketchscoremap: ''threads'' must be a whole number >= 1'
    @() sketchdetect(t, zeros(20), 'maxDetections', -1), ...
        'sketchdetect: ''maxDetections'' must be a whole number >= 0'
    @() sketchdetect(t, zeros(20), 'maxDetections', NaN), ...
        'sketchdetect: ''maxDetections'' must be a whole number >= 0'
    @() sketchdetect(t, zeros(20), 'levelNorm', 'max'), ...
        'sketchdetect: ''levelNorm'' must be ''zscore'' or ''none'''
    @() sketchscoreweights(t, zeros(10, 10, 2), 'floor', 0), ...
        'sketchscoreweights: ''floor'' must be a positive number'
    @() sketchbatch(struct(), folder, 'engine', 'grid'), ...
        'sketchbatch: ''engine'' must be one of serial, parallel, slurm'
    @() sketchbatch(struct(), folder, 'engine', 'Serial'), ...
        'sketchbatch: ''engine'' must be one of serial, parallel, slurm'
    @() sketchbatch(struct(), folder, 'workers', 0), 'sketchbatch: ''workers'' must be a whole number >= 1'
    @() sketchbatch(struct(), folder, 'wait', 'yes'), 'sketchbatch: ''wait'' must be true or false'
    @() sketchclassifydemo(folder, 'perClass', 1), ...
        'sketchclassifydemo: ''perClass'' must be a whole number >= 2'
    @() strokedemo(folder, 'upsample', 0), 'strokedemo: ''upsample'' must be a whole number >= 1'
  };
  for k = 1:size(cases, 1)
    [fn, want] = cases{k, :};
    caller = strtok(want, ':');
    got = '';
    try
      fn();
    catch err
      got = err.message;
      assert(strcmp(err.identifier, [caller ':badArgument']), 'case %d: id %s (%s)', k, ...
             err.identifier, got);
    end
    assert(strcmp(got, want), 'case %d: message "%s", expected "%s"', k, got, want);
  end
  assert(exist(folder, 'file') == 0, 'a refused call created %s', folder);

  % What the kinds accept.
  a = sketchresponses(zeros(8), bank, 'normalize', 1, 'method', 'FFT');
  b = sketchresponses(zeros(8), bank, 'normalize', true, 'method', 'fft');
  assert(isequal(a, b), 'normalize 1 and method FFT differ from true and fft');
  image = zeros(20);
  image(8:13, 9) = 1;
  few = sketchdetect(t, image, 'scales', 1, 'maxDetections', 2, 'levelNorm', 'NONE');
  every = sketchdetect(t, image, 'scales', 1, 'maxDetections', Inf, 'levelNorm', 'none');
  assert(numel(few) == min(2, numel(every)) && numel(every) >= 1, ...
         'maxDetections Inf kept %d, 2 kept %d', numel(every), numel(few));
  assert(isequal([few.score], [every(1:numel(few)).score]), 'the first detections differ');

  % Templates: {change, message of sketchrender(TEMPLATE)}.
  drawn = rmfield(t, 'options');
  bad = {
    @(d) setfield(d, 'filter', [1; 9]), ...
        'TEMPLATE.filter(2) is 9; filters are whole numbers in 1..4 (its bank''s nFilter)'
    @(d) setfield(d, 'x', [5; NaN]), 'TEMPLATE.x(2) is NaN; element positions are finite numbers'
    @(d) setfield(d, 'y', 5), 'TEMPLATE.y has 1 entries and TEMPLATE.filter 2; both need one per element'
    @(d) setfield(d, 'imageSize', [10 0]), 'TEMPLATE.imageSize must be [sx sy], two whole numbers >= 1'
    @(d) setfield(d, 'bank', rmfield(bank, 'angle')), ...
        ['TEMPLATE must be a template from sketchlearn (a struct with fields filter, x, y, ' ...
         'imageSize and bank, its bank with nFilter, halfSize and angle)']
    @(d) setfield(d, 'bank', setfield(bank, 'halfSize', [2 2])), ...
        'TEMPLATE.bank.halfSize and angle must hold one number per filter (4)'
  };
  for k = 1:size(bad, 1)
    got = '';
    try
      sketchrender(bad{k, 1}(drawn));
    catch err
      got = err.message;
      assert(strcmp(err.identifier, 'sketchrender:badArgument'), 'template %d: id %s', k, err.identifier);
    end
    assert(strcmp(got, ['sketchrender: ' bad{k, 2}]), 'template %d: message "%s"', k, got);
  end
  % The scorer refuses the same fault in its own words, naming the same part.
  try
    sketchscoremap(setfield(t, 'filter', [1; 9]), zeros(10));
    error('test_toolbox_checks:noError', 'sketchscoremap took filter 9 of 4');
  catch err
    assert(strcmp(err.message, ['sketchscoremap: ' bad{1, 2}]), '%s', err.message);
  end
  el = [double(t.filter), t.x, t.y];
  assert(isequal(sketchrender(drawn, 'zoom', 2), sketchrender(el, bank, [10 10], 'zoom', 2)), ...
         'a template without options drawn otherwise than its elements');
  moved = setfield(drawn, 'x', t.x + 0.25);
  assert(isequal(sketchrender(moved), sketchrender(el + [0 0.25 0], bank, [10 10])), ...
         'fractional positions drawn otherwise than as elements');
end
