function [template, perImage] = sketchlearn(images, varargin)
% SKETCHLEARN  Learn a shared sketch template from a set of aligned images.
%   TEMPLATE = SKETCHLEARN(IMAGES) learns with the defaults below.
%   [TEMPLATE, PERIMAGE] = SKETCHLEARN(IMAGES, 'name', value, ...) filters the
%   images with a bank of cosine/sine filter pairs (SKETCHBANK), then runs the
%   strokelearn module's greedy pursuit: each step picks the filter and
%   position whose energy, maximised in every image over small shifts of
%   location (sideways to the filter's stroke) and orientation, is largest on
%   average, draws it into the sketches and explains it away from every image.
%   It stops after 'numElements' elements or when the best average response
%   no longer exceeds 'threshold' (TEMPLATE.stopReason says which). The
%   caller's arrays are only read.
%
%   Arguments:
%     IMAGES  a cell array of equally sized images, or an sx-by-sy-by-n
%             numeric array (one grey image per page). Items should be
%             aligned: their common parts at nearly the same positions. RGB
%             images (sx-by-sy-by-3 in a cell, an integer sx-by-sy-by-3
%             array as imread gives, or sx-by-sy-by-3-by-n) are turned to
%             grey with the ITU-R BT.601 weights of rgb2gray (0.2989 R +
%             0.5870 G + 0.1140 B); integer images count in [0, 1] (uint8
%             divided by 255, uint16 by 65535), as im2double scales them. A
%             note says so.
%
%   Filter sizes that suit the images: when none of 'halfSizes', 'bank',
%   'responses' and 'locShift' is given, images of 40x40 and more get the
%   defaults below, and smaller ones (shorter side m) get locShift
%   min(3, max(1, floor(m/12))) and largest half size floor(m/4) - locShift,
%   plus a scale of about 5/7 of it: 25x25 faces get half sizes [3 4] and
%   locShift 2. So elements can sit anywhere in the central half of each
%   side; a note says what was chosen, and TEMPLATE.options holds it. A
%   warning (sketchlearn:smallArea) says when the elements of the largest
%   filter can only sit in less than an eighth of the image.
%
%   Options (defaults in brackets):
%     'nOrient'       orientations per scale [16]
%     'halfSizes'     half size of each scale's filters [[5 7], see above]
%     'isoHalfSizes'  half sizes of position-only (isotropic) filters [[]]
%     'shift'         'along' or 'across': whether an element's location is
%                     perturbed along its bar or sideways to it (SKETCHBANK)
%                     ['across']
%     'bank'          a filter bank from SKETCHBANK; replaces the four
%                     options above [built from them]
%     'locShift'      location shift range L, in steps along the shift
%                     direction (see 'shift') [3, see above]
%     'orientShift'   orientation shift range, in orientation steps [1]
%     'numElements'   largest number of elements to select [40]
%     'threshold'     smallest average response (energy, after each image's
%                     maps were normalised to mean energy 1) worth selecting [2]
%     'normalize'     normalise each image's maps to mean energy 1 [true]
%     'responses'     maps from SKETCHRESPONSES(IMAGES, BANK) to reuse, with
%                     the normalisation they were made with; they are copied,
%                     not changed [computed here]
%     'pairs'         filter-pair kernels from SKETCHCORR(BANK) to reuse, e.g.
%                     across several calls with one bank [computed here]
%     'method'        filtering method for SKETCHRESPONSES ['auto']
%     'returnMaps'    return the explained-away maps in PERIMAGE [false]
%     'verbose'       true: print the notes, the filtering's progress and the
%                     module's line per selected element as they come; false:
%                     print nothing (the lines are still kept in TEMPLATE.log);
%                     'auto': the notes, and the progress when the call is
%                     expected to take more than about 3 seconds ['auto']
%     'threads'       threads of the module: sets OMP_NUM_THREADS for the
%                     module call and restores it afterwards, also on error.
%                     Results are the same for any count [the environment's
%                     OMP_NUM_THREADS; unset, the module takes up to 4 cores]
%     'maxMemory'     bytes the call may use [the available memory: from
%                     /proc/meminfo and the cgroup limit where present,
%                     otherwise unchecked]
%
%   Memory: about 24 bytes per pixel, image and filter for the response maps
%   (three per image and filter, which the module needs), plus 8 bytes per
%   candidate position, image and filter of module scratch. The call
%   estimates this before it allocates anything and refuses with
%   sketchlearn:outOfMemory when it does not fit; fewer images per call,
%   fewer filters or smaller images lower it.
%
%   TEMPLATE fields:
%     count         number of selected elements
%     filter, x, y  count-by-1 filter index (1-based) and position (row x,
%                   column y) of each element, in order of selection
%     orientation   orientation index 0..nOrient-1 (NaN for isotropic filters)
%     angle         orientation angle in radians (NaN for isotropic filters)
%     scale         1-based scale of the filter (isotropic filters count on)
%     halfSize      half size of the filter
%     response      average response when the element was selected
%     stopReason    why learning stopped: 'numElements' (that many elements
%                   were selected), 'threshold' (no average response was
%                   above the threshold any more) or 'noCandidate' (no
%                   candidate had a value to select: no map holds a value
%                   above -1e10). Derived from the count and the maps: the
%                   module stops at numElements, or at the first step without
%                   a best candidate or whose best is not above the
%                   threshold; after a selection a step always has a best
%                   (the selected candidate is never retired and its energies
%                   are >= 0), so short of numElements it was the threshold,
%                   unless the maps hold NaN
%     sketch        sx-by-sy template sketch
%     scaleSketch   1-by-(nScale+1) cell of per-scale template sketches, with
%                   nScale = floor((nFilter+1)/nOrient); entry s holds scale s
%     imageSize     [sx sy]
%     bank, options (with the sizes chosen), log (the module's progress
%                   lines), timing (seconds: filtering, pairs, pursuit, total)
%   A template with fewer than 5 elements (and fewer than 'numElements')
%   comes with a warning, sketchlearn:fewElements, that says what to try.
%
%   PERIMAGE, an nImage-by-1 struct array:
%     sketch        sx-by-sy sketch of the image's deformed template
%     scaleSketch   1-by-(nScale+1) cell of its per-scale sketches
%     recon         reconstruction from the selected elements, in the units
%                   of the image ([0, 1] for integer images)
%     normalization the factor the image's maps were divided by
%     cosMap, sinMap, energyMap   1-by-nFilter cells of the explained-away
%                   maps (only with 'returnMaps', true)
%
%   Errors: sketchlearn:badImages, sketchlearn:badArgument,
%   sketchlearn:unknownOption, sketchlearn:imageTooSmall,
%   sketchlearn:outOfMemory, sketchlearn:noModule (the strokelearn module is
%   not on the path); errors of the module itself (strokelearn:...) pass
%   through unchanged.
%
%   Example:
%     imgs = cell(1, 10);
%     for k = 1:10                    % an upright bar, moved left and right
%       im = zeros(40); im(8:32, 19 + mod(k, 3)) = 1; imgs{k} = im;
%     end
%     t = sketchlearn(imgs, 'nOrient', 8, 'halfSizes', 4, 'numElements', 3, ...
%                     'locShift', 1, 'orientShift', 0);
%     [t.x t.y t.orientation]         % three elements on column 20, orientation 4
%     imwrite(1 - sketchrender(t), 'template.png');
%
%   See also: sketchbank, sketchresponses, sketchcorr, sketchrender, strokedemo.
  tStart = tic;
  defaults = struct('nOrient', 16, 'halfSizes', [5 7], 'isoHalfSizes', [], ...
                    'shift', 'across', 'bank', [], 'locShift', 3, 'orientShift', 1, ...
                    'numElements', 40, 'threshold', 2, 'normalize', true, ...
                    'responses', [], 'pairs', [], 'method', 'auto', 'returnMaps', false, ...
                    'verbose', 'auto', 'threads', [], 'maxMemory', []);
  if nargin < 1
    error('sketchlearn:badArgument', 'sketchlearn: IMAGES is missing');
  end
  [opts, given] = sketchparseopts(defaults, varargin, 'sketchlearn');
  verbose = verbosity(opts.verbose);
  quiet = isequal(verbose, false);
  [stack, unit, note] = sketchimagestack(images, 'sketchlearn');
  [sx, sy, nImage] = size(stack);
  notes = {};
  if ~isempty(note)
    notes{end + 1} = note;
  end

  % Filter sizes and location shift that suit the images, unless the caller
  % chose any of them.
  if ~(given.halfSizes || given.bank || given.responses || given.locShift)
    [opts.halfSizes, opts.locShift] = sizesFor(sx, sy);
    if ~isequal(opts.halfSizes, defaults.halfSizes) || opts.locShift ~= defaults.locShift
      notes{end + 1} = sprintf(['%dx%d images: half sizes %s and locShift %d chosen to suit ' ...
                                'them (the defaults %s and %d suit images of 40x40 and more; ' ...
                                'give ''halfSizes'' or ''locShift'' to choose)'], sx, sy, ...
                               mat2str(opts.halfSizes), opts.locShift, ...
                               mat2str(defaults.halfSizes), defaults.locShift);
    end
  end
  if isempty(opts.bank)
    try
      bank = sketchbank('nOrient', opts.nOrient, 'halfSizes', opts.halfSizes, ...
                        'isoHalfSizes', opts.isoHalfSizes, 'shift', opts.shift);
    catch err
      error('sketchlearn:badArgument', 'sketchlearn: %s', ...
            strrep(err.message, 'sketchbank: ', ''));
    end
  else
    bank = checkBank(opts.bank);
  end
  nOrient = bank.nOrient;
  nFilter = bank.nFilter;
  nIso = bank.nIso;
  h = round(bank.halfSize);

  L = wholeNumber(opts.locShift, 'locShift', 0);
  orientShift = wholeNumber(opts.orientShift, 'orientShift', 0);
  if orientShift > nOrient
    error('sketchlearn:badArgument', ...
          'sketchlearn: ''orientShift'' is %d but must not exceed nOrient = %d', ...
          orientShift, nOrient);
  end
  numElements = wholeNumber(opts.numElements, 'numElements', 1);
  threshold = opts.threshold;
  if ~isnumeric(threshold) || ~isreal(threshold) || ~isscalar(threshold) || ~isfinite(threshold)
    error('sketchlearn:badArgument', 'sketchlearn: ''threshold'' must be a finite real number');
  end
  threshold = double(threshold);
  if threshold < -1e10 / nImage
    error('sketchlearn:badArgument', 'sketchlearn: ''threshold'' must be at least -1e10/nImage');
  end
  returnMaps = flag(opts.returnMaps, 'returnMaps');
  normalize = flag(opts.normalize, 'normalize');
  threads = opts.threads;
  if ~isempty(threads)
    threads = wholeNumber(threads, 'threads', 1);
  end
  need = 2 * (L + max(h)) + 1;
  if sx < need || sy < need
    error('sketchlearn:imageTooSmall', ...
          ['sketchlearn: images are %dx%d; with locShift %d and largest half size %d ' ...
           'they must be at least %dx%d (enlarge the images, or give smaller ''halfSizes'' ' ...
           'or ''locShift'')'], sx, sy, L, max(h), need, need);
  end
  if double(nImage) * nFilter >= 2 ^ 31 || double(sx) * sy >= 2 ^ 31
    error('sketchlearn:badArgument', 'sketchlearn: too many images or filters for one call');
  end
  % Where the largest filter's elements can sit: L + h rows and columns at
  % each border stay free.
  free = L + max(h);
  if (sx - 2 * free) * (sy - 2 * free) < sx * sy / 8
    warning('sketchlearn:smallArea', ...
            ['sketchlearn: elements of half size %d can only sit in the central %dx%d of ' ...
             'the %dx%d images (locShift %d and the half size keep %d rows and columns ' ...
             'free at each border); give smaller ''halfSizes'' or ''locShift'', or enlarge ' ...
             'the images'], max(h), sx - 2 * free, sy - 2 * free, sx, sy, L, free);
  end
  [bytes, parts] = memoryNeeded(sx, sy, nImage, bank, L, numElements, given.responses);
  checkMemory(bytes, parts, opts.maxMemory, nImage, sx, sy, nFilter);
  if exist('strokelearn', 'file') ~= 3
    error('sketchlearn:noModule', ...
          ['sketchlearn: the strokelearn module is not on the path; build it ' ...
           '(make build) and add its folder (build/mex) with addpath']);
  end

  % Progress: shown when asked for, or when the call is expected to take more
  % than a few seconds.
  [tFilterGuess, tPursuitGuess] = secondsNeeded(sx, sy, nImage, bank, L, orientShift, ...
                                                numElements, isempty(opts.responses));
  if ischar(verbose)
    verbose = tFilterGuess + tPursuitGuess > 3;
  end
  say = [];
  if verbose
    say = @sayLine;
  end
  if ~quiet
    for k = 1:numel(notes)
      sayLine(notes{k});
    end
  end
  if verbose
    sayLine(sprintf(['%d images of %dx%d, %d filter pairs, up to %d elements: about %s of ' ...
                     'memory'], nImage, sx, sy, nFilter, numElements, bytesText(bytes)));
  end

  % Filtering: fresh maps, or private copies of the caller's (the module
  % overwrites them in place).
  t0 = tic;
  if isempty(opts.responses)
    if verbose
      sayLine(sprintf('filtering %d images (%dx%d) with %d filter pairs', nImage, sx, sy, nFilter));
    end
    resp = sketchfilterstack(stack, unit, bank, normalize, opts.method, say);
    clear stack;
    cosMap = resp.cosMap;
    sinMap = resp.sinMap;
    energyMap = resp.energyMap;
    normalization = resp.scale;
    clear resp;
  else
    clear stack;
    [cosMap, sinMap, energyMap, normalization] = copyResponses(opts.responses, nImage, nFilter, sx, sy);
  end
  tFilter = toc(t0);
  t0 = tic;
  if isempty(opts.pairs)
    pair = sketchcorr(bank);
  else
    pair = checkPairs(opts.pairs, bank);
  end
  tPairs = toc(t0);
  if verbose
    sayLine(sprintf('filtering %.2f s, filter pairs %.2f s', tFilter, tPairs));
  end

  % Buffers the module draws into, each made by its own call.
  nScale = floor((nFilter + 1) / nOrient);
  commonSketch = zeros(sx, sy);
  scaleSketch = cell(1, nScale + 1);
  for s = 1:nScale + 1
    scaleSketch{s} = zeros(sx, sy);
  end
  imageRecon = cell(1, nImage);
  imageSketch = cell(1, nImage);
  imageScaleSketch = cell(nScale + 1, nImage);
  for i = 1:nImage
    imageRecon{i} = zeros(sx, sy);
    imageSketch{i} = zeros(sx, sy);
    for s = 1:nScale + 1
      imageScaleSketch{s, i} = zeros(sx, sy);
    end
  end
  % Never literals: a literal's storage belongs to the function's code, and
  % writing it in place would change the literal for every later call.
  outFilter = zeros(1, numElements);
  outX = zeros(1, numElements);
  outY = zeros(1, numElements);
  outCount = zeros(1, 1);
  unused = zeros(1, 1);
  halfSize = double(bank.halfSize(:)');

  if ~isempty(threads)
    restoreThreads = batchsetenv('OMP_NUM_THREADS', sprintf('%d', threads)); %#ok<NASGU>
  end
  call = ['strokelearn(nImage, nFilter, nOrient, nIso, cosMap, sinMap, energyMap, ' ...
          'pair.corrCC, pair.corrCS, pair.corrSC, pair.corrSS, halfSize, sx, sy, ' ...
          'bank.cosKernel, bank.sinKernel, bank.sketchKernel, commonSketch, ' ...
          'scaleSketch, imageRecon, imageScaleSketch, imageSketch, L, ' ...
          'orientShift, numElements, unused, unused, threshold, outFilter, ' ...
          'outX, outY, outCount);'];
  t0 = tic;
  live = false;
  if verbose && ~diaryOn()
    % Live: the module's lines reach the console as it prints them, and a
    % diary of the call keeps them for the log. A diary sees nothing of
    % output that an evalc around the call captures, and a diary cannot be
    % written where tempdir is not writable: the first line tells.
    logFile = [tempname() '.log'];
    dropLog = onCleanup(@() endDiary(logFile)); %#ok<NASGU>
    first = sprintf('pursuit: up to %d elements', numElements);
    try
      diary(logFile);
      sayLine(first);
      diary('off');
      live = ~isempty(strfind(fileread(logFile), first));
    catch
      diary('off');
    end
  end
  if live
    diary(logFile);
    eval(call);
    diary('off');
    progress = fileread(logFile);
    progress = progress(strfind(progress, first) + numel(first) + 1:end);
  else
    progress = evalc(call);
    if verbose
      fprintf('%s', progress);
    end
  end
  tPursuit = toc(t0);
  if ~isempty(threads)
    clear restoreThreads;
  end

  count = outCount(1);
  sel = 1:count;
  template = struct();
  template.count = count;
  template.filter = outFilter(sel)';
  template.x = outX(sel)';
  template.y = outY(sel)';
  template.orientation = bank.orientation(template.filter)';
  template.angle = bank.angle(template.filter)';
  template.scale = floor((template.filter - 1) / nOrient) + 1;
  template.halfSize = bank.halfSize(template.filter)';
  template.response = parseResponses(progress, count);
  template.stopReason = stopReason(count, numElements, energyMap);
  template.sketch = commonSketch;
  template.scaleSketch = scaleSketch;
  template.imageSize = [sx sy];
  template.bank = bank;
  used = opts;
  used.bank = [];
  used.responses = [];
  used.pairs = [];
  template.options = used;
  template.log = progress;
  template.timing = struct('filtering', tFilter, 'pairs', tPairs, 'pursuit', tPursuit, ...
                           'total', toc(tStart));
  if verbose
    sayLine(sprintf('%d elements selected (%s), pursuit %.2f s, %.2f s in all', count, ...
                    reasonText(template.stopReason), tPursuit, template.timing.total));
  end
  warnFewElements(template, numElements, threshold, sx, sy, free, h);

  if nargout > 1
    perImage = struct('sketch', imageSketch(:), 'scaleSketch', [], 'recon', [], ...
                      'normalization', num2cell(normalization(:)));
    for i = 1:nImage
      perImage(i).scaleSketch = imageScaleSketch(:, i)';
      perImage(i).recon = imageRecon{i} * normalization(i);
      if returnMaps
        perImage(i).cosMap = cosMap(i, :);
        perImage(i).sinMap = sinMap(i, :);
        perImage(i).energyMap = energyMap(i, :);
      end
    end
  end
end

function [halfSizes, L] = sizesFor(sx, sy)
% The defaults [5 7] and 3 leave at least half of each side to the
% elements from 40x40 on; smaller images get a smaller location shift and
% filters whose largest half size keeps L + h within a quarter of the
% shorter side, the smaller scale at about 5/7 of it.
  m = min(sx, sy);
  L = min(3, max(1, floor(m / 12)));
  hmax = floor(m / 4) - L;
  if hmax >= 7
    halfSizes = [5 7];
    L = 3;
    return;
  end
  hmax = max(1, hmax);
  halfSizes = unique([max(1, round(hmax * 5 / 7)), hmax]);
end

function v = verbosity(v)
  if ischar(v) && strcmpi(v, 'auto')
    v = 'auto';
  elseif (islogical(v) || isnumeric(v)) && isscalar(v) && (v == 0 || v == 1)
    v = logical(v);
  else
    error('sketchlearn:badArgument', 'sketchlearn: ''verbose'' must be true, false or ''auto''');
  end
end

function sayLine(line)
% Octave and MATLAB both show a line on the console as it ends.
  fprintf('sketchlearn: %s\n', line);
end

function on = diaryOn()
% Whether the user keeps a diary, which a diary of our own would end.
  if exist('OCTAVE_VERSION', 'builtin') ~= 0
    on = diary();
  else
    on = strcmp(get(0, 'Diary'), 'on');
  end
end

function endDiary(file)
% Also after an error or an interrupt.
  diary('off');
  if exist(file, 'file') == 2
    delete(file);
  end
end

function r = stopReason(count, numElements, energyMap)
% The module prints one line per element and returns the count. It stops
% after the step that reaches numElements, or at the first step in which no
% candidate beats the start value -1e10 of its maximum ('noCandidate') or
% the best average is not above the threshold. A selected element's
% candidate is never retired and its next score is a sum of energies >= 0,
% so once an element was selected a step always finds a best: short of
% numElements the threshold stopped it, unless the maps hold NaN. With no
% element, no candidate means that no map holds a value above -1e10.
  if count >= numElements
    r = 'numElements';
  elseif count == 0 && ~any(cellfun(@(e) any(e(:) > -1e10), energyMap(:)))
    r = 'noCandidate';
  else
    r = 'threshold';
  end
end

function t = reasonText(reason)
  switch reason
    case 'numElements'
      t = 'numElements reached';
    case 'threshold'
      t = 'no average response above the threshold';
    otherwise
      t = 'no candidate left';
  end
end

function warnFewElements(t, numElements, threshold, sx, sy, free, h)
% No or few elements, and the pursuit stopped short: say why and what to try.
  if t.count >= min(5, numElements)
    return;
  end
  if strcmp(t.stopReason, 'noCandidate')
    why = 'no candidate position had a usable response';
  else
    why = sprintf('then no average response was above ''threshold'' (%g)', threshold);
  end
  tips = 'a lower ''threshold'', or more and better aligned images';
  if (sx - 2 * free) * (sy - 2 * free) < sx * sy / 4
    tips = sprintf(['smaller ''halfSizes'' or ''locShift'' (elements of half size %d sit in ' ...
                    'the central %dx%d only), %s'], max(h), sx - 2 * free, sy - 2 * free, tips);
  end
  warning('sketchlearn:fewElements', 'sketchlearn: the template has %d element(s): %s; try %s', ...
          t.count, why, tips);
end

function [bytes, parts] = memoryNeeded(sx, sy, nImage, bank, L, numElements, copied)
% What a call holds at its peak: the maps (three per image and filter), the
% module's scratch (a local-maximum value per image and candidate, and a
% score and flag per candidate), the drawing and element buffers, the pair
% kernels, and the filtering's largest transient (one filter's stacks and
% the padded transforms), or the copies of the caller's maps.
  h = round(bank.halfSize(:)');
  nFilter = bank.nFilter;
  area = sx * sy;
  cand = max(0, sx - 2 * (L + h)) .* max(0, sy - 2 * (L + h));
  nScale = floor((nFilter + 1) / bank.nOrient);
  maps = 8 * 3 * nImage * nFilter * area;
  module = 8 * nImage * sum(cand) + 9 * sum(cand);
  buffers = 8 * area * (nImage * (nScale + 3) + nScale + 2) + 8 * 3 * numElements;
  pairs = 4 * 8 * sum(sum((2 * bsxfun(@plus, h', h) + 1) .^ 2));
  if copied
    transient = 0;
  else
    P = sx + max(h);
    Q = sy + max(h);
    transient = max(8 * 5 * nImage * area, 16 * 3 * nImage * P * Q);
  end
  bytes = maps + module + buffers + pairs + transient;
  parts = sprintf('response maps %s, pursuit scratch %s, the rest %s', bytesText(maps), ...
                  bytesText(module), bytesText(buffers + pairs + transient));
end

function checkMemory(bytes, parts, limit, nImage, sx, sy, nFilter)
  if isempty(limit)
    limit = availableBytes();
    what = 'available';
  else
    if ~isnumeric(limit) || ~isscalar(limit) || ~isreal(limit) || ~(limit > 0)
      error('sketchlearn:badArgument', 'sketchlearn: ''maxMemory'' must be a positive number of bytes');
    end
    what = 'allowed by ''maxMemory''';
  end
  if bytes > limit
    error('sketchlearn:outOfMemory', ...
          ['sketchlearn: this call needs about %s (%s) but %s is %s; the maps grow with ' ...
           'images x filters x pixels (%d x %d x %dx%d): learn from fewer images per call, ' ...
           'use fewer filters (''nOrient'', ''halfSizes''), smaller images or a smaller ' ...
           '''numElements'''], ...
          bytesText(bytes), parts, bytesText(limit), what, nImage, nFilter, sx, sy);
  end
end

function b = availableBytes()
% MemAvailable of /proc/meminfo, and a cgroup's memory limit, where present;
% Inf where neither is known (then nothing is checked).
  b = Inf;
  text = readText('/proc/meminfo');
  tok = regexp(text, 'MemAvailable:\s*(\d+)\s*kB', 'tokens', 'once');
  if ~isempty(tok)
    b = str2double(tok{1}) * 1024;
  end
  limit = str2double(strtrim(readText('/sys/fs/cgroup/memory.max')));
  used = str2double(strtrim(readText('/sys/fs/cgroup/memory.current')));
  if isfinite(limit) && isfinite(used)
    b = min(b, max(limit - used, 0));
  end
end

function text = readText(file)
  text = '';
  fid = fopen(file, 'r');
  if fid >= 0
    text = fread(fid, Inf, '*char')';
    fclose(fid);
  end
end

function t = bytesText(b)
  if b >= 2 ^ 30
    t = sprintf('%.1f GB', b / 2 ^ 30);
  else
    t = sprintf('%.0f MB', ceil(b / 2 ^ 20));
  end
end

function [tFilter, tPursuit] = secondsNeeded(sx, sy, nImage, bank, L, orientShift, ...
                                             numElements, filtering)
% A rough guess of the run time, good to a factor of two (constants
% measured on 25x25 to 200x200 images, 10 to 100 of them, on a busy
% machine): the FFTs, the search of every candidate's perturbations when the
% maps are built, and per element the searches in the refresh windows.
  h = round(bank.halfSize(:)');
  iso = logical(bank.isIso(:)');
  steps = (2 * L + 1) * (2 * orientShift + 1) * ~iso + (2 * L + 1) ^ 2 * iso;
  cand = max(0, sx - 2 * (L + h)) .* max(0, sy - 2 * (L + h));
  tFilter = 0;
  if filtering
    P = sx + max(h);
    Q = sy + max(h);
    tFilter = 5e-9 * nImage * bank.nFilter * P * Q * log2(max(2, P * Q));
  end
  window = (2 * (L + h + max(h)) + 1) .^ 2;
  tPursuit = nImage * (5e-10 * sum(cand .* steps) + 6e-10 * numElements * sum(window .* steps));
end

function v = wholeNumber(v, name, lo)
  if ~isnumeric(v) || ~isreal(v) || ~isscalar(v) || ~isfinite(v) || v ~= round(v) || v < lo
    error('sketchlearn:badArgument', 'sketchlearn: ''%s'' must be a whole number >= %d', name, lo);
  end
  v = double(v);
end

function b = flag(v, name)
  if ~(islogical(v) || isnumeric(v)) || ~isscalar(v) || ~(v == 0 || v == 1)
    error('sketchlearn:badArgument', 'sketchlearn: ''%s'' must be true or false', name);
  end
  b = logical(v);
end

function bank = checkBank(bank)
  need = {'nOrient', 'nIso', 'nFilter', 'halfSize', 'cosKernel', 'sinKernel', ...
          'sketchKernel', 'orientation', 'angle'};
  if ~isstruct(bank) || ~isscalar(bank) || ~all(isfield(bank, need))
    error('sketchlearn:badArgument', 'sketchlearn: ''bank'' must be a filter bank from sketchbank');
  end
  n = bank.nFilter;
  if mod(n - bank.nIso, bank.nOrient) ~= 0 || numel(bank.halfSize) ~= n || ...
     numel(bank.cosKernel) ~= n || numel(bank.sinKernel) ~= n || numel(bank.sketchKernel) ~= n
    error('sketchlearn:badArgument', ...
          'sketchlearn: ''bank'' is inconsistent: its sizes do not match nFilter');
  end
  for f = 1:n
    w = 2 * round(bank.halfSize(f)) + 1;
    k = {bank.cosKernel{f}, bank.sinKernel{f}, bank.sketchKernel{f}};
    for j = 1:3
      if ~isa(k{j}, 'double') || ~isreal(k{j}) || ~isequal(size(k{j}), [w w])
        error('sketchlearn:badArgument', ...
              'sketchlearn: ''bank'' kernel of filter %d must be a real %dx%d double matrix', f, w, w);
      end
    end
  end
end

function pair = checkPairs(pair, bank)
  names = {'corrCC', 'corrCS', 'corrSC', 'corrSS'};
  n = bank.nFilter;
  if ~isstruct(pair) || ~isscalar(pair) || ~all(isfield(pair, names))
    error('sketchlearn:badArgument', 'sketchlearn: ''pairs'' must be a struct from sketchcorr');
  end
  h = round(bank.halfSize(:)');
  w = 2 * bsxfun(@plus, h', h) + 1;           % w(fs, f): side of kernel {fs, f}
  for j = 1:4
    c = pair.(names{j});
    if ~iscell(c) || ~isequal(size(c), [n n])
      error('sketchlearn:badArgument', ...
            'sketchlearn: ''pairs'' field %s must be an %d-by-%d cell', names{j}, n, n);
    end
    ok = cellfun('isclass', c, 'double') & ~cellfun('isempty', c) & ...
         cellfun('size', c, 1) == w & cellfun('size', c, 2) == w & cellfun('ndims', c) == 2;
    ok(ok) = cellfun(@isreal, c(ok));
    if ~all(ok(:))
      [fs, f] = find(~ok, 1);
      error('sketchlearn:badArgument', ...
            'sketchlearn: ''pairs'' %s{%d,%d} must be a real %dx%d double kernel', ...
            names{j}, fs, f, w(fs, f), w(fs, f));
    end
  end
end

function [c, s, e, scale] = copyResponses(resp, nImage, nFilter, sx, sy)
  if ~isstruct(resp) || ~isscalar(resp) || ~all(isfield(resp, {'cosMap', 'sinMap', 'energyMap'}))
    error('sketchlearn:badArgument', ...
          'sketchlearn: ''responses'' must be a struct from sketchresponses');
  end
  lists = {resp.cosMap, resp.sinMap, resp.energyMap};
  names = {'cosMap', 'sinMap', 'energyMap'};
  out = cell(1, 3);
  for j = 1:3
    m = lists{j};
    if ~iscell(m) || ~isequal(size(m), [nImage nFilter])
      error('sketchlearn:badArgument', ...
            'sketchlearn: ''responses'' field %s must be an %d-by-%d cell (images by filters)', ...
            names{j}, nImage, nFilter);
    end
    copy = cell(nImage, nFilter);
    for k = 1:numel(m)
      a = m{k};
      if ~isa(a, 'double') || ~isreal(a) || ~isequal(size(a), [sx sy])
        error('sketchlearn:badArgument', ...
              'sketchlearn: ''responses'' %s{%d} must be a real %dx%d double map', ...
              names{j}, k, sx, sy);
      end
      % An indexed assignment gives b storage of its own; a + 0 would also
      % copy, but it turns -0 into +0.
      b = a;
      b(1) = a(1);
      copy{k} = b;
    end
    out{j} = copy;
  end
  c = out{1};
  s = out{2};
  e = out{3};
  if isfield(resp, 'scale') && isnumeric(resp.scale) && numel(resp.scale) == nImage
    scale = double(resp.scale(:));
  else
    scale = ones(nImage, 1);
  end
end

function r = parseResponses(progress, count)
  r = nan(count, 1);
  tok = regexp(progress, 'average response = (\S+)', 'tokens');
  for k = 1:min(count, numel(tok))
    r(k) = str2double(tok{k}{1});
  end
end

%!test
%! imgs = cell (1, 10);
%! for k = 1:10
%!   im = zeros (40); im(8:32, 19 + mod (k, 3)) = 1; imgs{k} = im;
%! end
%! t = sketchlearn (imgs, 'nOrient', 8, 'halfSizes', 4, 'numElements', 3, ...
%!                  'locShift', 1, 'orientShift', 0, 'verbose', false);
%! assert (t.count, 3);
%! assert (t.y, [20; 20; 20]);
%! assert (t.orientation, [4; 4; 4]);
%! assert (t.stopReason, 'numElements');
%!test
%! t = sketchlearn (rand (25, 25, 3), 'numElements', 1, 'verbose', false);
%! assert (t.options.halfSizes, [3 4]);
%! assert (t.options.locShift, 2);
%!error <must be at least> sketchlearn (zeros (30, 40), 'halfSizes', 12)
%!error <unknown option> sketchlearn (zeros (30), 'orientations', 8)
%!error <needs about> sketchlearn (zeros (30), 'maxMemory', 1000)
