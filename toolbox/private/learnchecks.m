function s = learnchecks(images, opts, given, defaults)
% LEARNCHECKS  Check SKETCHLEARN's images and options and settle the defaults.
%   S = LEARNCHECKS(IMAGES, OPTS, GIVEN, DEFAULTS) checks the images and the
%   learning options of SKETCHLEARN (OPTS and GIVEN from SKETCHPARSEOPTS with
%   DEFAULTS), picks filter sizes that suit the images when the caller chose
%   none, builds or checks the filter bank, and returns the settings of one
%   pursuit in a struct: stack, unit, notes (lines to show), sx, sy, nImage,
%   opts (with the sizes chosen), bank, nOrient, nFilter, nIso, h (rounded
%   half sizes), L, orientShift, numElements, threshold, returnMaps,
%   normalize, threads, free (rows and columns kept free at each border by
%   the largest filter), verbose (true, false or 'auto') and quiet. Nothing
%   large is allocated here beyond the image stack.
%
%   Errors: sketchlearn:badImages, sketchlearn:badArgument,
%   sketchlearn:imageTooSmall; warning sketchlearn:smallArea.
%
%   Example (from SKETCHLEARN):
%     s = learnchecks(images, opts, given, defaults);
%
%   See also: sketchlearn, learnbudget, learnpursuit.
  s = struct();
  s.verbose = verbosity(opts.verbose);
  s.quiet = isequal(s.verbose, false);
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
  h = round(bank.halfSize);

  L = sketchcheckoption(opts.locShift, 'sketchlearn', 'locShift', 'whole', 0);
  orientShift = sketchcheckoption(opts.orientShift, 'sketchlearn', 'orientShift', 'whole', 0);
  if orientShift > bank.nOrient
    error('sketchlearn:badArgument', ...
          'sketchlearn: ''orientShift'' is %d but must not exceed nOrient = %d', ...
          orientShift, bank.nOrient);
  end
  numElements = sketchcheckoption(opts.numElements, 'sketchlearn', 'numElements', 'whole', 1);
  threshold = opts.threshold;
  if ~isnumeric(threshold) || ~isreal(threshold) || ~isscalar(threshold) || ~isfinite(threshold)
    error('sketchlearn:badArgument', 'sketchlearn: ''threshold'' must be a finite real number');
  end
  threshold = double(threshold);
  if threshold < -1e10 / nImage
    error('sketchlearn:badArgument', 'sketchlearn: ''threshold'' must be at least -1e10/nImage');
  end
  s.returnMaps = sketchcheckoption(opts.returnMaps, 'sketchlearn', 'returnMaps', 'flag');
  s.normalize = sketchcheckoption(opts.normalize, 'sketchlearn', 'normalize', 'flag');
  threads = opts.threads;
  if ~isempty(threads)
    threads = sketchcheckoption(threads, 'sketchlearn', 'threads', 'whole', 1);
  end
  need = 2 * (L + max(h)) + 1;
  if sx < need || sy < need
    error('sketchlearn:imageTooSmall', ...
          ['sketchlearn: images are %dx%d; with locShift %d and largest half size %d ' ...
           'they must be at least %dx%d (enlarge the images, or give smaller ''halfSizes'' ' ...
           'or ''locShift'')'], sx, sy, L, max(h), need, need);
  end
  if double(nImage) * bank.nFilter >= 2 ^ 31 || double(sx) * sy >= 2 ^ 31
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
  s.stack = stack;
  s.unit = unit;
  s.notes = notes;
  s.sx = sx;
  s.sy = sy;
  s.nImage = nImage;
  s.opts = opts;
  s.bank = bank;
  s.nOrient = bank.nOrient;
  s.nFilter = bank.nFilter;
  s.nIso = bank.nIso;
  s.h = h;
  s.L = L;
  s.orientShift = orientShift;
  s.numElements = numElements;
  s.threshold = threshold;
  s.threads = threads;
  s.free = free;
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
