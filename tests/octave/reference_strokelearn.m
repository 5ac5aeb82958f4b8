function [cosMap, sinMap, energyMap, commonSketch, scaleSketch, imageRecon, ...
          imageScaleSketch, imageSketch, outFilter, outX, outY, outCount, text] = ...
    reference_strokelearn(varargin)
% REFERENCE_STROKELEARN  Plain-language model of one strokelearn call.
%   [COSMAP, SINMAP, ENERGYMAP, COMMONSKETCH, SCALESKETCH, IMAGERECON, ...
%    IMAGESCALESKETCH, IMAGESKETCH, OUTFILTER, OUTX, OUTY, OUTCOUNT, TEXT] = ...
%     REFERENCE_STROKELEARN(A1, ..., A32)
%   takes the same 32 arguments as the strokelearn module, in the same
%   positions, and returns as outputs the arrays that the module overwrites in
%   place, plus TEXT, the progress lines the module prints, concatenated.
%   It is written loop by loop, in the module's order of floating-point
%   operations, so that its results can be compared bit for bit with the
%   module's. It is a test oracle, not a tool: it is slow and checks nothing.
%
%   Arguments (as for strokelearn; cells are read by linear index):
%     1 nImage, 2 nFilter, 3 nOrient, 4 nIso        rounded scalars
%     5 cosMap, 6 sinMap, 7 energyMap               cells, image i and filter f
%                                                   at i + f*nImage (0-based)
%     8 corrCC, 9 corrCS, 10 corrSC, 11 corrSS      cells, fs + f*nFilter
%     12 halfSize                                   nFilter doubles
%     13 sx, 14 sy                                  rounded image size
%     15 cosKernel, 16 sinKernel, 17 sketchKernel   cells, one per filter
%     18 commonSketch                               image
%     19 scaleSketch                                cell, nScale + 1 images
%     20 imageRecon, 22 imageSketch                 cells, one per image
%     21 imageScaleSketch                           cell, i*(nScale + 1) + s
%     23 locShift, 24 orientShift                   rounded scalars
%     25 maxElements, 28 threshold                  scalars, not rounded
%     26, 27                                        ignored
%     29 outFilter, 30 outX, 31 outY, 32 outCount   output buffers
%   There are no defaults: all 32 arguments must be given.
%
%   Two behaviours beyond the plain description are modelled as the module
%   has them: an iteration in which no candidate scores above -1e10 selects
%   nothing and ends the pursuit; and an image whose local-maximum record of
%   the selected element holds no position (0, 0, 0) is neither drawn into
%   nor explained away.
%
%   Example:
%     args = strokelearn_case_make(struct('seed', 7));
%     [c, s, e, cs] = reference_strokelearn(args{:});
%
%   See also: strokelearn_case_make, test_strokelearn_reference.

  a = varargin;

  nImage = roundHalfUp(a{1});
  nFilter = roundHalfUp(a{2});
  nOrient = roundHalfUp(a{3});
  nScale = fix(floor((nFilter + 1.0) / nOrient));
  nIso = roundHalfUp(a{4});
  cosMap = a{5};
  sinMap = a{6};
  energyMap = a{7};
  corrCC = a{8};
  corrCS = a{9};
  corrSC = a{10};
  corrSS = a{11};
  halfSize = a{12};
  sx = roundHalfUp(a{13});
  sy = roundHalfUp(a{14});
  cosKernel = a{15};
  sinKernel = a{16};
  sketchKernel = a{17};
  commonSketch = a{18};
  scaleSketch = a{19};
  imageRecon = a{20};
  imageScaleSketch = a{21};
  imageSketch = a{22};
  L = roundHalfUp(a{23});
  orientShift = roundHalfUp(a{24});
  maxElements = double(a{25}(1));
  threshold = double(a{28}(1));
  outFilter = a{29};
  outX = a{30};
  outY = a{31};
  outCount = a{32};

  % h(f) for filter f lives at hh(f + 1).
  hh = zeros(1, nFilter);
  for f = 0:nFilter - 1
    hh(f + 1) = roundHalfUp(halfSize(f + 1));
  end

  % Everything the searches need, in one record.
  P = struct('nImage', nImage, 'nFilter', nFilter, 'nOrient', nOrient, ...
             'nIso', nIso, 'sx', sx, 'sy', sy, 'L', L, ...
             'orientShift', orientShift);
  P.hh = hh;

  % Candidate flags, one sx-by-sy array per filter, read only at candidates.
  alive = cell(1, nFilter);
  for f = 0:nFilter - 1
    alive{f + 1} = ones(sx, sy);
  end

  % Orientation offset tables: row o + 1, shift l at column l + L + 1.
  sinOffset = zeros(nOrient, 2 * L + 1);
  cosOffset = zeros(nOrient, 2 * L + 1);
  for o = 0:nOrient - 1
    theta = (o * 3.1415926) / nOrient;
    st = sin(theta);
    ct = cos(theta);
    for l = -L:L
      sinOffset(o + 1, l + L + 1) = roundHalfUp(l * st);
      cosOffset(o + 1, l + L + 1) = roundHalfUp(l * ct);
    end
  end
  P.sinOffset = sinOffset;
  P.cosOffset = cosOffset;

  % Local-maximum maps of image i and filter f at f + i*nFilter + 1, each
  % Nx-by-Ny, candidate (x, y) at (x - L - h, y - L - h).
  nList = nImage * nFilter;
  lmX = cell(1, nList);
  lmY = cell(1, nList);
  lmFilter = cell(1, nList);
  lmValue = cell(1, nList);
  for i = 0:nImage - 1
    for f = 0:nFilter - 1
      h = hh(f + 1);
      e = f + i * nFilter + 1;
      Nx = sx - 2 * (L + h);
      Ny = sy - 2 * (L + h);
      lmX{e} = zeros(Nx, Ny);
      lmY{e} = zeros(Nx, Ny);
      lmFilter{e} = zeros(Nx, Ny);
      lmValue{e} = zeros(Nx, Ny);
      for x = L + h + 1:sx - L - h
        for y = L + h + 1:sy - L - h
          [v, r] = searchOne(P, energyMap, i, f, x, y);
          lmX{e}(x - L - h, y - L - h) = r(1);
          lmY{e}(x - L - h, y - L - h) = r(2);
          lmFilter{e}(x - L - h, y - L - h) = r(3);
          lmValue{e}(x - L - h, y - L - h) = v;
        end
      end
    end
  end

  text = '';
  count = 0;
  while true
    best = -1e10;
    haveBest = false;
    bf = 0;
    bx = 0;
    by = 0;
    for f = 0:nFilter - 1
      h = hh(f + 1);
      for x = L + h + 1:sx - L - h
        for y = L + h + 1:sy - L - h
          if alive{f + 1}(x, y) == 0
            continue;
          end
          score = 0.0;
          for i = 0:nImage - 1
            score = score + lmValue{f + i * nFilter + 1}(x - L - h, y - L - h);
          end
          if score > best
            best = score;
            haveBest = true;
            bf = f;
            bx = x;
            by = y;
          end
          if threshold > score / nImage
            alive{f + 1}(x, y) = 0;
          end
        end
      end
    end

    % No candidate beat the starting value: nothing to select.
    if ~haveBest
      break;
    end

    if best / nImage > threshold
      f = bf;
      x = bx;
      y = by;
      h = hh(f + 1);
      s = fix(f / nOrient);
      commonSketch = stampSketch(commonSketch, sketchKernel, hh, sx, sy, x, y, f);
      scaleSketch{s + 1} = stampSketch(scaleSketch{s + 1}, sketchKernel, hh, sx, sy, x, y, f);
      for i = 0:nImage - 1
        e = f + i * nFilter + 1;
        xp = lmX{e}(x - L - h, y - L - h);
        yp = lmY{e}(x - L - h, y - L - h);
        fp = lmFilter{e}(x - L - h, y - L - h);
        % An image whose search took no value holds no instance.
        if xp == 0 && yp == 0 && fp == 0
          continue;
        end
        imageRecon{i + 1} = addReconstruction(imageRecon{i + 1}, cosMap, sinMap, ...
            cosKernel, sinKernel, hh, nImage, sx, sy, xp, yp, fp, i);
        q = i * (nScale + 1) + s + 1;
        imageScaleSketch{q} = stampSketch(imageScaleSketch{q}, sketchKernel, hh, sx, sy, xp, yp, fp);
        imageSketch{i + 1} = stampSketch(imageSketch{i + 1}, sketchKernel, hh, sx, sy, xp, yp, fp);
        [cosMap, sinMap, energyMap] = explainAway(cosMap, sinMap, energyMap, ...
            corrCC, corrCS, corrSC, corrSS, hh, nImage, nFilter, sx, sy, i, fp, xp, yp);
      end

      % Refresh the windows around the template position.
      hs = hh(f + 1);
      for i = 0:nImage - 1
        for g = 0:nFilter - 1
          hg = hh(g + 1);
          R = L + hg + hs;
          e = g + i * nFilter + 1;
          for xr = max(L + hg + 1, x - R):min(sx - L - hg, x + R)
            for yr = max(L + hg + 1, y - R):min(sy - L - hg, y + R)
              [v, r] = searchOne(P, energyMap, i, g, xr, yr);
              lmX{e}(xr - L - hg, yr - L - hg) = r(1);
              lmY{e}(xr - L - hg, yr - L - hg) = r(2);
              lmFilter{e}(xr - L - hg, yr - L - hg) = r(3);
              lmValue{e}(xr - L - hg, yr - L - hg) = v;
            end
          end
        end
      end

      count = count + 1;
      text = [text, sprintf('No. %d:  (filter = %d   x = %d   y = %d) --> average response = %s\n', ...
                            count, f + 1, x, y, formatF(best / nImage))]; %#ok<AGROW>
      outFilter(count) = f + 1;
      outX(count) = x;
      outY(count) = y;
    end

    if ~(best / nImage > threshold && maxElements > count)
      break;
    end
  end
  outCount(1) = count;
