function model = sketchtrain(images, labels, varargin)
% SKETCHTRAIN  Learn one sketch template per class and a read-out that tells them apart.
%   MODEL = SKETCHTRAIN(IMAGES, LABELS, 'name', value, ...) learns, for every
%   class, a template from that class's images with SKETCHLEARN (one filter
%   bank and one set of filter-pair kernels for all classes), then fits a
%   read-out on the element values of all templates: every training image is
%   scored by every template (each element's energy maximised over the
%   pursuit's perturbations, see SKETCHCLASSIFY), at the image centre and
%   pooled (maximised) over the placements within 'pool' pixels of it, and
%   beside them each filter's largest energy in every cell of the image
%   ('cells'); the values are transformed ('transform'), the inputs
%   standardised, and an L2-regularised multinomial logistic regression
%   maps them to class probabilities. The penalty is chosen by
%   cross-validation over the training images ('lambda', 'folds'). First
%   of all, each image is moved by whole pixels so that the box of its
%   bright part is centred ('centre'); SKETCHCLASSIFY moves the items it
%   classifies the same way. The caller's arrays are only read.
%
%   Reproducibility: the model is the same bit for bit whatever the BLAS
%   (OpenBLAS, the reference BLAS, MKL), its thread count, the module
%   threads ('threads') and the machine: the filtering and the pursuit sum
%   in fixed orders in the compiled modules, the read-out is fitted by
%   SKETCHSOFTMAX and its scores summed by SKETCHMTIMES (one fixed order, no
%   BLAS). One condition is left: exp and log come from the C math library,
%   so machines must share it (the same Debian release does).
%
%   Arguments:
%     IMAGES  a cell array of equally sized real matrices, or an sx-by-sy-by-n
%             numeric array (one image per page), the objects centred.
%     LABELS  n class labels: a numeric vector or a cell array of strings.
%
%   Options of the templates (defaults in brackets), passed on to SKETCHLEARN:
%     'nOrient' [16], 'halfSizes' [[1 2 4]], 'isoHalfSizes' [[]], 'shift'
%     ['across'], 'bank' [built from these], 'pairs' [computed here],
%     'locShift' [0], 'orientShift' [0], 'numElements' [60], 'threshold'
%     [0], 'normalize' [true], 'method' ['auto'], 'threads' [unset: the
%     module's default]. The defaults of 'halfSizes', 'locShift',
%     'orientShift', 'numElements' and 'threshold' differ from SKETCHLEARN's:
%     they were chosen by cross-validated accuracy on Fashion-MNIST training
%     images (28x28); 'locShift' (2 before) again with 'centre' and 'pool' 2,
%     on held-out items of the training file (seed 1 / 2): locShift 0 gives
%     73.5 / 74.7, 79.4 / 79.5 and 84.1 / 84.1% at n = 10 / 25 / 100,
%     locShift 1 73.6 / 75.0, 79.1 / 80.0 and 83.8 / 83.8%, locShift 2
%     73.1 / 74.7, 79.5 / 79.0 and 83.7 / 83.6%: the pooling gives the
%     tolerance the perturbations gave, and 0 is the fastest ('pool' 3 on
%     top: 79.5 / 79.8 and 84.2 / 84.1 at n = 25 / 100, not kept).
%     'numElements' 150 gives 73.7 / 75.2, 80.5 / 79.5 and 84.4 / 84.1%
%     (test set: +0.1 to +0.6), 200 80.0 / 79.8 at n = 25 and 84.0 at
%     n = 100 (seed 1), for 1.4 and 1.9 times the training time; not kept:
%     150 elements classify in 0.49 ms per image against 0.36 for 100 (4
%     threads, 8000 items), no faster than HOG + RBF SVM (0.47 at n = 10);
%     150 elements with 'pool' 1 (0.36 ms) give 73.5 / 75.0, 79.8 / 79.4
%     and 84.0 / 84.0%, the same as 100 with 'pool' 2 (all of these without
%     'cells'). With 'cells' 4, 60 elements give 81.3 / 80.9 and 85.5 /
%     85.4% at n = 25 / 100, 100 elements 81.4 / 80.9 and 85.6 / 85.7%, and
%     60 classify faster (0.49 against 0.56 ms per image, 4 threads): 60.
%
%   Options of the model:
%     'classes'    learn templates for these classes only, in this order
%                  [every label present, sorted]; images of other classes
%                  are ignored. A class's template depends only on its own
%                  images, so it is the same whichever classes are learned
%                  with it.
%     'templates'  1-by-K cell of templates learned earlier (e.g. by batch
%                  tasks), one per class in the order of 'classes' (with
%                  'templatesPerClass' k, k per class, class by class);
%                  learning is skipped and only the read-out is fitted
%                  [learned here]
%     'templatesPerClass'  k templates per class, learned from the class's
%                  images as a mixture (SKETCHLEARN's 'mixture', k: each image
%                  goes to the template that fits it best); the read-out sees
%                  the values of every template of every class, so it weighs
%                  a class's templates itself [1]. Measured as for 'augment'
%                  below (held-out items of the training file, first draw):
%                  k = 2 gives 75.8 / 80.8 / 83.4% at n = 10 / 25 / 100
%                  against 74.8 / 80.6 / 83.5% with one template, k = 3
%                  80.8% at n = 25 and 84.0% at n = 100, for two or three
%                  times the time per image (and training 4.5 times as
%                  long at k = 3). On the whole test set (the bench, with
%                  'noise' 0.1, 'augment' 2, 'pool' 1, no 'centre'; seed 1 /
%                  2, clean accuracy %):
%                    n per class       10           25           100
%                    one template      73.2 / 73.2  77.2 / 77.0  81.7 / 82.3
%                    k = 2             74.6 / 74.0  77.2 / 77.4  82.6 / 82.7
%                    'numElements' 200 74.6 / 73.7  77.1 / 77.0  81.9 / 82.3
%                    HOG + RBF SVM     73.3 / 73.1  79.1 / 78.7  83.5 / 83.6
%                  k = 2 trains 1.5-1.7 times as long (131 s at n = 100),
%                  200 elements 1.6-2 times. One template stays the
%                  default: neither closes the gap to HOG at n = 25 and
%                  100, and k = 2 doubles the templates every call scores
%                  (with 'centre' neither gains either, see there). With
%                  today's defaults one template gives 75.1 / 73.7,
%                  78.0 / 77.7 and 82.4 / 83.1 on the test set
%     'readout'    fit the read-out [true]; false returns the templates only
%                  (SKETCHCLASSIFY then picks the highest plain score)
%     'transform'  'log1p', 'sqrt' or 'none': applied to element values
%                  before standardisation ['log1p']
%     'pool'       pooling radius in pixels: the read-out also sees each
%                  element's largest value over the placements within this
%                  many pixels of the centre (both directions); 0: the
%                  centre only [2]. Measured with 'centre' as below and
%                  'locShift' 2 (held-out %, seed 1 / 2): pool 1 gives 72.4 / 74.4,
%                  79.0 / 78.9 and 83.3 / 83.3 at n = 10 / 25 / 100, pool 2
%                  73.1 / 74.7, 79.5 / 79.0 and 83.7 / 83.6, pool 3 79.6 and
%                  82.8 (n = 25 / 100, seed 1); the costs of a move and of
%                  noise stay within 2 points
%     'cells'      cell size in pixels: the read-out also sees, for every
%                  filter of the bank, its largest energy in each cell of
%                  this many by this many pixels of the (centred) image, so
%                  that it knows the edges of the whole item, not only those
%                  the templates chose (16 orientations at 3 sizes and 7x7
%                  cells on 28x28 items: 2352 inputs beside the templates'
%                  1200). Each cell's maxima are divided by their norm over
%                  the filters, floored (see SKETCHCLASSIFY), as HOG
%                  normalises its blocks; they are not transformed. 0: the
%                  templates' values only [4]
%                  Measured on held-out items of the training file (8000;
%                  seed 1 / 2; accuracy %, then the points lost moved 2 px
%                  and with noise), 100 elements:
%                    n    cells                      clean        moved      noise
%                    25   0                          79.4 / 79.5
%                    25   4, maxima not normalised   80.8 / 79.8  1.3 / 1.4  1.0 / 0.8
%                    25   4                          81.4 / 80.9  1.1 / 1.8  1.1 / 1.0
%                    25   3                          81.8 / 81.3  1.4 / 3.1  1.5 / 0.9
%                    25   5                          81.1 / 81.2  1.5 / 2.0  1.5 / 2.0
%                    100  0                          84.1 / 84.1
%                    100  4, maxima not normalised   84.8 / 85.5  1.7 / 1.8  1.4 / 2.0
%                    100  4                          85.6 / 85.7  1.6 / 2.4  1.7 / 2.3
%                  (HOG + RBF SVM on the same items: 80.2 / 78.8 and 84.8 /
%                  84.1.) Cells of 3 px cost 1.7 times the training time and
%                  a 3-point shift cost. Checked with a logistic regression
%                  in scikit-learn on the same inputs (n = 25, seed 1): a
%                  floor near 0 won 1 point but cost 2.5 points under noise,
%                  0.2 per filter 0.3 points for a 2.0-point noise cost; norms
%                  over each cell's 3x3 neighbours lost 0.4 points
%     'radius'     search radius in pixels: each template is placed where,
%                  within this many pixels of the centre (both directions),
%                  the sum of its transformed element values is largest,
%                  and the read-out sees its values there (and pooled
%                  around there); 0: at the centre [0]
%     'scales'     factors the items are also resized by (about their
%                  centre, bilinear, zero fill) before the search: each
%                  template is read at the factor, and within 'radius' the
%                  placement, where its transformed element values sum
%                  highest (a tie to the earlier factor, then to the nearer
%                  placement); the first factor is 1, the items as given; the
%                  time grows with the number of factors [1]
%                  Measured as 'radius' (held-out training items, seed 1;
%                  held-out %, points lost moved 2 px / with noise, ms per
%                  image on 2 threads):
%                    n per class  scales               held-out  moved  noise  ms
%                    10           1                    73.6      7.8   -0.7  0.41
%                    10           [1 0.9 1.1]          75.1      4.7   -0.3  1.72
%                    10           [1 0.85 1.15]        74.1      3.8   -0.1  1.71
%                    10           [1 0.9 1.1 0.8 1.25] 74.8      3.3    0.0  2.91
%                    25           1                    79.5      4.0    0.6  0.38
%                    25           [1 0.9 1.1]          79.7      3.0    1.0  1.88
%                    25           [1 0.9 1.1 0.8 1.25] 79.3      2.9    0.0  3.43
%                    100          1                    82.2      2.6    0.9  0.39
%                    100          [1 0.9 1.1]          83.4      2.9    1.5  1.99
%                    100          [1 0.9 1.1 0.8 1.25] 83.3      2.8    1.5  3.24
%                  Three factors win 0.2 to 1.5 points for 4 to 5 times the
%                  time per image (then slower than HOG + SVM): left to the
%                  caller, the default reads the items as given.
%     'augment'    the read-out also learns from every training image moved
%                  by this many pixels in the eight directions (zero fill;
%                  the cross-validation's folds learn from and score the
%                  images alone, the final fit learns from the copies too),
%                  so that items off the centre keep their class; 0: the
%                  images only [1; 2 before 'centre' was on, as measured
%                  below]
%                  Measured on Fashion-MNIST, on 2000 items of the training
%                  file that no model was trained on (bench/classify_choices.m;
%                  held-out accuracy, then the points lost when the items are
%                  moved 2 px right and down, and with noise of sigma 0.1):
%                    n per class  radius augment  held-out  moved   noise
%                    10           0      0        74.1     -21.7   -1.0
%                    10           0      2        74.8      -8.2   -1.0
%                    10           2      2        72.0      +0.4   -0.6
%                    25           0      0        80.5     -20.4   -2.5
%                    25           0      2        80.6      -4.7   -4.7
%                    25           2      2        78.1      +0.5   -2.5
%                    100          0      0        83.9     -23.4   -2.9
%                    100          0      2        83.5      -1.9   -6.3
%                    100          2      2        82.6      -0.1   -4.1
%                  (a second draw of 25: 78.0 / -24.7 / -1.3 without copies,
%                  79.7 / -3.1 / -4.9 with). The copies keep the accuracy and
%                  the speed and win back most of a shift; a radius of 2 wins
%                  back the rest but costs 1-3 points and four times the
%                  classification time (9-10 ms per image against 2-3).
%     'noise'      with 'augment', the four copies moved along the axes also
%                  carry noise of this standard deviation times each image's
%                  range (clipped to its range), so that noisy items keep
%                  their class; the noise is a fixed pseudo-random field
%                  (the same bits on every machine; the states of rand and
%                  randn are neither used nor changed); 0: no noise, and no
%                  effect without 'augment' [0.1]
%                  Measured on the whole Fashion-MNIST test set
%                  (bench/steps/20-classification.sh, with 'augment' 2,
%                  'pool' 1 and no 'centre'; accuracy %, seed 1 / 2, then
%                  the points lost to noise of sigma 0.1, clipped):
%                    n per class  noise  clean        noise cost
%                    10           0      74.1 / 73.3  1.4 / 3.6
%                    10           0.05   73.7 / 73.2  0.6 / 2.7
%                    10           0.1    73.2 / 73.2  -0.2 / 2.1
%                    25           0      78.0 / 77.8  2.9 / 4.0
%                    25           0.05   77.5 / 77.2  2.3 / 2.4
%                    25           0.1    77.2 / 77.0  1.4 / 1.2
%                    100          0      82.4 / 82.7  5.9 / 4.9
%                    100          0.05   82.3 / 82.7  4.4 / 3.5
%                    100          0.1    81.7 / 82.3  1.7 / 1.7
%                  Noise of 0.1 meets a cost of 2 points (nearly) everywhere
%                  for 0.4-0.8 points of clean accuracy; training and
%                  classification take as long as without it. With today's
%                  defaults noise costs 0.5 / 1.6, 1.2 / 1.5 and 1.9 / 1.4
%                  points (n = 10 / 25 / 100; 0.05 on held-out items: 2.0
%                  at n = 100, against 1.1).
%     'centre'     each image, in training and in SKETCHCLASSIFY, is first
%                  moved by whole pixels (zero fill) so that the box of its
%                  bright part is centred: the rows and the columns holding
%                  two pixels or more above 30% of the image's range; the
%                  move is the box centre's offset from the image centre,
%                  halves toward zero, at most this many pixels along each
%                  axis. An item moved by whole pixels (its object inside
%                  the image) then gives the same values and scores bit for
%                  bit. Meant for single objects on a plain background (a
%                  one-pixel-wide line has no box and is not moved); 0: the
%                  images as given [4]
%                  Measured on 8000 items of the training file that no
%                  model was trained on, with 'pool' 1 and 'locShift' 2
%                  (seed 1 / 2; held-out %, then the points lost moved 2 px
%                  and with noise):
%                    n    centre augment  held-out     moved        noise
%                    10   0      2        72.3 / 73.4  8.1 / 3.8  -0.9 / 1.1
%                    10   4      1        72.4 / 74.4 -0.1 / 1.6   0.2 / 1.2
%                    25   0      2        78.3 / 79.0  4.2 / 3.5   0.4 / 1.0
%                    25   4      1        79.0 / 78.9  1.4 / 2.1   0.4 / 0.9
%                    100  0      2        81.7 / 82.3  2.9 / 2.0   0.5 / 1.9
%                    100  4      1        83.3 / 83.3  1.7 / 1.8   1.1 / 1.4
%                    100  0      0        83.3 / 83.3  22 / 26     1.9 / 2.2
%                  (HOG + RBF SVM on the same items: 80.2 / 78.8 at n = 25,
%                  84.8 / 84.1 at n = 100.) Centring alone, without copies
%                  (augment 0), loses 0.4 to 0.8 points against the items as
%                  given, the copies moved by 2 px 1.0 to 1.6 at n = 100:
%                  centring with copies moved by 1 px keeps most of the
%                  accuracy of the items as given and loses at most 2.1
%                  points to a 2-px move. Two templates per class on top
%                  gave 80.2 (n = 25, seed 1) and 83.2 / 83.4 (n = 100): no
%                  gain for twice the time.
%     'lambda'     candidate L2 penalties; cross-validation picks one
%                  [[0.03 0.1 0.3 1]]
%     'folds'      number of cross-validation folds; 1 takes the middle
%                  candidate of 'lambda' without cross-validation [3]. The
%                  folds' fits learn from and score the images alone, not
%                  their moved copies: on held-out items of the training
%                  file (seed 1 / 2) 81.0 / 80.8 and 85.3 / 85.3% at
%                  n = 25 / 100 against 81.1 / 81.0 and 85.5 / 85.3% with
%                  the copies, in 0.4 to 0.55 times the training time;
%                  scoring the folds' copies too chose stronger penalties
%                  (84.1 / 84.2% at n = 100)
%     'maxIter'    largest number of optimiser iterations per fit [50;
%                  held-out items of the training file, seed 1 / 2, with the
%                  cells: 75.1 / 76.7, 81.1 / 81.0 and 85.5 / 85.3% at
%                  n = 10 / 25 / 100 against 75.0 / 76.7, 81.3 / 80.9 and
%                  85.5 / 85.4% for 100, in 0.6 times the training time
%                  (n = 100: 74 against 123 s, with the folds' fits then on
%                  the copies too and the optimiser in this language)]
%     'verbose'    print progress [false]
%
%   MODEL fields (a plain struct: save -v7 and load round-trip it):
%     classes     1-by-K class labels (numeric, or a cell of strings)
%     templates   1-by-K cell of SKETCHLEARN templates (K*k with
%                 'templatesPerClass' k, class by class)
%     templateClass  (only with 'templatesPerClass' above 1) the class
%                 number of each template
%     bank        the shared filter bank
%     imageSize   [sx sy] of the training images
%     options     the options used (without bank, pairs and templates)
%     centre      the largest move that centres an image (see 'centre';
%                 models without the field move nothing)
%     readout     [] (no read-out) or a struct with fields
%                   transform  the transform's name
%                   pool       the pooling radius
%                   cells      the cell size (0: no cells)
%                   radius, scales, augment, noise  the search radius and
%                              factors, the moved copies' step and their noise
%                   offset, scale  1-by-F mean and standard deviation of the
%                              read-out inputs x (SKETCHCLASSIFY's FEATURES:
%                              F = D values at the centre, then D pooled
%                              values when pool > 0, then the cells' energies
%                              when cells > 0; D the elements of all
%                              templates, template by template)
%                   weights    F-by-K, bias 1-by-K: class k scores
%                              ((x - offset) ./ scale) * weights(:, k) + bias(k),
%                              turned into probabilities by the softmax
%                   lambda     the penalty chosen; lambdas, cvAccuracy the
%                              candidates (strongest first) and their
%                              cross-validated accuracy (ties go to the
%                              stronger penalty); cvFold the fold of each
%                              training image (the j-th image of each
%                              class, j = 0, 1, ..., in fold mod(j, folds) + 1;
%                              0 without cross-validation)
%     timing      seconds: templates, values, readout, total
%
%   Errors: sketchtrain:badArgument (a bad label, option or template),
%   sketchtrain:badImages, sketchtrain:unknownOption,
%   sketchtrain:imageTooSmall; errors of the modules pass through.
%
%   Example:
%     imgs = zeros(20, 20, 12); labels = repmat([1 2], 1, 6);
%     for k = 1:12                      % class 1: upright bars, class 2: level
%       c = 9 + mod(k, 3);
%       if labels(k) == 1, imgs(4:17, c, k) = 1; else imgs(c, 4:17, k) = 1; end
%     end
%     model = sketchtrain(imgs, labels, 'nOrient', 4, 'halfSizes', 3, ...
%                         'numElements', 4, 'locShift', 1, 'folds', 1);
%     sketchclassify(model, imgs)'      % the labels again
%
%   See also: sketchclassify, sketchlearn, sketchbank, sketchcorr.
  tStart = tic;
  defaults = struct('nOrient', 16, 'halfSizes', [1 2 4], 'isoHalfSizes', [], ...
                    'shift', 'across', 'bank', [], 'pairs', [], 'locShift', 0, ...
                    'orientShift', 0, 'numElements', 60, 'threshold', 0, ...
                    'normalize', true, 'method', 'auto', 'threads', [], ...
                    'classes', [], 'templates', [], 'readout', true, ...
                    'transform', 'log1p', 'pool', 2, 'cells', 4, 'radius', 0, 'scales', 1, ...
                    'augment', 1, 'centre', 4, ...
                    'noise', 0.1, 'templatesPerClass', 1, ...
                    'lambda', [0.03 0.1 0.3 1], ...
                    'folds', 3, 'maxIter', 50, 'verbose', false);
  if nargin < 2
    error('sketchtrain:badArgument', 'sketchtrain: IMAGES and LABELS are both needed');
  end
  opts = sketchparseopts(defaults, varargin, 'sketchtrain');
  [stack, unit] = sketchimagestack(images, 'sketchtrain');
  if isequal(opts.normalize, false) && any(unit(:) ~= 1)
    % Integer images count in [0, 1], as in sketchlearn and sketchclassify;
    % normalised maps do not depend on the units, and stay as they were.
    stack = bsxfun(@times, stack, reshape(unit, 1, 1, []));
  end
  [sx, sy, nImage] = size(stack);
  [y, classes] = classIndex(labels, nImage, opts.classes);
  K = numel(classes);
  doReadout = sketchcheckoption(opts.readout, 'sketchtrain', 'readout', 'flag');
  verbose = sketchcheckoption(opts.verbose, 'sketchtrain', 'verbose', 'flag');
  transform = sketchcheckoption(opts.transform, 'sketchtrain', 'transform', 'choice', ...
                                {'log1p', 'sqrt', 'none'});
  lambdas = opts.lambda;
  if ~isnumeric(lambdas) || ~isreal(lambdas) || isempty(lambdas) || ~isvector(lambdas) || ...
     any(~isfinite(lambdas)) || any(lambdas <= 0)
    error('sketchtrain:badArgument', 'sketchtrain: ''lambda'' must be a vector of positive numbers');
  end
  lambdas = sort(double(lambdas(:)'), 'descend');
  folds = sketchcheckoption(opts.folds, 'sketchtrain', 'folds', 'whole', 1);
  pool = sketchcheckoption(opts.pool, 'sketchtrain', 'pool', 'whole', 0);
  cells = sketchcheckoption(opts.cells, 'sketchtrain', 'cells', 'whole', 0);
  radius = sketchcheckoption(opts.radius, 'sketchtrain', 'radius', 'whole', 0);
  augment = sketchcheckoption(opts.augment, 'sketchtrain', 'augment', 'whole', 0);
  centre = sketchcheckoption(opts.centre, 'sketchtrain', 'centre', 'whole', 0);
  noise = opts.noise;
  if ~isnumeric(noise) || ~isreal(noise) || ~isscalar(noise) || ~isfinite(noise) || noise < 0
    error('sketchtrain:badArgument', 'sketchtrain: ''noise'' must be a number >= 0');
  end
  noise = double(noise);
  scales = opts.scales;
  if ~isnumeric(scales) || ~isreal(scales) || isempty(scales) || ~isvector(scales) || ...
     numel(scales) > 9 || any(~isfinite(scales)) || any(scales <= 0) || scales(1) ~= 1 || ...
     numel(unique(scales)) < numel(scales)
    error('sketchtrain:badArgument', ...
          ['sketchtrain: ''scales'' must be at most 9 distinct positive factors, the first 1 ' ...
           '(the items as given)']);
  end
  scales = double(scales(:)');
  if cells > min(sx, sy)
    error('sketchtrain:badArgument', 'sketchtrain: ''cells'' (%d) must not exceed the %dx%d images', ...
          cells, sx, sy);
  end
  if radius + pool >= min(ceil([sx sy] / 2)) || augment >= min(sx, sy) || centre >= min(sx, sy)
    error('sketchtrain:badArgument', ...
          ['sketchtrain: ''radius'' (%d) plus ''pool'' (%d) must stay inside the %dx%d images, ' ...
           'and ''augment'' (%d) and ''centre'' (%d) below their size'], radius, pool, sx, sy, ...
          augment, centre);
  end
  maxIter = sketchcheckoption(opts.maxIter, 'sketchtrain', 'maxIter', 'whole', 1);
  perClass = sketchcheckoption(opts.templatesPerClass, 'sketchtrain', 'templatesPerClass', 'whole', 1);
  if doReadout && K < 2
    error('sketchtrain:badArgument', 'sketchtrain: the read-out needs at least two classes');
  end

  % Templates and read-out learn from the images as SKETCHCLASSIFY will see
  % them: each moved so that its object's box is centred.
  stack = sketchcentre(stack, centre);
  t0 = tic;
  if isempty(opts.templates)
    [templates, bank] = learnTemplates(stack, y, classes, opts, verbose, perClass);
  else
    [templates, bank] = checkTemplates(opts.templates, K * perClass, [sx sy], perClass);
  end
  tTemplates = toc(t0);

  used = rmfield(opts, {'bank', 'pairs', 'templates'});
  used.classes = classes;
  if ~isempty(opts.templates) || ~isempty(opts.bank)
    % The bank the templates were learned with, not options that built none.
    p = sketchbankparams(bank);
    used.nOrient = p.nOrient;
    used.halfSizes = p.halfSizes;
    used.isoHalfSizes = p.isoHalfSizes;
    if ~isempty(p.shift)
      used.shift = p.shift;
    end
  end
  if ~isempty(opts.templates)
    for name = {'locShift', 'orientShift', 'normalize'}
      used.(name{1}) = templates{1}.options.(name{1});
    end
  end
  model = struct('classes', {classes}, 'templates', {templates}, 'bank', bank, ...
                 'imageSize', [sx sy], 'options', used, 'readout', [], 'centre', centre);
  if perClass > 1
    model.templateClass = kron(1:K, ones(1, perClass));
  end
  tValues = 0;
  tReadout = 0;
  if doReadout
    t0 = tic;
    keep = y > 0;
    % A read-out without weights: sketchclassify computes its inputs.
    model.readout = struct('transform', transform, 'pool', pool, 'cells', cells, 'radius', radius, ...
                           'scales', scales, ...
                           'augment', augment, 'noise', noise, 'offset', [], 'scale', [], ...
                           'weights', [], 'bias', [], 'lambda', [], 'lambdas', lambdas, ...
                           'cvAccuracy', [], 'cvFold', []);
    [moved, origin] = movedCopies(stack(:, :, keep), augment, noise);
    % The copies are moved on purpose: SKETCHCLASSIFY must not centre them.
    model.centre = 0;
    [~, ~, ~, features] = sketchclassify(model, moved, 'threads', opts.threads);
    model.centre = centre;
    clear moved;
    tValues = toc(t0);
    t0 = tic;
    labelsKept = y(keep);
    model.readout = readoutfit(model.readout, features, labelsKept(origin), K, folds, maxIter, ...
                               verbose, origin);
    tReadout = toc(t0);
  end
  model.timing = struct('templates', tTemplates, 'values', tValues, 'readout', tReadout, ...
                        'total', toc(tStart));
end

function [stack, origin] = movedCopies(stack, a, sigma)
% The images, then (for a > 0) each moved by a pixels in the eight
% directions, zero filled: the read-out learns from the items where the
% search finds them off the centre. With SIGMA > 0 the four copies moved
% along the axes carry noise, so that noisy items keep their class too.
% ORIGIN is each page's image.
  n = size(stack, 3);
  origin = (1:n)';
  if a == 0
    return;
  end
  [sx, sy, ~] = size(stack);
  steps = [a a; -a -a; a -a; -a a; a 0; 0 a; -a 0; 0 -a];
  copies = zeros(sx, sy, n * (size(steps, 1) + 1));
  copies(:, :, 1:n) = stack;
  for s = 1:size(steps, 1)
    copies(:, :, s * n + (1:n)) = sketchmove(stack, steps(s, 1), steps(s, 2));
  end
  if sigma > 0
    along = 5 * n + (1:4 * n);
    copies(:, :, along) = noisyCopies(copies(:, :, along), sigma, stack);
  end
  stack = copies;
  origin = repmat(origin, size(steps, 1) + 1, 1);
end

function noisy = noisyCopies(stack, sigma, images)
% STACK (copies of IMAGES, image by image, as many of each) with noise of
% standard deviation SIGMA times each image's range, clipped to the
% image's range. The noise is a fixed pseudo-random field of exact
% integer arithmetic: the same bits on every machine, whatever the random
% generators' states, which it leaves alone.
  [sx, sy, m] = size(stack);
  n = size(images, 3);
  flat = reshape(images, sx * sy, n);
  low = repmat(min(flat, [], 1), 1, m / n);
  high = repmat(max(flat, [], 1), 1, m / n);
  g = reshape(pseudoNoise(sx * sy * m), sx * sy, m);
  noisy = bsxfun(@plus, reshape(stack, sx * sy, m), bsxfun(@times, g, sigma * (high - low)));
  noisy = bsxfun(@min, bsxfun(@max, noisy, low), high);
  noisy = reshape(noisy, sx, sy, m);
end

function g = pseudoNoise(count)
% COUNT numbers of mean 0 and standard deviation 1: twice the sum of three
% uniform numbers less 1.5, each from a few rounds of a quadratic map
% modulo a prime below 2^26 (every product stays below 2^53, so exact).
  p = 67108859;
  h = mod((1:count)' * 40503 + 7919, p);
  u = zeros(count, 1);
  for k = 1:3
    h = mod(h .* h + 12345 + k, p);
    h = mod(h * 48271 + 1, p);
    u = u + (h + 0.5) / p;
  end
  g = 2 * (u - 1.5);
end

function [y, classes] = classIndex(labels, nImage, wanted)
% Class number of every image (0: a class not learned) and the classes.
  if iscellstr(labels)
    if numel(labels) ~= nImage
      error('sketchtrain:badArgument', 'sketchtrain: %d labels for %d images', numel(labels), nImage);
    end
    labels = labels(:)';
    if ischar(wanted) && size(wanted, 1) == 1
      wanted = {wanted};                   % one class named by its text
    end
    if isempty(wanted)
      classes = unique(labels);
    elseif iscellstr(wanted) && numel(unique(wanted)) == numel(wanted)
      classes = wanted(:)';
    else
      error('sketchtrain:badArgument', ...
            'sketchtrain: ''classes'' must be distinct labels of the type of LABELS (strings)');
    end
    [~, y] = ismember(labels, classes);
  elseif (isnumeric(labels) || islogical(labels)) && isreal(labels) && isvector(labels) && ...
         all(isfinite(double(labels(:))))
    if numel(labels) ~= nImage
      error('sketchtrain:badArgument', 'sketchtrain: %d labels for %d images', numel(labels), nImage);
    end
    labels = double(labels(:)');
    if isempty(wanted)
      classes = unique(labels);
    elseif isnumeric(wanted) && isreal(wanted) && isvector(wanted) && ...
           all(isfinite(wanted(:))) && numel(unique(wanted)) == numel(wanted)
      classes = double(wanted(:)');
    else
      error('sketchtrain:badArgument', ...
            'sketchtrain: ''classes'' must be distinct labels of the type of LABELS (numbers)');
    end
    [~, y] = ismember(labels, classes);
  else
    error('sketchtrain:badArgument', ...
          'sketchtrain: LABELS must be a vector of finite real numbers or a cell array of strings');
  end
  count = accumarray(y(y > 0)', 1, [numel(classes) 1]);
  if any(count == 0)
    k = find(count == 0, 1);
    error('sketchtrain:badArgument', 'sketchtrain: class %s has no images', labelText(classes, k));
  end
end

function t = labelText(classes, k)
  if iscell(classes)
    t = ['''' classes{k} ''''];
  else
    t = num2str(classes(k));
  end
end

function [templates, bank] = learnTemplates(stack, y, classes, opts, verbose, perClass)
  try
    if isempty(opts.bank)
      bank = sketchbank('nOrient', opts.nOrient, 'halfSizes', opts.halfSizes, ...
                        'isoHalfSizes', opts.isoHalfSizes, 'shift', opts.shift);
    else
      bank = opts.bank;
    end
  catch err
    error('sketchtrain:badArgument', 'sketchtrain: %s', strrep(err.message, 'sketchbank: ', ''));
  end
  args = {'bank', bank, 'locShift', opts.locShift, 'orientShift', opts.orientShift, ...
          'numElements', opts.numElements, 'threshold', opts.threshold, ...
          'normalize', opts.normalize, 'method', opts.method, 'verbose', opts.verbose};
  if ~isempty(opts.threads)
    args = [args, {'threads', opts.threads}];
  end
  pairs = opts.pairs;
  if isempty(pairs)
    try
      pairs = sketchcorr(bank);
    catch err
      error('sketchtrain:badArgument', 'sketchtrain: ''bank'' must be a filter bank from sketchbank');
    end
  end
  K = numel(classes);
  templates = cell(1, K);
  for k = 1:K
    try
      if perClass > 1
        % Several templates of one class: a mixture learned from its images,
        % kept in the mixture's order.
        templates{k} = sketchlearn(stack(:, :, y == k), args{:}, 'pairs', pairs, ...
                                   'mixture', perClass);
      else
        templates{k} = {sketchlearn(stack(:, :, y == k), args{:}, 'pairs', pairs)};
      end
    catch err
      if strncmp(err.identifier, 'sketchlearn:', 12)
        error(strrep(err.identifier, 'sketchlearn:', 'sketchtrain:'), '%s', ...
              strrep(err.message, 'sketchlearn:', 'sketchtrain:'));
      end
      rethrow(err);
    end
    if verbose
      fprintf('sketchtrain: class %s: %d images, %s elements\n', labelText(classes, k), ...
              sum(y == k), mat2str(cellfun(@(t) t.count, templates{k})));
    end
  end
  templates = [templates{:}];
  bank = templates{1}.bank;
end

function [templates, bank] = checkTemplates(templates, K, imageSize, perClass)
  need = {'filter', 'x', 'y', 'count', 'bank', 'imageSize', 'options'};
  if ~iscell(templates) || numel(templates) ~= K
    if perClass > 1
      error('sketchtrain:badArgument', ...
            'sketchtrain: ''templates'' must be a cell of %d templates, %d per class in the order of the classes', ...
            K, perClass);
    end
    error('sketchtrain:badArgument', ...
          'sketchtrain: ''templates'' must be a cell of %d templates, one per class', K);
  end
  templates = templates(:)';
  for k = 1:K
    t = templates{k};
    if ~isstruct(t) || ~isscalar(t) || ~all(isfield(t, need)) || ...
       ~all(isfield(t.options, {'locShift', 'orientShift', 'normalize'}))
      error('sketchtrain:badArgument', 'sketchtrain: ''templates'' {%d} is not a template from sketchlearn', k);
    end
    sketchchecktemplate(t, 'sketchtrain', sprintf('''templates'' {%d}', k), k == 1);
    if ~isequal(t.imageSize, imageSize)
      error('sketchtrain:badArgument', ...
            'sketchtrain: ''templates'' {%d} was learned on %dx%d images, IMAGES are %dx%d', ...
            k, t.imageSize(1), t.imageSize(2), imageSize(1), imageSize(2));
    end
    if ~isequaln(t.bank, templates{1}.bank)          % a position-only filter's angle is NaN
      [~, text] = sketchsamebank(t.bank, templates{1}.bank, sprintf('template %d''s bank', k), ...
                                 'template 1''s bank');
      if isempty(text)
        text = 'the two differ only in their sketch kernels or options';
      end
      error('sketchtrain:badArgument', ...
            'sketchtrain: ''templates'' {%d} has another filter bank than template 1: %s', k, text);
    end
    same = {'normalize', 'locShift', 'orientShift'};
    for j = 1:numel(same)
      if ~isequal(t.options.(same{j}), templates{1}.options.(same{j}))
        error('sketchtrain:badArgument', ...
              'sketchtrain: ''templates'' {%d} has another %s than template 1', k, same{j});
      end
    end
  end
  bank = templates{1}.bank;
end
