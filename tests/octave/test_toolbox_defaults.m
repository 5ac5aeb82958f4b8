function test_toolbox_defaults()
% TEST_TOOLBOX_DEFAULTS  sketchlearn as a new user meets it: sizes chosen for
% small images, why learning stopped, warnings, progress, threads, memory.
  choosesSizes();
  keepsTheDefaults();
  saysWhatItConverted();
  saysWhyItStopped();
  warnsWithAdvice();
  showsProgress();
  setsThreads();
  refusesWhatCannotFit();
end

function imgs = blobs(sx, sy, n)
% A soft blob and two bars, moved by a pixel between images: something to
% learn, quickly, at any size.
  imgs = cell(1, n);
  for k = 1:n
    [Y, X] = meshgrid(1:sy, 1:sx);
    im = exp(-((X - sx / 2 - mod(k, 2)) .^ 2 + (Y - sy / 2) .^ 2) / (sx * sy / 20));
    im(round(sx / 3), round(sy / 4):round(3 * sy / 4)) = 1;
    im(round(2 * sx / 3) + mod(k, 2), round(sy / 3):round(2 * sy / 3)) = 1;
    imgs{k} = im;
  end
end

function choosesSizes()
  % {image size, half sizes, locShift, a note is printed}
  cases = {
    [25 25], [3 4], 2, true
    [28 28], [4 5], 2, true
    [30 44], [4 5], 2, true
    [12 12], [1 2], 1, true
    [39 50], [4 6], 3, true
    [40 40], [5 7], 3, false
    [64 48], [5 7], 3, false
  };
  for k = 1:size(cases, 1)
    [sz, hs, L, noted] = cases{k, :};
    imgs = blobs(sz(1), sz(2), 2);
    text = evalc('t = sketchlearn(imgs, ''numElements'', 1, ''nOrient'', 4);');
    assert(isequal(t.options.halfSizes, hs) && t.options.locShift == L, ...
           'case %d: half sizes %s, locShift %d', k, mat2str(t.options.halfSizes), t.options.locShift);
    assert(isequal(unique(t.bank.halfSize), hs), 'case %d: the bank''s half sizes', k);
    said = ~isempty(strfind(text, 'chosen to suit them'));
    assert(said == noted, 'case %d: note %d, printed "%s"', k, noted, text);
    if noted
      assert(~isempty(strfind(text, mat2str(hs))), 'case %d: the note does not say %s', k, mat2str(hs));
    end
    % The choice is a plain option: given back, it gives the same template.
    again = sketchlearn(imgs, 'numElements', 1, 'nOrient', 4, 'halfSizes', hs, 'locShift', L, ...
                        'verbose', false);
    assert(isequal(rmfield(again, {'timing', 'options'}), rmfield(t, {'timing', 'options'})), ...
           'case %d: the chosen options give another template', k);
  end
  % Any size option given: no choice is made (here: the defaults [5 7] and 3).
  imgs = blobs(25, 25, 2);
  for given = {{'locShift', 3}, {'halfSizes', [5 7]}, {'bank', sketchbank('nOrient', 4)}}
    old = warning('off', 'sketchlearn:smallArea');
    restore = onCleanup(@() warning(old));
    t = sketchlearn(imgs, 'numElements', 1, 'nOrient', 4, 'verbose', false, given{1}{:});
    clear restore;
    assert(isequal(unique(t.bank.halfSize), [5 7]), '%s: the defaults were not kept', given{1}{1});
  end
  % The small-image choice learns a real template from 25x25 images.
  t = sketchlearn(blobs(25, 25, 8), 'verbose', false);
  assert(t.count >= 5, 'only %d elements with the sizes chosen for 25x25', t.count);
end

function keepsTheDefaults()
% The documented defaults reach the template: its options hold them, and
% giving them all learns the same template. On these images orientShift 0
% learns another one.
  imgs = blobs(40, 40, 3);
  t = sketchlearn(imgs, 'verbose', false);
  % {option, documented default}
  cases = {
    'nOrient',      16
    'halfSizes',    [5 7]
    'isoHalfSizes', []
    'shift',        'across'
    'locShift',     3
    'orientShift',  1
    'numElements',  40
    'threshold',    2
    'normalize',    true
    'method',       'auto'
    'returnMaps',   false
  };
  for k = 1:size(cases, 1)
    assert(isequal(t.options.(cases{k, 1}), cases{k, 2}), 'default %s is %s', cases{k, 1}, ...
           num2str(t.options.(cases{k, 1})));
  end
  given = cases';
  again = sketchlearn(imgs, 'verbose', false, given{:});
  assert(isequal(rmfield(again, 'timing'), rmfield(t, 'timing')), 'the defaults given learn another template');
  rigid = sketchlearn(imgs, 'verbose', false, 'orientShift', 0);
  assert(~isequal(rigid.response, t.response), 'orientShift 0 learns the same template');
