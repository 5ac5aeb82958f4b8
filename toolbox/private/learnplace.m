function [place, score, wide, key, ref] = learnplace(template, stack, g)
% LEARNPLACE  Where a template sits in each image, near the centre, and the cuts there.
%   [PLACE, SCORE, WIDE, KEY, REF] = LEARNPLACE(TEMPLATE, STACK, G) searches each
%   page of the image stack STACK with SKETCHDETECT's own pyramid and scores
%   (G.searchOptions passed on), one level per object scale of G.scales (a
%   level's factor is 1/scale, so an object G.scales(k) times the frame's
%   size comes to the frame's size) and one beyond each end (see below),
%   keeps only the placements whose centre
%   lies within G.shiftRange pixels of G.centre (in x and in y, image
%   coordinates) and takes the best of them over all levels (ties: the
%   first level, then the first position in column order).
%   Returns, per image: PLACE [x y scale] (the template's centre in image
%   coordinates, 1-based as SKETCHDETECT gives it, and the object's scale),
%   SCORE (the placement's score as SKETCHDETECT ranks it), KEY [level x y]
%   (the entry of G.scales and the level position), and, for moving the
%   placement later without another search, WIDE(:, :, k, i): the cut of
%   level k around the level position REF(i, k, :) nearest to the found
%   image position, the frame's size plus G.margin pixels on every side,
%   zero outside the level. The central frame-sized part of the found
%   level's cut is exactly what the template was matched against. An image
%   where no level holds a score in the window gets score -Inf, key
%   [0 0 0] and zero cuts.
%
%   Example (from SKETCHLEARN):
%     [place, score, wide, key, ref] = learnplace(t, stack, g);
%
%   See also: sketchlearn, sketchdetect, learnlatent.
  n = size(stack, 3);
  fx = g.frame(1);
  fy = g.frame(2);
  place = zeros(n, 3);
  score = -Inf(n, 1);
  M = g.margin;
  nLevel = numel(g.scales);
  wide = zeros(fx + 2 * M, fy + 2 * M, nLevel, n);
  ref = zeros(n, nLevel, 2);
  key = zeros(n, 3);
  % One more level beyond each end of the scales: SKETCHDETECT adds to each
  % level's scores a share of its neighbours' ('scaleSmoothing'), and an end
  % level, with one neighbour, would lose to the inner ones and pull the
  % found sizes toward the middle. Placements are taken from the scales
  % asked for only.
  searched = g.scales;
  off = 0;
  if nLevel > 1
    searched = [g.scales(1) ^ 2 / g.scales(2), g.scales, g.scales(end) ^ 2 / g.scales(end - 1)];
    off = 1;
  end
  factors = 1 ./ searched;
  for i = 1:n
    [~, info] = sketchdetect(template, stack(:, :, i), 'scales', factors, 'maxDetections', 0, ...
                             g.searchOptions{:});
    best = [];
    for k = 1:nLevel
      s = g.scales(k);
      map = info.maps{k + off};
      [nx, ny] = size(map);
      % Level position p sits at image position (p - 0.5) * s + 0.5.
      px = window(g.centre(1), g.shiftRange, s, nx);
      py = window(g.centre(2), g.shiftRange, s, ny);
      if isempty(px) || isempty(py)
        continue;
      end
      sub = map(px, py);
      [v, j] = max(sub(:));
      if ~isnan(v) && (isempty(best) || v > best(1))
        [a, b] = ind2sub(size(sub), j);
        best = [v, k, px(a), py(b)];
      end
    end
    if isempty(best)
      continue;                             % no level holds a usable score
    end
    k = best(2);
    p = best(3);
    q = best(4);
    s = g.scales(k);
    place(i, :) = [(p - 0.5) * s + 0.5, (q - 0.5) * s + 0.5, s];
    score(i) = best(1);
    key(i, :) = [k p q];
    for k = 1:nLevel
      % The level position of the found centre: (x - 0.5) / s + 0.5.
      level = info.levels{k + off};
      r = round((place(i, 1:2) - 0.5) / g.scales(k) + 0.5);
      ref(i, k, :) = r;
      rowIdx = r(1) - ceil(fx / 2) - M + (1:fx + 2 * M);
      colIdx = r(2) - ceil(fy / 2) - M + (1:fy + 2 * M);
      okr = rowIdx >= 1 & rowIdx <= size(level, 1);
      okc = colIdx >= 1 & colIdx <= size(level, 2);
      wide(okr, okc, k, i) = level(rowIdx(okr), colIdx(okc));
    end
  end
end

function p = window(c, R, s, n)
% Level positions whose image position lies within R of c; the small
% allowance keeps the exact bounds of scale 1 against rounding.
  lo = ceil((c - R - 0.5) / s + 0.5 - 1e-9);
  hi = floor((c + R - 0.5) / s + 0.5 + 1e-9);
  p = max(1, lo):min(n, hi);
end
