function m = learnmaps(s, responses, pairs, verbose)
% LEARNMAPS  The response maps and filter-pair kernels one SKETCHLEARN pursuit reads.
%   M = LEARNMAPS(S, RESPONSES, PAIRS, VERBOSE) filters the image stack of
%   the settings S (from LEARNCHECKS) with its bank, or, when RESPONSES (the
%   'responses' option) is not empty, checks those maps and makes private
%   copies of them (the module overwrites its maps in place); and builds the
%   filter-pair kernels, or checks PAIRS (the 'pairs' option). Returns a
%   struct with cosMap, sinMap, energyMap (nImage-by-nFilter cells),
%   normalization (nImage-by-1), pair (from SKETCHCORR) and the seconds
%   tFilter and tPairs. VERBOSE true prints the filtering's progress.
%
%   Errors: sketchlearn:badArgument (maps or kernels of the wrong kind or
%   size).
%
%   Example (from SKETCHLEARN):
%     m = learnmaps(s, opts.responses, opts.pairs, verbose);
%
%   See also: sketchlearn, sketchresponses, sketchcorr.
  say = [];
  if verbose
    say = @learnsay;
  end
  m = struct();
  t0 = tic;
  if isempty(responses)
    if verbose
      learnsay(sprintf('filtering %d images (%dx%d) with %d filter pairs', s.nImage, s.sx, ...
                       s.sy, s.nFilter));
    end
    resp = sketchfilterstack(s.stack, s.unit, s.bank, s.normalize, s.opts.method, say);
    m.cosMap = resp.cosMap;
    m.sinMap = resp.sinMap;
    m.energyMap = resp.energyMap;
    m.normalization = resp.scale;
    clear resp;
  else
    [m.cosMap, m.sinMap, m.energyMap, m.normalization] = copyResponses(responses, s.nImage, ...
                                                                       s.nFilter, s.sx, s.sy);
  end
  m.tFilter = toc(t0);
  t0 = tic;
  if isempty(pairs)
    m.pair = sketchcorr(s.bank);
  else
    m.pair = checkPairs(pairs, s.bank);
  end
  m.tPairs = toc(t0);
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