end

function n = roundHalfUp(v)
% Half up, then truncation to an integer, as the module converts scalars.
  n = fix(floor(double(v(1)) + 0.5));
end

function t = formatF(v)
% The C library's %f, which spells the infinities in lower case.
  if isinf(v) && v > 0
    t = 'inf';
  elseif isinf(v)
    t = '-inf';
  else
    t = sprintf('%f', v);
  end
end

function [best, rec] = searchOne(P, energyMap, i, f, x, y)
% The search chosen for filter f: by orientation for the first nFilter - nIso
% filters, by position for the rest.
  if f < P.nFilter - P.nIso
    [best, rec] = searchOriented(P, energyMap, i, f, x, y);
  else
    [best, rec] = searchPositional(P, energyMap, i, f, x, y);
  end
end

function [best, rec] = searchOriented(P, energyMap, i, f, x, y)
  nOrient = P.nOrient;
  nImage = P.nImage;
  sx = P.sx;
  sy = P.sy;
  L = P.L;
  os = P.orientShift;
  s = fix(f / nOrient);
  o = f - s * nOrient;
  best = -1e10;
  rec = [0, 0, 0];
  for l = -L:L
    xp = x + P.cosOffset(o + 1, l + L + 1);
    yp = y + P.sinOffset(o + 1, l + L + 1);
    if xp < 1 || xp > sx || yp < 1 || yp > sy
      continue;
    end
    q = (yp - 1) * sx + xp;
    for d = -os:os
      op = o + d;
      if op >= nOrient
        op = op - nOrient;
      elseif op < 0
        op = op + nOrient;
      end
      g = s * nOrient + op;
      v = energyMap{g * nImage + i + 1}(q);
      if v > best
        best = v;
        rec = [xp, yp, g];
      end
    end
  end
