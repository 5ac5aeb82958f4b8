function bank = sketchbank(varargin)
% SKETCHBANK  Bank of paired cosine/sine filters for sketch learning.
%   BANK = SKETCHBANK('name', value, ...) builds nScale x nOrient oriented
%   Gabor-type filter pairs, followed by optional position-only (isotropic)
%   pairs. Filter f (1-based) has scale floor((f-1)/nOrient)+1 and orientation
%   index o = mod(f-1, nOrient) for the oriented filters; the isotropic filters
%   come last, in the order of 'isoHalfSizes'.
%
%   Orientation o stands for the angle theta = o*pi/nOrient. Positions are
%   (x, y) = (row, column), and strokelearn perturbs the location of an
%   element of orientation o along the direction (cos(theta), sin(theta)) in
%   (x, y). By default (shift 'across') the bar that filter o responds to best
%   is turned by pi/2 against that direction, so an element moves sideways to
%   its stroke and absorbs the small sideways jitter of strokes between
%   images: orientation 0 is then a bar along the columns (level in a
%   picture). With shift 'along' the bar runs in the direction of the shift:
%   orientation 0 is a bar along the rows (upright in a picture), and an
%   element slides along its own stroke.
%
%   Every cosine and sine kernel has zero sum and unit Euclidean norm; the
%   cosine kernel is even and the sine kernel odd, so the two are orthogonal.
%   The sketch kernel of an oriented filter is a thin bar of the filter's
%   length along its orientation; that of an isotropic filter is a small disc.
%
%   Options (defaults in brackets):
%     'nOrient'       orientations per scale [16]
%     'halfSizes'     half size h of each scale; kernels are (2h+1)^2 [[5 7]]
%     'isoHalfSizes'  half sizes of the position-only filters [[]]
%     'elongation'    ratio of the envelope's length along the bar to its
%                     width across [1.6]
%     'wavelength'    wavelength across the bar, as a multiple of h [0.9]
%     'sketchWidth'   thickness of the sketch bars, in elements [1]
%     'shift'         'along' or 'across': direction of the location shift
%                     relative to the bar ['across']
%
%   Fields of BANK:
%     nOrient, nScale (oriented scales), nIso, nFilter
%     halfSize      1-by-nFilter half sizes h(f)
%     cosKernel, sinKernel, sketchKernel   1-by-nFilter cells of (2h+1)^2 kernels
%     orientation   1-by-nFilter orientation index 0..nOrient-1 (NaN: isotropic)
%     angle         1-by-nFilter direction of the bar in radians (NaN:
%                   isotropic)
%     shiftAngle    1-by-nFilter direction of the location shift, o*pi/nOrient
%     scale         1-by-nFilter 1-based scale; isotropic filters count on after
%                   the oriented scales
%     isIso         1-by-nFilter logical
%     options       the options used
%
%   Example:
%     bank = sketchbank('nOrient', 8, 'halfSizes', [4 6], 'isoHalfSizes', 3);
%     bank.nFilter                      % 17: 8 orientations at 2 scales, 1 disc
%     tiles = [bank.cosKernel(1:8), bank.sinKernel(1:8)];   % the first scale
%     imwrite(sketchmontage(tiles, 8, 'zoom', 4), 'kernels.png');  % cosines above sines
%
%   See also: sketchresponses, sketchcorr, sketchlearn, sketchstroke.
  defaults = struct('nOrient', 16, 'halfSizes', [5 7], 'isoHalfSizes', [], ...
                    'elongation', 1.6, 'wavelength', 0.9, 'sketchWidth', 1, ...
                    'shift', 'across');
  opts = sketchparseopts(defaults, varargin, 'sketchbank');
  sketchcheckoption(opts.nOrient, 'sketchbank', 'nOrient', 'whole', 1);
  checkHalfSizes(opts.halfSizes, 'halfSizes');
  if ~isempty(opts.isoHalfSizes)
    checkHalfSizes(opts.isoHalfSizes, 'isoHalfSizes');
  end
  for name = {'elongation', 'wavelength', 'sketchWidth'}
    sketchcheckoption(opts.(name{1}), 'sketchbank', name{1}, 'positive');
  end
  sketchcheckoption(opts.shift, 'sketchbank', 'shift', 'choice', {'along', 'across'});
  turn = 0;
  if strcmpi(opts.shift, 'across')
    turn = pi / 2;
  end
  if isempty(opts.halfSizes) && isempty(opts.isoHalfSizes)
    error('sketchbank:badArgument', 'sketchbank: the bank has no filter');
  end

  nOrient = double(opts.nOrient);
  hs = double(opts.halfSizes(:)');
  iso = double(opts.isoHalfSizes(:)');
  nScale = numel(hs);
  nIso = numel(iso);
  nFilter = nScale * nOrient + nIso;

  bank = struct();
  bank.nOrient = nOrient;
  bank.nScale = nScale;
  bank.nIso = nIso;
  bank.nFilter = nFilter;
  bank.halfSize = zeros(1, nFilter);
  bank.cosKernel = cell(1, nFilter);
  bank.sinKernel = cell(1, nFilter);
  bank.sketchKernel = cell(1, nFilter);
  bank.orientation = nan(1, nFilter);
  bank.angle = nan(1, nFilter);
  bank.shiftAngle = nan(1, nFilter);
  bank.scale = zeros(1, nFilter);
  bank.isIso = false(1, nFilter);

  f = 0;
  for s = 1:nScale
    h = hs(s);
    for o = 0:nOrient - 1
      f = f + 1;
      theta = o * pi / nOrient;
      bar = theta + turn;
      [c, sn] = gaborPair(h, bar, opts.elongation, opts.wavelength);
      bank.halfSize(f) = h;
      bank.cosKernel{f} = c;
      bank.sinKernel{f} = sn;
      bank.sketchKernel{f} = sketchstroke(h, bar, h, opts.sketchWidth);
      bank.orientation(f) = o;
      bank.angle(f) = bar;
      bank.shiftAngle(f) = theta;
      bank.scale(f) = s;
    end
  end
  for j = 1:nIso
    f = f + 1;
    h = iso(j);
    [c, sn] = radialPair(h, opts.wavelength);
    bank.halfSize(f) = h;
    bank.cosKernel{f} = c;
    bank.sinKernel{f} = sn;
    bank.sketchKernel{f} = sketchstroke(h, NaN, h / 3);
    bank.scale(f) = floor((f - 1) / nOrient) + 1;
    bank.isIso(f) = true;
  end
  bank.options = opts;
end

function [c, s] = gaborPair(h, theta, elongation, wavelength)
% Elongated Gaussian envelope along the bar, a wave across it.
  [dy, dx] = meshgrid(-h:h, -h:h);
  along = dx * cos(theta) + dy * sin(theta);
  across = -dx * sin(theta) + dy * cos(theta);
  sigmaAlong = max(h, 0.5) / 2;
  sigmaAcross = sigmaAlong / elongation;
  env = exp(-along .^ 2 / (2 * sigmaAlong ^ 2) - across .^ 2 / (2 * sigmaAcross ^ 2));
  omega = 2 * pi / (wavelength * max(h, 0.5));
  c = env .* cos(omega * across);
  s = env .* sin(omega * across);
  [c, s] = finishPair(c, s, env);
end

function [c, s] = radialPair(h, wavelength)
% The same wave profile, run along the radius: no preferred direction.
  [dy, dx] = meshgrid(-h:h, -h:h);
  r = sqrt(dx .^ 2 + dy .^ 2);
  sigma = max(h, 0.5) / 2;
  env = exp(-r .^ 2 / (2 * sigma ^ 2));
  omega = 2 * pi / (wavelength * max(h, 0.5));
  c = env .* cos(omega * r);
  s = env .* sin(omega * r);
  [c, s] = finishPair(c, s, env);
  % The radial sine is even too: keep it orthogonal to the cosine.
  s = s - sum(s(:) .* c(:)) * c;
  s = s / norm(s(:));
end

function [c, s] = finishPair(c, s, env)
% Remove the DC under the envelope (so flat regions give no response), then
% scale to unit norm.
  c = c - env * (sum(c(:)) / sum(env(:)));
  s = s - env * (sum(s(:)) / sum(env(:)));
  c = c - mean(c(:));
  s = s - mean(s(:));
  nc = norm(c(:));
  ns = norm(s(:));
  if nc > 0
    c = c / nc;
  end
  if ns > 0
    s = s / ns;
  end
end

function checkHalfSizes(v, name)
  if ~isnumeric(v) || ~isreal(v) || ~isvector(v) || any(~isfinite(v)) || ...
     any(v ~= round(v)) || any(v < 1)
    error('sketchbank:badArgument', ...
          'sketchbank: ''%s'' must be a vector of whole numbers >= 1', name);
  end
end

%!test
%! b = sketchbank('nOrient', 4, 'halfSizes', [2 3], 'isoHalfSizes', 1);
%! assert (b.nFilter, 9);
%! assert (b.halfSize, [2 2 2 2 3 3 3 3 1]);
%! assert (b.isIso, [false(1, 8), true]);
%! for f = 1:b.nFilter
%!   assert (abs (sum (b.cosKernel{f}(:))) < 1e-12 && abs (norm (b.sinKernel{f}(:)) - 1) < 1e-12);
%! end
%!test
%! b = sketchbank ();
%! assert (b.options.nOrient == 16 && isequal (b.options.halfSizes, [5 7]));
%!error <whole number> sketchbank ('nOrient', 0)
%!error <unknown option> sketchbank ('orientations', 8)
