function test_toolbox_options()
% TEST_TOOLBOX_OPTIONS  Bad option values get one wording in every toolbox function.
%   Each row of the table gives an option a value of the wrong kind (a
%   count, a positive number, a flag, a text choice) and the exact message
%   the call must raise with the id FUNCTION:badArgument, before anything
%   is computed or written. Then what the kinds accept: texts in any case,
%   0 and 1 for flags, and Inf for sketchdetect's 'maxDetections'.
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
end