end

function [best, rec] = searchPositional(P, energyMap, i, f, x, y)
  sx = P.sx;
  sy = P.sy;
  L = P.L;
  best = -1e10;
  rec = [0, 0, 0];
  m = energyMap{f * P.nImage + i + 1};
  for dx = -L:L
    for dy = -L:L
      xp = x + dx;
      yp = y + dy;
      if xp < 1 || xp > sx || yp < 1 || yp > sy
        continue;
      end
      v = m((yp - 1) * sx + xp);
      if v > best
        best = v;
        rec = [xp, yp, f];
      end
    end
  end
end

function p = stampSketch(p, sketchKernel, hh, sx, sy, x, y, f)
% Pixelwise maximum with the sketch kernel; an equal or NaN image value
% takes the kernel value.
  a = hh(f + 1);
  K = sketchKernel{f + 1};
  for xx = max(1, x - a):min(sx, x + a)
    for yy = max(1, y - a):min(sy, y + a)
      k = (yy - y + a) * (2 * a + 1) + (xx - x + a) + 1;
      q = (yy - 1) * sx + xx;
      if ~(p(q) > K(k))
        p(q) = K(k);
      end
    end
  end
end

function p = addReconstruction(p, cosMap, sinMap, cosKernel, sinKernel, hh, ...
                               nImage, sx, sy, x, y, f, i)
  c = cosMap{i + f * nImage + 1}((y - 1) * sx + x);
  s = sinMap{i + f * nImage + 1}((y - 1) * sx + x);
  a = hh(f + 1);
  KC = cosKernel{f + 1};
  KS = sinKernel{f + 1};
  for xx = max(1, x - a):min(sx, x + a)
    for yy = max(1, y - a):min(sy, y + a)
      k = (yy - y + a) * (2 * a + 1) + (xx - x + a) + 1;
      q = (yy - 1) * sx + xx;
      p(q) = (s * KS(k) + c * KC(k)) + p(q);
    end
  end
end

function [cosMap, sinMap, energyMap] = explainAway(cosMap, sinMap, energyMap, ...
    corrCC, corrCS, corrSC, corrSS, hh, nImage, nFilter, sx, sy, i, fs, x, y)
% The coefficient pair is read once, before any map is written.
  hs = hh(fs + 1);
  c = cosMap{i + fs * nImage + 1}((y - 1) * sx + x);
  s = sinMap{i + fs * nImage + 1}((y - 1) * sx + x);
  for f = 0:nFilter - 1
    m = hh(f + 1);
    a = m + hs;
    e = i + f * nImage + 1;
    kk = fs + f * nFilter + 1;
    CM = cosMap{e};
    SM = sinMap{e};
    EM = energyMap{e};
    KCC = corrCC{kk};
    KCS = corrCS{kk};
    KSC = corrSC{kk};
    KSS = corrSS{kk};
    for xx = max(1, x - a):min(sx, x + a)
      for yy = max(1, y - a):min(sy, y + a)
        k = (yy - y + a) * (2 * a + 1) + (xx - x + a) + 1;
        q = (yy - 1) * sx + xx;
        cv = CM(q) - (s * KSC(k) + c * KCC(k));
        sv = SM(q) - (s * KSS(k) + c * KCS(k));
        CM(q) = cv;
        SM(q) = sv;
        EM(q) = sv * sv + cv * cv;
      end
    end
    cosMap{e} = CM;
    sinMap{e} = SM;
    energyMap{e} = EM;
  end
end