end

function saysWhatItConverted()
  g = blobs(40, 40, 3);
  rgb = uint8(round(255 * cat(3, g{1}, g{2}, g{3})));
  % {images, words the note must hold}
  cases = {
    rgb, {'1 RGB image', 'BT.601', 'uint8 values scaled to [0, 1]', 'num2cell(IMAGES, [1 2])'}
    {rgb, rgb}, {'2 RGB image', 'uint8'}
    cat(3, g{:}), {'3 grey images', '{rgb}'}
    uint16(65535 * g{1}), {'uint16 values scaled'}
  };
  for k = 1:size(cases, 1)
    text = evalc('sketchlearn(cases{k, 1}, ''numElements'', 1);');
    for w = cases{k, 2}
      assert(~isempty(strfind(text, w{1})), 'case %d: the note lacks "%s": %s', k, w{1}, text);
    end
    quiet = evalc('sketchlearn(cases{k, 1}, ''numElements'', 1, ''verbose'', false);');
    assert(isempty(quiet), 'case %d: verbose false printed %s', k, quiet);
  end
end

function saysWhyItStopped()
  imgs = blobs(32, 32, 4);
  bank = sketchbank('nOrient', 4, 'halfSizes', 3);
  resp = sketchresponses(imgs, bank);
  blank = resp;
  blank.energyMap = cellfun(@(m) nan(size(m)), resp.energyMap, 'UniformOutput', false);
  quietly = {'bank', bank, 'verbose', false};
  % {options, stopReason, count test}
  cases = {
    {'numElements', 3}, 'numElements', @(n) n == 3
    {'threshold', 1e9}, 'threshold', @(n) n == 0
    {'threshold', 20, 'numElements', 40}, 'threshold', @(n) n > 0 && n < 40
    {'responses', blank}, 'noCandidate', @(n) n == 0
  };
  old = warning('off', 'sketchlearn:fewElements');
  restore = onCleanup(@() warning(old));
  for k = 1:size(cases, 1)
    t = sketchlearn(imgs, quietly{:}, cases{k, 1}{:});
    assert(strcmp(t.stopReason, cases{k, 2}) && cases{k, 3}(t.count), ...
           'case %d: %s after %d elements', k, t.stopReason, t.count);
    if strcmp(t.stopReason, 'threshold') && t.count > 0
      assert(t.response(end) > 20, 'case %d: last response %g', k, t.response(end));
    end
  end
end

function warnsWithAdvice()
  imgs = blobs(25, 25, 3);
  % {options, warning id, words the message must hold}
  cases = {
    {'halfSizes', [5 7], 'numElements', 1}, 'sketchlearn:smallArea', {'central 5x5', '''halfSizes'''}
    {'threshold', 1e9}, 'sketchlearn:fewElements', {'0 element', 'lower ''threshold'''}
    {'halfSizes', 7, 'threshold', 1e9}, 'sketchlearn:fewElements', {'smaller ''halfSizes'''}
  };
  for k = 1:size(cases, 1)
    lastwarn('');
    evalc('sketchlearn(imgs, ''verbose'', false, cases{k, 1}{:});');
    [msg, id] = lastwarn();
    assert(strcmp(id, cases{k, 2}), 'case %d: warning "%s" (%s)', k, id, msg);
    for w = cases{k, 3}
      assert(~isempty(strfind(msg, w{1})), 'case %d: "%s" lacks "%s"', k, msg, w{1});
    end
  end
  % Enough elements, room enough: no warning.
  lastwarn('');
  sketchlearn(blobs(40, 40, 3), 'numElements', 2, 'verbose', false);
  assert(isempty(lastwarn()), 'warning on a plain call: %s', lastwarn());
end

