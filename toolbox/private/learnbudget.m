function [bytesText, seconds] = learnbudget(s, maxMemory, filtering, copied)
% LEARNBUDGET  Memory and time one SKETCHLEARN pursuit needs, before anything is made.
%   [BYTESTEXT, SECONDS] = LEARNBUDGET(S, MAXMEMORY, FILTERING, COPIED)
%   estimates the peak memory of the pursuit whose settings S come from
%   LEARNCHECKS, refuses it with sketchlearn:outOfMemory when it exceeds
%   MAXMEMORY (bytes; [] for the memory available), and returns the estimate
%   as text (e.g. '15 MB') and a rough guess of the run time in seconds
%   (good to a factor of two). FILTERING says whether the maps are made
%   here, COPIED whether the caller's maps are copied instead.
%
%   Memory: the maps (three per pixel, image and filter, 24 bytes), the
%   module's scratch (a local-maximum value per image and candidate position,
%   and a score and flag per candidate), the drawing and element buffers,
%   the pair kernels, and the filtering's largest transient (one filter's
%   stacks and the padded transforms), or the copies of the caller's maps.
%   Available is MemAvailable of /proc/meminfo, lowered to what a cgroup
%   limit leaves where there is one; where neither is known, nothing is
%   refused.
%
%   Errors: sketchlearn:outOfMemory, sketchlearn:badArgument (a bad
%   'maxMemory').
%
%   Example (from SKETCHLEARN):
%     [text, seconds] = learnbudget(s, opts.maxMemory, isempty(opts.responses), given.responses);
%
%   See also: sketchlearn, learnchecks.
  [bytes, parts] = memoryNeeded(s.sx, s.sy, s.nImage, s.bank, s.L, s.numElements, copied);
  checkMemory(bytes, parts, maxMemory, s.nImage, s.sx, s.sy, s.nFilter);
  bytesText = sketchbytestext(bytes);
  [tFilter, tPursuit] = secondsNeeded(s.sx, s.sy, s.nImage, s.bank, s.L, s.orientShift, ...
                                      s.numElements, filtering);
  seconds = tFilter + tPursuit;
end

function [bytes, parts] = memoryNeeded(sx, sy, nImage, bank, L, numElements, copied)
  h = round(bank.halfSize(:)');
  nFilter = bank.nFilter;
  area = sx * sy;
  cand = max(0, sx - 2 * (L + h)) .* max(0, sy - 2 * (L + h));
  nScale = learnscalecount(nFilter, bank.nOrient);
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
  parts = sprintf('response maps %s, pursuit scratch %s, the rest %s', sketchbytestext(maps), ...
                  sketchbytestext(module), sketchbytestext(buffers + pairs + transient));
end

function checkMemory(bytes, parts, limit, nImage, sx, sy, nFilter)
  if isempty(limit)
    limit = sketchmemoryavailable();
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
          sketchbytestext(bytes), parts, sketchbytestext(limit), what, nImage, nFilter, sx, sy);
  end
end

function [tFilter, tPursuit] = secondsNeeded(sx, sy, nImage, bank, L, orientShift, ...
                                             numElements, filtering)
% Constants measured on 25x25 to 200x200 images, 10 to 100 of them, on a
% busy machine: the FFTs, the search of every candidate's perturbations
% when the maps are built, and per element the searches in the refresh
% windows.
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
