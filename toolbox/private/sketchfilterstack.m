function resp = sketchfilterstack(stack, unit, bank, normalize, method, say, energyOnly, asArray)
% SKETCHFILTERSTACK  The maps of SKETCHRESPONSES, from a checked image stack.
%   RESP = SKETCHFILTERSTACK(STACK, UNIT, BANK, NORMALIZE, METHOD, SAY)
%   filters the sx-by-sy-by-n double STACK (from SKETCHIMAGESTACK, whose
%   UNIT brings image k to image units) with every filter of BANK and returns
%   the struct that SKETCHRESPONSES documents. SAY is [] or a function of one
%   text line, called with progress lines about every two seconds.
%   RESP = SKETCHFILTERSTACK(..., ENERGYONLY) with ENERGYONLY true may leave
%   cosMap and sinMap empty (the compiled path does; the Octave paths fill
%   them): the scorer reads the energies alone.
%   RESP = SKETCHFILTERSTACK(..., ENERGYONLY, ASARRAY) with both true: on
%   the compiled path the energies come as RESP.energy, the module's one
%   sx-by-sy-by-n-by-nFilter array for the whole stack (RESP.energyMap
%   empty; SKETCHSCORE takes either), made in one call and never split
%   into n*nFilter cells; the Octave paths fill energyMap as before.
%
%   Paths: METHOD 'auto' filters with the compiled module SKETCHFILTER when
%   it is on the path (direct correlation, every value summed in one fixed
%   order: the same bits on every machine, thread count and stack size),
%   with the Octave paths below otherwise; 'fft' and 'conv2' always take
%   the Octave paths.
%
%   Memory: the maps are the only large arrays kept; besides them the call
%   holds one filter's stacks and, on the FFT path, three transforms of the
%   padded stack at a time; on the compiled path, the module's results for
%   a few images at a time (about 4 MB a map kind). Arithmetic: element-wise
%   only (no BLAS call, whose threads can be very slow on a busy machine),
%   FFTs on one thread.
%
%   Normalisation: each image is first multiplied by a power of two that
%   brings its peak into [1, 2). That is exact, so the normalised maps are
%   the same bit for bit as without it, but energies of images with huge
%   (1e160) or tiny values neither overflow nor underflow.
%
%   Example (from a toolbox function):
%     bank = sketchbank('nOrient', 4, 'halfSizes', 3);
%     [stack, unit] = sketchimagestack({eye(12), uint8(magic(12))}, 'caller');
%     resp = sketchfilterstack(stack, unit, bank, true, 'auto', []);
%
%   See also: sketchresponses, sketchimagestack.

  % Measured in Octave 7 (single-threaded FFTW) on 28x28 to 112x112 images:
  % two conv2 calls with (2h+1)^2 kernels beat one complex FFT product per
  % image up to h = 3; above that the FFT path wins, and its cost does not
  % grow with h.
  conv2MaxHalfSize = 3;
  [sx, sy, nImage] = size(stack);
  nFilter = bank.nFilter;
  h = round(bank.halfSize);
  switch lower(method)
    case 'fft'
      useFft = true(1, nFilter);
    case 'conv2'
      useFft = false(1, nFilter);
    otherwise
      useFft = h > conv2MaxHalfSize;
  end
  % The filters done in Octave: none when the module does them all.
  useModule = strcmpi(method, 'auto') && exist('sketchfilter') == 3 && ...
      sx * sy * nFilter < 2 ^ 31; %#ok<EXIST>
  octaveFilters = 1:nFilter;
  if useModule
    octaveFilters = [];
  end
  unit = unit(:);
  [stack, exponent] = sketchfilterscale(stack, unit, normalize);

  % Raw maps per filter as sx-by-sy-by-nImage stacks, and each image's total
  % energy, which fixes its normalisation before any map is stored.
  cosStack = cell(1, nFilter);
  sinStack = cell(1, nFilter);
  total = zeros(1, nImage);
  tStart = tic;
  tSaid = 0;
  done = 0;
  if useModule
    [moduleMaps, total] = compiledMaps(stack, bank, normalize, say, tStart, ...
                                       nargin > 6 && energyOnly, nargin > 7 && asArray);
  end
  if any(useFft(octaveFilters))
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
      R = R(1:sx, 1:sy, :);
      cosStack{f} = real(R);
      sinStack{f} = imag(R);
      R = []; %#ok<NASGU>
      total = addEnergy(total, cosStack{f}, sinStack{f}, normalize);
      [done, tSaid] = progress(say, done + 1, nFilter, tStart, tSaid);
    end
    F = []; %#ok<NASGU>
  end
  for f = octaveFilters(~useFft(octaveFilters))
    kc = rot90(bank.cosKernel{f}, 2);
    ks = rot90(bank.sinKernel{f}, 2);
    cosStack{f} = zeros(sx, sy, nImage);
    sinStack{f} = zeros(sx, sy, nImage);
    for i = 1:nImage
      cosStack{f}(:, :, i) = conv2(stack(:, :, i), kc, 'same');
      sinStack{f}(:, :, i) = conv2(stack(:, :, i), ks, 'same');
    end
    total = addEnergy(total, cosStack{f}, sinStack{f}, normalize);
    [done, tSaid] = progress(say, done + 1, nFilter, tStart, tSaid);
  end
  clear stack;
  d = ones(nImage, 1);
  scale = ones(nImage, 1);
  if normalize && nFilter > 0
    m = total(:) / (sx * sy * nFilter);
    ok = m > 0 & isfinite(m);
    d(ok) = sqrt(m(ok));
    scale(ok) = pow2(d(ok), -exponent(ok)) .* unit(ok);
  end
  divisor = reshape(d, 1, 1, nImage);

  % Every map is its own array (num2cell copies each page): the pursuit
  % writes them in place. Each filter's raw stacks go as its maps come.
  resp = struct();
  resp.cosMap = cell(nImage, nFilter);
  resp.sinMap = cell(nImage, nFilter);
  resp.energyMap = cell(nImage, nFilter);
  if useModule && ~iscell(moduleMaps)
    resp.energy = moduleMaps;
  elseif useModule
    [resp.cosMap, resp.sinMap, resp.energyMap] = moduleMaps{:};
  end
  for f = octaveFilters
    c = cosStack{f} ./ divisor;
    cosStack{f} = [];
    s = sinStack{f} ./ divisor;
    sinStack{f} = [];
    resp.cosMap(:, f) = reshape(num2cell(c, [1 2]), nImage, 1);
    resp.sinMap(:, f) = reshape(num2cell(s, [1 2]), nImage, 1);
    c = c .^ 2 + s .^ 2;
    s = []; %#ok<NASGU>
    resp.energyMap(:, f) = reshape(num2cell(c, [1 2]), nImage, 1);
  end
  resp.scale = scale;
  resp.sx = sx;
  resp.sy = sy;
  resp.nImage = nImage;
  resp.nFilter = nFilter;
  resp.conv2MaxHalfSize = conv2MaxHalfSize;
  % What the maps were made with, for sketchscoremap to compare with a
  % template's bank: the fields that fix the maps, none holding NaN (as the
  % bank's angles do), so that isequal still finds two responses equal.
  names = {'nOrient', 'nIso', 'nFilter', 'halfSize', 'cosKernel', 'sinKernel', 'options'};
  names = names(isfield(bank, names));
  resp.madeWith = struct();
  for k = 1:numel(names)
    resp.madeWith.(names{k}) = bank.(names{k});
  end
