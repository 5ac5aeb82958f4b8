function pair = sketchcorr(bank)
% SKETCHCORR  Filter-pair kernels that carry one filter's coefficient onto another.
%   PAIR = SKETCHCORR(BANK) returns the four nFilter-by-nFilter cell arrays
%   corrCC, corrCS, corrSC and corrSS that strokelearn uses to explain away a
%   selected element. Element {fs, f} is a centred kernel of half size
%   a = h(f) + h(fs), (2a+1)-by-(2a+1), whose entry for offset (dx, dy) (row
%   dx + a + 1, column dy + a + 1) is how much filter f's response at
%   (x + dx, y + dy) changes per unit coefficient of filter fs at (x, y):
%       corrXY{fs, f}(dx, dy) = sum over u of  Yf(u) * Xfs(u + (dx, dy))
%   with X the kernel of the selected filter fs named by the first letter
%   (C cosine, S sine) and Y the kernel of filter f whose map it is taken from
%   (second letter). So an image c * C_fs placed at (x, y) has cosine response
%   c * corrCC{fs, f}(dx, dy) under filter f at (x + dx, y + dy), and removing
%   c * corrCC and c * corrCS explains that image away exactly.
%
%   Arguments:
%     BANK  a filter bank from SKETCHBANK.
%
%   Fields of PAIR: corrCC, corrCS, corrSC, corrSS (nFilter-by-nFilter cells).
%
%   With the sketchfilter module on the path each kernel is the direct
%   correlation, summed in one fixed order (the filter's kernel run over the
%   selected filter's kernel, zero outside): the same bits on every machine,
%   as the maps are. Without it, FFTs give the same kernels to rounding.
%
%   Example:
%     bank = sketchbank('nOrient', 4, 'halfSizes', 3);
%     pair = sketchcorr(bank);
%     pair.corrCC{1, 1}(7, 7)      % 1: a unit-norm kernel against itself
%
%   See also: sketchbank, sketchresponses, sketchlearn.
  if ~isstruct(bank) || ~isscalar(bank) || ~all(isfield(bank, {'nFilter', 'halfSize', 'cosKernel', 'sinKernel'}))
    error('sketchcorr:badArgument', 'sketchcorr: BANK must be a filter bank from sketchbank');
  end
  n = bank.nFilter;
  h = round(bank.halfSize);
  pair = struct('corrCC', {cell(n, n)}, 'corrCS', {cell(n, n)}, ...
                'corrSC', {cell(n, n)}, 'corrSS', {cell(n, n)});
  if n == 0
    return;
  end
  if exist('sketchfilter', 'file') == 3
    pair = directPairs(bank, h, pair);
    return;
  end
  % One transform size holds every pair's full correlation without wrap.
  restore = singlethreadfft(); %#ok<NASGU>
  N = 4 * max(h) + 1;
  FC = zeros(N, N, n);
  FS = zeros(N, N, n);
  for f = 1:n
    FC(:, :, f) = fft2(wrapKernel(bank.cosKernel{f}, N));
    FS(:, :, f) = fft2(wrapKernel(bank.sinKernel{f}, N));
  end
  % Against filter f: real part with its cosine, imaginary part with its sine.
  W = conj(FC) + 1i * conj(FS);
  for fs = 1:n
    ZC = ifft2(FC(:, :, fs) .* W);
    ZS = ifft2(FS(:, :, fs) .* W);
    for f = 1:n
      a = h(f) + h(fs);
      idx = mod(-a:a, N) + 1;
      pair.corrCC{fs, f} = real(ZC(idx, idx, f));
      pair.corrCS{fs, f} = imag(ZC(idx, idx, f));
      pair.corrSC{fs, f} = real(ZS(idx, idx, f));
      pair.corrSS{fs, f} = imag(ZS(idx, idx, f));
    end
  end
end

function pair = directPairs(bank, h, pair)
% corrXY{fs, f}(dx, dy) = sum over u of Yf(u) * Xfs(u + (dx, dy)) is filter
% f's response, at offset (dx, dy), to the image Xfs (zero outside): the
% selected filter's two kernels, centred on a canvas as large as the widest
% pair, filtered with the whole bank in one call each.
  n = bank.nFilter;
  hmax = max(h);
  for fs = 1:n
    A = h(fs) + hmax;
    c = A + 1;
    canvas = zeros(2 * A + 1, 2 * A + 1, 2);
    r = c - h(fs):c + h(fs);
    canvas(r, r, 1) = bank.cosKernel{fs};
    canvas(r, r, 2) = bank.sinKernel{fs};
    [cosMaps, sinMaps] = sketchfilter(canvas, bank.cosKernel, bank.sinKernel);
    for f = 1:n
      a = h(f) + h(fs);
      idx = c - a:c + a;
      pair.corrCC{fs, f} = cosMaps(idx, idx, 1, f);
      pair.corrCS{fs, f} = sinMaps(idx, idx, 1, f);
      pair.corrSC{fs, f} = cosMaps(idx, idx, 2, f);
      pair.corrSS{fs, f} = sinMaps(idx, idx, 2, f);
    end
  end
end

function w = wrapKernel(k, N)
  a = (size(k, 1) - 1) / 2;
  w = zeros(N, N);
  w(mod(-a:a, N) + 1, mod(-a:a, N) + 1) = k;
end

%!test
%! bank = sketchbank ('nOrient', 4, 'halfSizes', 3);
%! p = sketchcorr (bank);
%! assert (size (p.corrCC), [4 4]);
%! assert (size (p.corrSS{1, 2}), [13 13]);
%! assert (p.corrCC{1, 1}(7, 7), 1, 1e-12);
%! assert (abs (p.corrCS{1, 1}(7, 7)) < 1e-12);
%!error <filter bank> sketchcorr (3)
