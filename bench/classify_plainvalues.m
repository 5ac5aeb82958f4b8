function values = classify_plainvalues(templates, resp, placements)
% CLASSIFY_PLAINVALUES  Element values in vectorised Octave: the speed line's second reference.
%   VALUES = CLASSIFY_PLAINVALUES(TEMPLATES, RESP, PLACEMENTS) computes what
%   sketchscoremap's AT.values hold, nImage-by-D-by-P (D the elements of all
%   TEMPLATES, which share one bank; P the rows of PLACEMENTS, [dx dy]
%   offsets from the image centre), with one gather of every read of every
%   element over all images instead of a loop: the fastest plain
%   Octave-language way we found, kept to show what the compiled scorer
%   gains over it.
%
%   Example:
%     v = classify_plainvalues(model.templates, sketchresponses(imgs, model.bank), [0 0]);
%
%   See also: sketchscoremap, sketchscore_oracle, sketchclassify.
  D = sum(cellfun(@(t) t.count, templates));
  [index, nRead] = readIndex(templates, resp.sx, resp.sy, placements);
  values = elementValues(resp, index, nRead, D);
end

function [index, nRead] = readIndex(templates, sx, sy, placements)
% Linear indices into one image's stacked energies (sx*sy*nFilter, then a
% sentinel) of every read of every element: nRead-by-(D*nPlace), the
% placements slowest. Reads that leave the image, every read of an element
% placed outside it, and the padding of elements with fewer reads point at
% the sentinel -1e10, the search's start value, which no energy loses to.
  sentinel = sx * sy * templates{1}.bank.nFilter + 1;
  X = cell(1, numel(templates));
  Y = X;
  G = X;
  for k = 1:numel(templates)
    [X{k}, Y{k}, G{k}] = elementReads(templates{k});
  end
  nRead = max(cellfun('size', X, 1));
  for k = 1:numel(templates)
    pad = nRead - size(X{k}, 1);
    X{k} = [X{k}; repmat(X{k}(1, :), pad, 1)];   % repeated reads: the same maximum
    Y{k} = [Y{k}; repmat(Y{k}(1, :), pad, 1)];
    G{k} = [G{k}; repmat(G{k}(1, :), pad, 1)];
  end
  X = [X{:}];
  Y = [Y{:}];
  G = [G{:}];
  centre = ceil(templates{1}.imageSize / 2);
  nPlace = size(placements, 1);
  index = zeros(nRead + 1, size(X, 2) * nPlace);
  for p = 1:nPlace
    % Row 1 of X, Y is each element's own placed position.
    dx = ceil(sx / 2) + placements(p, 1) - centre(1);
    dy = ceil(sy / 2) + placements(p, 2) - centre(2);
    px = X + dx;
    py = Y + dy;
    lin = (G - 1) * (sx * sy) + (py - 1) * sx + px;
    out = px < 1 | px > sx | py < 1 | py > sy;
    out = bsxfun(@or, out, out(1, :));
    lin(out) = sentinel;
    index(:, (p - 1) * size(X, 2) + (1:size(X, 2))) = [repmat(sentinel, 1, size(X, 2)); lin];
  end
  nRead = nRead + 1;
end

function [X, Y, G] = elementReads(t)
% The pursuit's perturbations of each element of template T, in the
% template's frame: nRead-by-count positions X, Y and 1-based filters G,
% row 1 the element itself (every search reads its own position: l = 0,
% d = 0, or dx = dy = 0 for a position-only filter).
  bank = t.bank;
  nOrient = bank.nOrient;
  L = t.options.locShift;
  os = t.options.orientShift;
  f = t.filter(:)';
  x = t.x(:)';
  y = t.y(:)';
  iso = bank.isIso(f);
  % Oriented: the module's offset tables (its constant for pi, rounded half
  % up); reads over (d, l), the element's own read moved to the front.
  l = (-L:L)';
  theta = ((0:nOrient - 1) * 3.1415926) / nOrient;
  cosOff = floor(l * cos(theta) + 0.5);            % (2L+1)-by-nOrient
  sinOff = floor(l * sin(theta) + 0.5);
  o = bank.orientation(f);
  o(iso) = 0;
  s = floor((f - 1) / nOrient);
  [d, li] = ndgrid(-os:os, 1:2 * L + 1);
  self = find(d(:) == 0 & li(:) == L + 1);
  order = [self; setdiff((1:numel(d))', self)];
  d = d(:);
  li = li(:);
  d = d(order);
  li = li(order);
  op = bsxfun(@plus, o, d);
  op(op >= nOrient) = op(op >= nOrient) - nOrient;
  op(op < 0) = op(op < 0) + nOrient;
  G = bsxfun(@plus, s * nOrient, op) + 1;
  X = bsxfun(@plus, x, cosOff(li + (2 * L + 1) * o));
  Y = bsxfun(@plus, y, sinOff(li + (2 * L + 1) * o));
  if any(iso)
    [dx, dy] = ndgrid(-L:L, -L:L);
    self = find(dx(:) == 0 & dy(:) == 0);
    order = [self; setdiff((1:numel(dx))', self)];
    n = max(size(X, 1), numel(dx));
    X = [X; repmat(X(1, :), n - size(X, 1), 1)];
    Y = [Y; repmat(Y(1, :), n - size(Y, 1), 1)];
    G = [G; repmat(G(1, :), n - size(G, 1), 1)];
    k = [order; repmat(self, n - numel(order), 1)];
    X(:, iso) = bsxfun(@plus, x(iso), dx(k(:)));
    Y(:, iso) = bsxfun(@plus, y(iso), dy(k(:)));
    G(:, iso) = repmat(f(iso), n, 1);
  end
end

function V = elementValues(resp, index, nRead, D)
% Each element's largest read, for every image of RESP: nImage-by-D-by-nShift.
% A NaN energy never wins, as in the pursuit's search; an element with no
% read inside the image, or only NaN reads, has value 0.
  n = resp.nImage;
  nF = resp.nFilter;
  area = resp.sx * resp.sy;
  E = reshape(cat(3, resp.energyMap{:}), area, n, nF);
  E = reshape(permute(E, [1 3 2]), area * nF, n);
  E(isnan(E)) = -1e10;
  E(end + 1, :) = -1e10;
  nCol = size(index, 2);
  V = max(reshape(E(index(:), :), nRead, nCol, n), [], 1);
  V = reshape(reshape(V, nCol, n)', n, D, nCol / D);
  V(~(V > -1e10)) = 0;
end
