% SKETCHFILTER  Cosine, sine and energy maps of images under a filter bank (compiled module).
%   [COSMAPS, SINMAPS, ENERGYMAPS, TOTAL] = SKETCHFILTER(STACK, COSKERNELS, SINKERNELS)
%   filters every image of STACK with every filter of the bank given by its
%   cosine and sine kernels, by direct correlation, the image being zero
%   outside its borders:
%       cosMap(x, y) = sum over dy = -h..h, dx = -h..h of K(dx, dy) * I(x + dx, y + dy)
%   (K the cosine kernel of half size h, K(dx, dy) its element (h+1+dx, h+1+dy);
%   the same as conv2(I, rot90(K, 2), 'same')), likewise sinMap with the sine
%   kernel, and energyMap = cosMap.^2 + sinMap.^2.
%   [...] = SKETCHFILTER(STACK, COSKERNELS, SINKERNELS, NORMALIZE) with NORMALIZE
%   true also divides each image's maps so that its mean energy over all
%   filters and positions is 1 (see TOTAL).
%   [ENERGYMAPS, TOTAL] = SKETCHFILTER(STACK, COSKERNELS, SINKERNELS, NORMALIZE, true)
%   returns the energies and totals alone, the same bits as the full call's:
%   the host then copies a third of the maps back (the scorer reads only the
%   energies).
%
%   Fixed order: every value is summed from 0 in one order, dy outer and dx
%   inner, each multiply and add rounded on its own (no fused multiply-add,
%   no BLAS, no FFT). A map depends only on its own image and filter, so the
%   results are the same bits for any thread count (OMP_NUM_THREADS), for a
%   stack of 1 image or of 7 (the maps of an image do not depend on the
%   others in the call), on every vector level (STROKEBOX_SIMD = scalar,
%   sse2 or avx picks one; the best the processor has by default) and on
%   every machine. conv2 and FFTs sum in other orders, so their maps differ
%   from these by rounding (a few 1e-16 relative to the largest value).
%
%   Arguments:
%     STACK       sx-by-sy-by-n real double array of finite values, image k
%                 in STACK(:, :, k); an sx-by-sy matrix is one image.
%     COSKERNELS  cell array of nFilter real double (2h+1)-by-(2h+1) kernels
%                 with finite values, h >= 0 of its own for each filter (the
%                 field cosKernel of a bank from SKETCHBANK).
%     SINKERNELS  cell array of the nFilter sine kernels, each the size of
%                 its filter's cosine kernel (the bank's sinKernel).
%     NORMALIZE   true or false (false when not given).
%     ENERGYONLY  true or false: return [ENERGYMAPS, TOTAL] only (false when
%                 not given).
%
%   Results:
%     COSMAPS, SINMAPS, ENERGYMAPS  sx-by-sy-by-n-by-nFilter doubles: the
%                 maps of image i and filter f in (:, :, i, f).
%     TOTAL       n-by-1: image i's energy before any division, summed filter
%                 by filter: t(f) = sum(sum(c.^2)) + sum(sum(s.^2)) of its
%                 maps c, s of filter f (each column's sum in row order from
%                 0, then the columns' sums in order from 0);
%                 TOTAL(i) = (...((0 + t(1)) + t(2)) + ...) + t(nFilter).
%                 With NORMALIZE, m = TOTAL(i) / (sx*sy*nFilter) and the maps
%                 of image i are divided by sqrt(m) when m > 0 and finite
%                 (not at all otherwise, e.g. for a blank image); energies
%                 are formed from the divided maps. Values near 1e154 square
%                 to infinity: SKETCHRESPONSES first scales each image by a
%                 power of two (exact) to keep its energies finite.
%
%   Threads: up to OMP_NUM_THREADS (unset: the processors, at most 4), one
%   per image and filter at a time; a small call takes fewer, about one per
%   4e6 multiplies (an image of 28x28 under 48 filters of half sizes 1, 2
%   and 4 takes 2.9e6), as starting one costs more than it saves.
%
%   Cost: (2h+1)^2 multiplies and adds per pixel, kernel and image, no
%   FFT. Measured (AMD EPYC, AVX) under 48 filters of half sizes 1, 2 and
%   4: 0.23 ms per 28x28 image on one thread, 0.10 ms on four; 4.0 and
%   1.2 ms per 112x112 image. Octave copies the results once more on
%   return, which on small images takes longer than the filtering.
%
%   SKETCHRESPONSES (and SKETCHLEARN, SKETCHTRAIN, SKETCHCLASSIFY and
%   SKETCHDETECT through it) filter with this module when it is on the path
%   and their 'method' is 'auto'.
%
%   Errors: sketchfilter:badArgument (a stack that is not a non-empty
%   real double array of up to 3 dimensions with finite values; kernels that
%   are not cells of odd square real double matrices with finite values, or
%   whose cosine and sine kernels differ in count or size; NORMALIZE not
%   true or false; maps of 2^31 elements or more), sketchfilter:badArgumentCount
%   (not 3 or 4 inputs, more than 4 outputs), sketchfilter:outOfMemory.
%   The caller's arrays are only read.
%
%   Example:
%     bank = sketchbank('nOrient', 8, 'halfSizes', 4);
%     img = zeros(32); img(8:24, 16) = 1;                % an upright bar
%     [c, s, e] = sketchfilter(img, bank.cosKernel, bank.sinKernel);
%     [~, best] = max(squeeze(e(16, 16, 1, :)));         % best is 5
%     ref = conv2(img, rot90(bank.cosKernel{best}, 2), 'same');
%     max(max(abs(c(:, :, 1, best) - ref)))              % about 1e-16
%
%   See also: sketchresponses, sketchbank, conv2.
