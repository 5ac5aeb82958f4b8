function resp = sketchresponses(images, bank, varargin)
% SKETCHRESPONSES  Cosine, sine and energy maps of images under a filter bank.
%   RESP = SKETCHRESPONSES(IMAGES, BANK, 'name', value, ...) filters every
%   image with every filter of BANK (from SKETCHBANK). The cosine response of
%   image I to filter f at position (x, y) is the inner product of the cosine
%   kernel, centred at (x, y), with the image, which is taken as zero outside
%   its borders:
%       cosMap(x, y) = sum over (dx, dy) of K(dx, dy) * I(x + dx, y + dy)
%   and likewise for the sine kernel; energy = cos.^2 + sin.^2. Large kernels
%   are applied through FFTs, small ones with conv2 (see 'method').
%
%   Arguments:
%     IMAGES  a cell array of equally sized real matrices, or an sx-by-sy-by-n
%             numeric array (one image per page).
%     BANK    a filter bank from SKETCHBANK.
%
%   Options (defaults in brackets):
%     'normalize'  divide each image's maps by one factor per image, so that
%                  its mean energy over all filters and positions is 1. One
%                  factor for all filters of an image keeps the maps linear in
%                  the image, which explaining away relies on [true]
%     'method'     'auto', 'fft' or 'conv2'. 'auto' uses conv2 for filters of
%                  half size up to RESP.conv2MaxHalfSize (3) and FFTs above ['auto']
%
%   Fields of RESP:
%     cosMap, sinMap, energyMap  nImage-by-nFilter cells; the maps of image i
%                                and filter f are at {i, f}, each sx-by-sy
%     scale       nImage-by-1 factors the maps were divided by (1 if not
%                 normalised)
%     sx, sy, nImage, nFilter, conv2MaxHalfSize
%
%   Example:
%     bank = sketchbank('nOrient', 8, 'halfSizes', 4);
%     img = zeros(32); img(8:24, 16) = 1;           % an upright bar
%     r = sketchresponses(img, bank);
%     [~, best] = max(cellfun(@(e) e(16, 16), r.energyMap));  % best is 5
%
%   See also: sketchbank, sketchcorr, sketchlearn.
  defaults = struct('normalize', true, 'method', 'auto');
  opts = sketchparseopts(defaults, varargin, 'sketchresponses');
  stack = sketchimagestack(images, 'sketchresponses');
  checkBank(bank, 'sketchresponses');
  if ~(islogical(opts.normalize) || isnumeric(opts.normalize)) || ~isscalar(opts.normalize)
    error('sketchresponses:badArgument', 'sketchresponses: ''normalize'' must be true or false');
  end
  if ~ischar(opts.method) || ~any(strcmpi(opts.method, {'auto', 'fft', 'conv2'}))
    error('sketchresponses:badArgument', ...
          'sketchresponses: ''method'' must be ''auto'', ''fft'' or ''conv2''');
  end

  % Measured in Octave 7 (single-threaded FFTW) on 28x28 to 112x112 images:
  % two conv2 calls with (2h+1)^2 kernels beat one complex FFT product per
  % image up to h = 3; above that the FFT path wins, and its cost does not
  % grow with h.
  conv2MaxHalfSize = 3;
  [sx, sy, nImage] = size(stack);
  nFilter = bank.nFilter;
  h = round(bank.halfSize);
  switch lower(opts.method)
    case 'fft'
      useFft = true(1, nFilter);
    case 'conv2'
      useFft = false(1, nFilter);
    otherwise
      useFft = h > conv2MaxHalfSize;
  end

  % Raw maps per filter as sx-by-sy-by-nImage stacks, and each image's total
  % energy, which fixes its normalisation before any map is stored.
  cosStack = cell(1, nFilter);
  sinStack = cell(1, nFilter);
  if any(useFft)
    % Zero padding of the largest half size keeps the circular products free
    % of wrap-around; one forward transform per image serves every filter,
    % and one complex product gives the cosine (real) and sine (imaginary) maps.
    restore = singlethreadfft(); %#ok<NASGU>
    hmax = max(h(useFft));
    P = fftSize(sx + hmax);
    Q = fftSize(sy + hmax);
    F = fft2(stack, P, Q);
    for f = find(useFft)
      W = conj(fft2(wrapKernel(bank.cosKernel{f}, P, Q))) + ...
          1i * conj(fft2(wrapKernel(bank.sinKernel{f}, P, Q)));
      R = ifft2(F .* W);
      cosStack{f} = real(R(1:sx, 1:sy, :));
      sinStack{f} = imag(R(1:sx, 1:sy, :));
    end
  end
  for f = find(~useFft)
    kc = rot90(bank.cosKernel{f}, 2);
    ks = rot90(bank.sinKernel{f}, 2);
    cosStack{f} = zeros(sx, sy, nImage);
    sinStack{f} = zeros(sx, sy, nImage);
    for i = 1:nImage
      cosStack{f}(:, :, i) = conv2(stack(:, :, i), kc, 'same');
      sinStack{f}(:, :, i) = conv2(stack(:, :, i), ks, 'same');
    end
  end
  scale = ones(nImage, 1);
  if opts.normalize && nFilter > 0
    total = zeros(nImage, 1);
    for f = 1:nFilter
      % Sums of squares as inner products, one per image, without temporaries.
      c = reshape(cosStack{f}, sx * sy, nImage);
      s = reshape(sinStack{f}, sx * sy, nImage);
      total = total + reshape(dot(c, c, 1) + dot(s, s, 1), [], 1);
    end
    m = total / (sx * sy * nFilter);
    ok = m > 0 & isfinite(m);
    scale(ok) = sqrt(m(ok));
  end

  % Every map is its own array: the pursuit writes them in place.
  resp = struct();
  resp.cosMap = cell(nImage, nFilter);
  resp.sinMap = cell(nImage, nFilter);
  resp.energyMap = cell(nImage, nFilter);
  for f = 1:nFilter
    for i = 1:nImage
      c = cosStack{f}(:, :, i);
      s = sinStack{f}(:, :, i);
      if scale(i) ~= 1
        c = c / scale(i);
        s = s / scale(i);
      end
      resp.cosMap{i, f} = c;
      resp.sinMap{i, f} = s;
      resp.energyMap{i, f} = c .^ 2 + s .^ 2;
    end
    cosStack{f} = [];
    sinStack{f} = [];
  end
  resp.scale = scale;
  resp.sx = sx;
  resp.sy = sy;
  resp.nImage = nImage;
  resp.nFilter = nFilter;
  resp.conv2MaxHalfSize = conv2MaxHalfSize;
end

function n = fftSize(n)
% The smallest size at least N with no prime factor above 7: FFTs of such
% sizes are several times faster than of a nearby prime (140 against 139).
  while max(factor(n)) > 7
    n = n + 1;
  end
end

function w = wrapKernel(k, P, Q)
% The kernel's offset (dx, dy) at circular index (dx mod P, dy mod Q).
  a = (size(k, 1) - 1) / 2;
  w = zeros(P, Q);
  w(mod(-a:a, P) + 1, mod(-a:a, Q) + 1) = k;
end

function checkBank(bank, caller)
  need = {'nFilter', 'halfSize', 'cosKernel', 'sinKernel'};
  if ~isstruct(bank) || ~isscalar(bank) || ~all(isfield(bank, need))
    error([caller ':badArgument'], '%s: BANK must be a filter bank from sketchbank', caller);
  end
end
