function r = learnpursuit(s, m, verbose)
% LEARNPURSUIT  Run the strokelearn module once for SKETCHLEARN.
%   R = LEARNPURSUIT(S, M, VERBOSE) makes the buffers the module draws into,
%   calls the strokelearn module on the maps and pair kernels M (from
%   LEARNMAPS) with the settings S (from LEARNCHECKS), and returns what it
%   wrote: a struct with count, filter, x, y, response (count-by-1, as the
%   module returns it, to the last bit), log (the module's progress lines,
%   made again from those values), commonSketch, scaleSketch, imageRecon,
%   imageSketch, imageScaleSketch, the explained-away cosMap, sinMap and
%   energyMap, and tPursuit (seconds). VERBOSE true shows the module's lines
%   as it prints them; false keeps them off the console. S.threads, when not empty, sets OMP_NUM_THREADS for the call
%   and restores it afterwards, also on error.
%
%   Example (from SKETCHLEARN):
%     r = learnpursuit(s, m, verbose);
%
%   See also: sketchlearn, strokelearn.
  sx = s.sx;
  sy = s.sy;
  nImage = s.nImage;
  numElements = s.numElements;
  % Buffers the module draws into, each made by its own call.
  nScale = learnscalecount(s.nFilter, s.nOrient);
  commonSketch = zeros(sx, sy);
  scaleSketch = cell(1, nScale + 1);
  for k = 1:nScale + 1
    scaleSketch{k} = zeros(sx, sy);
  end
  imageRecon = cell(1, nImage);
  imageSketch = cell(1, nImage);
  imageScaleSketch = cell(nScale + 1, nImage);
  for i = 1:nImage
    imageRecon{i} = zeros(sx, sy);
    imageSketch{i} = zeros(sx, sy);
    for k = 1:nScale + 1
      imageScaleSketch{k, i} = zeros(sx, sy);
    end
  end
  % Never literals: a literal's storage belongs to the function's code, and
  % writing it in place would change the literal for every later call.
  outFilter = zeros(1, numElements);
  outX = zeros(1, numElements);
  outY = zeros(1, numElements);
  outCount = zeros(1, 1);
  unused1 = zeros(1, 1);
  unused2 = zeros(1, 1);
  halfSize = double(s.bank.halfSize(:)');
  bank = s.bank;
  pair = m.pair;
  cosMap = m.cosMap;
  sinMap = m.sinMap;
  energyMap = m.energyMap;
  args = {nImage, s.nFilter, s.nOrient, s.nIso, cosMap, sinMap, energyMap, ...
          pair.corrCC, pair.corrCS, pair.corrSC, pair.corrSS, halfSize, sx, sy, ...
          bank.cosKernel, bank.sinKernel, bank.sketchKernel, commonSketch, ...
          scaleSketch, imageRecon, imageScaleSketch, imageSketch, s.L, ...
          s.orientShift, numElements, unused1, unused2, s.threshold, outFilter, ...
          outX, outY, outCount};

  if ~isempty(s.threads)
    restoreThreads = sketchsetenv('OMP_NUM_THREADS', sprintf('%d', s.threads)); %#ok<NASGU>
  end
  t0 = tic;
  if verbose
    % The module's lines reach the console as it prints them.
    learnsay(sprintf('pursuit: up to %d elements', numElements));
    responses = strokelearn(args{:});
  else
    % Kept off the console: the only way to silence a module's printing.
    evalc('responses = strokelearn(args{:});');
  end
  tPursuit = toc(t0);
  if ~isempty(s.threads)
    clear restoreThreads;
  end

  count = outCount(1);
  sel = 1:count;
  r = struct('count', count, 'filter', outFilter(sel)', 'x', outX(sel)', 'y', outY(sel)', ...
             'response', responses, 'log', progressLines(outFilter(sel), outX(sel), ...
                                                         outY(sel), responses));
  r.commonSketch = commonSketch;
  r.scaleSketch = scaleSketch;
  r.imageRecon = imageRecon;
  r.imageSketch = imageSketch;
  r.imageScaleSketch = imageScaleSketch;
  r.cosMap = cosMap;
  r.sinMap = sinMap;
  r.energyMap = energyMap;
  r.tPursuit = tPursuit;
end

function text = progressLines(filter, x, y, response)
% The module's progress lines, as it prints them (C's %f: six decimals, and
% inf, -inf or nan for values that are not finite).
  text = '';
  for k = 1:numel(filter)
    v = sprintf('%f', response(k));
    if isinf(response(k))
      v = lower(v);
    elseif isnan(response(k))
      v = 'nan';
    end
    text = [text, sprintf('No. %d:  (filter = %d   x = %d   y = %d) --> average response = %s\n', ...
                          k, filter(k), x(k), y(k), v)]; %#ok<AGROW>
  end
end
