function args = strokelearn_case_make(p)
% STROKELEARN_CASE_MAKE  Build the 32 arguments of a generated strokelearn case.
%   ARGS = STROKELEARN_CASE_MAKE(P) returns a 1-by-32 cell ARGS for
%   strokelearn(ARGS{:}) or reference_strokelearn(ARGS{:}). Every array in it
%   has storage of its own (nothing is shared between elements), so the
%   module's in-place writes land in ARGS alone; calling this twice with the
%   same P gives two equal, independent argument sets.
%
%   Fields of P (all optional; the scalars are passed as given, so fractional
%   values exercise the module's rounding):
%     seed         generator seed                          default 1
%     nImage       images                                  default 2
%     nFilter      filters                                 default 4
%     nOrient      orientations per scale                  default 2
%     nIso         trailing position-only filters          default 0
%     halfSize     half size of each filter                default ones
%     sx, sy       image rows and columns                  default 12, 14
%     locShift     location shift range                    default 1
%     orientShift  orientation shift range                 default 1
%     maxElements  bound on the count                      default 4.5
%     threshold    average-response threshold              default 1
%     ignored      values of arguments 26 and 27           default {0, 0}
%     nanEnergy    rows [i f x y] (i, f from 0): NaN put into that energy
%                  map at (x, y), or everywhere when x is 0  default none
%     energyScale  factor on cos^2 + sin^2 in the energy maps given; explaining
%                  away recomputes the plain sum                default 1
%     constEnergy  a value: every energy map holds it everywhere, in place
%                  of cos^2 + sin^2                        default [] (off)
%     peaks        rows [i f x y v]: energy v put into that map at (x, y),
%                  after constEnergy                       default none
%     nanSin       rows [i f x y]: NaN put into that sine map   default none
%     specials     true: NaN and -0 put into the first sketch kernel and a
%                  NaN into commonSketch                   default false
%     spare        extra entries of each output buffer, beyond
%                  max(1, ceil(maxElements))               default 2
%
%   Maps hold values uniform in [-1, 1] with energy cos^2 + sin^2; kernels
%   hold small values of both signs, except a centre 1 in the cosine-cosine
%   and sine-sine kernels of a filter onto itself; sketch kernels hold values in [0, 1);
%   the output buffers hold -7, -8, -9 and -5.
%
%   Example:
%     args = strokelearn_case_make(struct('seed', 3, 'nOrient', 3));
  d = struct('seed', 1, 'nImage', 2, 'nFilter', 4, 'nOrient', 2, 'nIso', 0, ...
             'halfSize', [], 'sx', 12, 'sy', 14, 'locShift', 1, ...
             'orientShift', 1, 'maxElements', 4.5, 'threshold', 1, ...
             'nanEnergy', zeros(0, 4), 'nanSin', zeros(0, 4), 'peaks', zeros(0, 5), ...
             'energyScale', 1, 'constEnergy', [], 'specials', false, 'spare', 2);
  d.ignored = {0, 0};
  names = fieldnames(p);
  for k = 1:numel(names)
    d.(names{k}) = p.(names{k});
  end
  p = d;

  r = @(v) fix(floor(v + 0.5));
  nI = r(p.nImage);
  nF = r(p.nFilter);
  nO = r(p.nOrient);
  nS = fix(floor((nF + 1) / nO));
  sx = r(p.sx);
  sy = r(p.sy);
  if isempty(p.halfSize)
    p.halfSize = ones(1, nF);
  end
  hh = zeros(1, nF);
  for f = 1:nF
    hh(f) = r(p.halfSize(f));
  end
  st = p.seed;

  cosMap = cell(nI, nF);
  sinMap = cell(nI, nF);
  energyMap = cell(nI, nF);
  for f = 1:nF
    for i = 1:nI
      [v, st] = strokelearn_case_lcg(st, 2 * sx * sy);
      c = reshape(2 * v(1:sx * sy) - 1, sx, sy);
      s = reshape(2 * v(sx * sy + 1:end) - 1, sx, sy);
      cosMap{i, f} = c;
      sinMap{i, f} = s;
      energyMap{i, f} = p.energyScale * (c .* c + s .* s);
    end
  end
  if ~isempty(p.constEnergy)
    for k = 1:numel(energyMap)
      energyMap{k} = p.constEnergy * ones(sx, sy);
    end
  end
  for k = 1:size(p.peaks, 1)
    q = p.peaks(k, :);
    energyMap{q(1) + 1, q(2) + 1}(q(3), q(4)) = q(5);
  end
  for k = 1:size(p.nanEnergy, 1)
    q = p.nanEnergy(k, :);
    if q(3) == 0
      energyMap{q(1) + 1, q(2) + 1}(:) = NaN;
    else
      energyMap{q(1) + 1, q(2) + 1}(q(3), q(4)) = NaN;
    end
  end
  for k = 1:size(p.nanSin, 1)
    q = p.nanSin(k, :);
    sinMap{q(1) + 1, q(2) + 1}(q(3), q(4)) = NaN;
  end

  corr = cell(1, 4);
  for t = 1:4
    corr{t} = cell(nF, nF);
    for f = 1:nF
      for fs = 1:nF
        side = 2 * (hh(f) + hh(fs)) + 1;
        [v, st] = strokelearn_case_lcg(st, side * side);
        K = reshape(0.2 * v - 0.1, side, side);
        % A filter carries itself fully onto its own cosine and sine, so
        % explaining away mostly removes an element's energy.
        if fs == f && (t == 1 || t == 4)
          K((side + 1) / 2, (side + 1) / 2) = 1;
        end
        corr{t}{fs, f} = K;
      end
    end
  end

  kern = cell(1, 3);
  for t = 1:3
    kern{t} = cell(1, nF);
    for f = 1:nF
      side = 2 * hh(f) + 1;
      [v, st] = strokelearn_case_lcg(st, side * side);
      if t < 3
        kern{t}{f} = reshape(v - 0.5, side, side);
      else
        kern{t}{f} = reshape(v, side, side);
      end
    end
  end

  [v, st] = strokelearn_case_lcg(st, sx * sy);
  commonSketch = reshape(0.5 * v - 0.25, sx, sy);
  scaleSketch = cell(1, nS + 1);
  for s = 1:nS + 1
    scaleSketch{s} = zeros(sx, sy);
  end
  imageRecon = cell(1, nI);
  imageSketch = cell(1, nI);
  for i = 1:nI
    [v, st] = strokelearn_case_lcg(st, sx * sy);
    imageRecon{i} = reshape(v - 0.5, sx, sy);
    imageSketch{i} = zeros(sx, sy);
  end
  imageScaleSketch = cell(nS + 1, nI);
  for i = 1:nI
    for s = 1:nS + 1
      [v, st] = strokelearn_case_lcg(st, sx * sy);
      imageScaleSketch{s, i} = reshape(0.4 * v, sx, sy);
    end
  end

  if p.specials && nF > 0
    K = kern{3}{1};
    K(1) = NaN;
    K(end) = -0;
    kern{3}{1} = K;
    commonSketch(min(3, sx), min(3, sy)) = NaN;
  end

  nOut = max(1, ceil(p.maxElements)) + p.spare;
  outFilter = -7 * ones(1, nOut);
  outX = -8 * ones(1, nOut);
  outY = -9 * ones(1, nOut);
  outCount = -5;

  args = {p.nImage, p.nFilter, p.nOrient, p.nIso, cosMap, sinMap, energyMap, ...
          corr{1}, corr{2}, corr{3}, corr{4}, p.halfSize, p.sx, p.sy, ...
          kern{1}, kern{2}, kern{3}, commonSketch, scaleSketch, imageRecon, ...
          imageScaleSketch, imageSketch, p.locShift, p.orientShift, ...
          p.maxElements, p.ignored{1}, p.ignored{2}, p.threshold, ...
          outFilter, outX, outY, outCount};
end