end

function [maps, total] = compiledMaps(stack, bank, normalize, say, tStart, energyOnly, asArray)
% The maps of every image and filter from the module, already divided when
% NORMALIZE (by the divisor the caller computes from TOTAL, bit for bit), a
% few images per call so that its results stay small: Octave copies them
% once on return and once more into cells, and arrays of a few MB reuse
% memory where larger ones take fresh pages every time.
  if energyOnly && asArray
    % The energies are the result itself: one call, no cells to fill.
    [maps, total] = sketchfilter(stack, bank.cosKernel, bank.sinKernel, normalize, true);
    total = reshape(total, 1, []);
    return;
  end
  [sx, sy, nImage] = size(stack);
  nFilter = bank.nFilter;
  perCall = max(1, floor(4 * 2 ^ 20 / (8 * sx * sy * nFilter)));
  maps = {cell(nImage, nFilter), cell(nImage, nFilter), cell(nImage, nFilter)};
  total = zeros(1, nImage);
  tSaid = 0;
  for first = 1:perCall:nImage
    part = first:min(nImage, first + perCall - 1);
    if energyOnly
      [energy, total(part)] = sketchfilter(stack(:, :, part), bank.cosKernel, bank.sinKernel, ...
                                           normalize, true);
      maps{3}(part, :) = reshape(num2cell(energy, [1 2]), numel(part), nFilter);
      continue;
    end
    out = cell(1, 4);
    [out{:}] = sketchfilter(stack(:, :, part), bank.cosKernel, bank.sinKernel, normalize);
    for k = 1:3
      maps{k}(part, :) = reshape(num2cell(out{k}, [1 2]), numel(part), nFilter);
    end
    total(part) = out{4};
    if ~isempty(say) && part(end) < nImage && toc(tStart) - tSaid >= 2
      tSaid = toc(tStart);
      say(sprintf('filtering: %d of %d images, %.1f s', part(end), nImage, tSaid));
    end
  end
end

function total = addEnergy(total, c, s, normalize)
% Sums of squares per image, element-wise: no BLAS.
  if normalize
    n = size(c, 1) * size(c, 2);
    c = reshape(c, n, []);
    s = reshape(s, n, []);
    total = total + (sum(c .^ 2, 1) + sum(s .^ 2, 1));
  end
end

function [done, tSaid] = progress(say, done, nFilter, tStart, tSaid)
  if ~isempty(say) && done < nFilter && toc(tStart) - tSaid >= 2
    tSaid = toc(tStart);
    say(sprintf('filtering: %d of %d filters, %.1f s', done, nFilter, tSaid));
  end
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