function showsProgress()
  imgs = blobs(40, 40, 3);
  bank = sketchbank('nOrient', 4, 'halfSizes', 3);
  % {verbose, printed lines that must be there, text that must not}
  cases = {
    false, {}, {'sketchlearn', 'No. '}
    'auto', {}, {'sketchlearn', 'No. '}
    true, {'sketchlearn: filtering 3 images', 'No. 1:', 'No. 3:', 'elements selected'}, {}
  };
  for k = 1:size(cases, 1)
    text = evalc('t = sketchlearn(imgs, ''bank'', bank, ''numElements'', 3, ''verbose'', cases{k, 1});');
    for w = cases{k, 2}
      assert(~isempty(strfind(text, w{1})), 'case %d: "%s" not printed', k, w{1});
    end
    for w = cases{k, 3}
      assert(isempty(strfind(text, w{1})), 'case %d: "%s" printed', k, w{1});
    end
    assert(numel(strfind(t.log, 'No. ')) == 3 && numel(t.response) == 3 && all(isfinite(t.response)), ...
           'case %d: the log', k);
  end
  % Live printing keeps a diary of the call; a diary of the user's own is
  % left alone.
  file = [tempname() '.txt'];
  diary(file);
  text = evalc('t = sketchlearn(imgs, ''bank'', bank, ''numElements'', 2, ''verbose'', true);');
  on = diary();
  diary('off');
  delete(file);
  assert(on, 'the user''s diary was turned off');
  assert(numel(strfind(t.log, 'No. ')) == 2 && ~isempty(strfind(text, 'No. 2:')));
  expect_error(@() sketchlearn(imgs, 'verbose', 'loud'), 'sketchlearn:badArgument', 'verbose');
end

function setsThreads()
  imgs = blobs(32, 32, 2);
  back = keep_env('OMP_NUM_THREADS'); %#ok<NASGU>
  % {value before, 'threads' option}: the variable is as before afterwards.
  cases = {'7', 2; '', 3; '1', []};
  for k = 1:size(cases, 1)
    setenv('OMP_NUM_THREADS', cases{k, 1});
    a = sketchlearn(imgs, 'numElements', 2, 'threads', cases{k, 2}, 'verbose', false);
    assert(strcmp(getenv('OMP_NUM_THREADS'), cases{k, 1}), 'case %d: OMP_NUM_THREADS is "%s"', ...
           k, getenv('OMP_NUM_THREADS'));
    b = sketchlearn(imgs, 'numElements', 2, 'verbose', false);
    assert(isequal([a.filter a.x a.y], [b.filter b.x b.y]), 'case %d: threads changed the result', k);
  end
  setenv('OMP_NUM_THREADS', '7');
  for bad = {0, 1.5, 'two'}
    expect_error(@() sketchlearn(imgs, 'threads', bad{1}), 'sketchlearn:badArgument', 'threads');
    assert(strcmp(getenv('OMP_NUM_THREADS'), '7'), 'a refused call changed OMP_NUM_THREADS');
  end
end

function refusesWhatCannotFit()
  imgs = blobs(40, 40, 3);
  try
    sketchlearn(imgs, 'maxMemory', 1e6);
    error('test_toolbox_defaults:noError', 'a call over maxMemory ran');
  catch err
    assert(strcmp(err.identifier, 'sketchlearn:outOfMemory'), '%s: %s', err.identifier, err.message);
    for w = {'needs about', 'response maps', 'fewer images', '''nOrient'''}
      assert(~isempty(strfind(err.message, w{1})), 'the message lacks "%s": %s', w{1}, err.message);
    end
    % 24 bytes per pixel, image and filter: 3 x 32 x 1600 of them.
    maps = regexp(err.message, 'response maps (\d+) MB', 'tokens', 'once');
    assert(~isempty(maps) && str2double(maps{1}) == ceil(24 * 3 * 32 * 1600 / 2 ^ 20), ...
           'the response maps are not 24 bytes per pixel, image and filter: %s', err.message);
  end
  % A limit a byte short of what the maps alone take is refused (12 x 16 x
  % 1600 here: enough images that the maps outweigh the pair kernels).
  many = blobs(40, 40, 12);
  expect_error(@() sketchlearn(many, 'nOrient', 16, 'halfSizes', 2, 'locShift', 1, ...
                               'maxMemory', 24 * 12 * 16 * 1600 - 1), ...
               'sketchlearn:outOfMemory', 'just below the maps');
  % The estimate is of the right size: maps of 3 images x 32 filters x 1600
  % pixels are 3.7 MB, the pair kernels of 32 x 32 filters 20 MB; a limit of
  % 40 MB lets the call run.
  t = sketchlearn(imgs, 'maxMemory', 40e6, 'numElements', 1, 'verbose', false);
  assert(t.count == 1);
  expect_error(@() sketchlearn(imgs, 'maxMemory', -1), 'sketchlearn:badArgument', 'maxMemory');
end
