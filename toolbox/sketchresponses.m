function resp = sketchresponses(images, bank, varargin)
% SKETCHRESPONSES  Cosine, sine and energy maps of images under a filter bank.
%   RESP = SKETCHRESPONSES(IMAGES, BANK, 'name', value, ...) filters every
%   image with every filter of BANK (from SKETCHBANK). The cosine response of
%   image I to filter f at position (x, y) is the inner product of the cosine
%   kernel, centred at (x, y), with the image, which is taken as zero outside
%   its borders:
%       cosMap(x, y) = sum over (dx, dy) of K(dx, dy) * I(x + dx, y + dy)
%   and likewise for the sine kernel; energy = cos.^2 + sin.^2. With the
%   compiled module SKETCHFILTER on the path every value is that sum in one
%   fixed order, the same bits on every machine, BLAS, thread count and
%   number of images per call; without it, large kernels are applied
%   through FFTs, small ones with conv2 (see 'method').
%
%   Arguments:
%     IMAGES  a cell array of equally sized real matrices, or an sx-by-sy-by-n
%             numeric array (one image per page). RGB images (sx-by-sy-by-3 in
%             a cell, an integer sx-by-sy-by-3 array, or sx-by-sy-by-3-by-n)
%             are turned to grey with the ITU-R BT.601 weights of rgb2gray;
%             integer images count in [0, 1] (uint8 divided by 255), as
%             im2double scales them.
%     BANK    a filter bank from SKETCHBANK.
%
%   Options (defaults in brackets):
%     'normalize'  divide each image's maps by one factor per image, so that
%                  its mean energy over all filters and positions is 1. One
%                  factor for all filters of an image keeps the maps linear in
%                  the image, which explaining away relies on [true]
%     'method'     'auto', 'fft' or 'conv2'. 'auto' uses the module
%                  SKETCHFILTER when it is on the path (threads: see its
%                  help), otherwise conv2 for filters of half size up to
%                  RESP.conv2MaxHalfSize (3) and FFTs above; 'fft' and 'conv2'
%                  always filter in Octave. conv2 and the FFTs sum in other
%                  orders (and conv2 through the BLAS, whose results differ
%                  between libraries and processors): their maps differ from
%                  the module's by rounding, a few 1e-16 of the largest ['auto']
%
%   Fields of RESP:
%     cosMap, sinMap, energyMap  nImage-by-nFilter cells; the maps of image i
%                                and filter f are at {i, f}, each sx-by-sy
%     scale       nImage-by-1 factors the maps were divided by, for the image
%                 in [0, 1] units (1 if not normalised, or for a blank image).
%                 Any finite values normalise: an image with a 1e160 peak
%                 gives finite maps of mean energy 1, whose energies would
%                 overflow unnormalised
%     sx, sy, nImage, nFilter, conv2MaxHalfSize
%     madeWith    BANK's counts, half sizes, kernels and options, which
%                 SKETCHSCOREMAP compares with a template's bank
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
  [stack, unit] = sketchimagestack(images, 'sketchresponses');
  checkBank(bank, 'sketchresponses');
  sketchcheckoption(opts.normalize, 'sketchresponses', 'normalize', 'flag');
  sketchcheckoption(opts.method, 'sketchresponses', 'method', 'choice', {'auto', 'fft', 'conv2'});

  resp = sketchfilterstack(stack, unit, bank, logical(opts.normalize), opts.method, []);
end

function checkBank(bank, caller)
  need = {'nFilter', 'halfSize', 'cosKernel', 'sinKernel'};
  if ~isstruct(bank) || ~isscalar(bank) || ~all(isfield(bank, need))
    error([caller ':badArgument'], '%s: BANK must be a filter bank from sketchbank', caller);
  end
end

%!test
%! bank = sketchbank ('nOrient', 8, 'halfSizes', 4);
%! img = zeros (32); img(8:24, 16) = 1;
%! r = sketchresponses (img, bank);
%! [~, best] = max (cellfun (@(e) e(16, 16), r.energyMap));
%! assert (best, 5);
%! assert (sum (cellfun (@(e) sum (e(:)), r.energyMap)) / (32 * 32 * 8), 1, 1e-12);
%!test
%! bank = sketchbank ('nOrient', 4, 'halfSizes', 2);
%! u = uint8 (magic (9));
%! a = sketchresponses (u, bank, 'normalize', false);
%! b = sketchresponses (double (u) / 255, bank, 'normalize', false);
%! assert (a.energyMap{1, 3}, b.energyMap{1, 3}, 1e-12);
%!error <one size> sketchresponses ({ones(4), ones(5)}, sketchbank ('nOrient', 4, 'halfSizes', 1))
%!error <filter bank> sketchresponses (ones (4), struct ('a', 1))
