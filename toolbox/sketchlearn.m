function [template, perImage] = sketchlearn(images, varargin)
% SKETCHLEARN  Learn a shared sketch template from a set of aligned images.
%   TEMPLATE = SKETCHLEARN(IMAGES) learns with the defaults below.
%   [TEMPLATE, PERIMAGE] = SKETCHLEARN(IMAGES, 'name', value, ...) filters the
%   images with a bank of cosine/sine filter pairs (SKETCHBANK), then runs the
%   strokelearn module's greedy pursuit: each step picks the filter and
%   position whose energy, maximised in every image over small shifts of
%   location (sideways to the filter's stroke) and orientation, is largest on
%   average, draws it into the sketches and explains it away from every image.
%   It stops after 'numElements' elements or when the best average response
%   no longer exceeds 'threshold' (TEMPLATE.stopReason says which). The
%   caller's arrays are only read.
%
%   Arguments:
%     IMAGES  a cell array of equally sized images, or an sx-by-sy-by-n
%             numeric array (one grey image per page). Items should be
%             aligned: their common parts at nearly the same positions. RGB
%             images (sx-by-sy-by-3 in a cell, an integer sx-by-sy-by-3
%             array as imread gives, or sx-by-sy-by-3-by-n) are turned to
%             grey with the ITU-R BT.601 weights of rgb2gray (0.2989 R +
%             0.5870 G + 0.1140 B); integer images count in [0, 1] (uint8
%             divided by 255, uint16 by 65535), as im2double scales them. A
%             note says so.
%
%   Filter sizes that suit the images: when none of 'halfSizes', 'bank',
%   'responses' and 'locShift' is given, images of 40x40 and more get the
%   defaults below, and smaller ones (shorter side m) get locShift
%   min(3, max(1, floor(m/12))) and largest half size floor(m/4) - locShift,
%   plus a scale of about 5/7 of it: 25x25 faces get half sizes [3 4] and
%   locShift 2. So elements can sit anywhere in the central half of each
%   side; a note says what was chosen, and TEMPLATE.options holds it. A
%   warning (sketchlearn:smallArea) says when the elements of the largest
%   filter can only sit in less than an eighth of the image.
%
%   Options (defaults in brackets):
%     'nOrient'       orientations per scale [16]
%     'halfSizes'     half size of each scale's filters [[5 7], see above]
%     'isoHalfSizes'  half sizes of position-only (isotropic) filters [[]]
%     'shift'         'along' or 'across': whether an element's location is
%                     perturbed along its bar or sideways to it (SKETCHBANK)
%                     ['across']
%     'bank'          a filter bank from SKETCHBANK; replaces the four
%                     options above [built from them]
%     'locShift'      location shift range L, in steps along the shift
%                     direction (see 'shift') [3, see above]
%     'orientShift'   orientation shift range, in orientation steps [1]
%     'numElements'   largest number of elements to select [40]
%     'threshold'     smallest average response (energy, after each image's
%                     maps were normalised to mean energy 1) worth selecting [2]
%     'normalize'     normalise each image's maps to mean energy 1 [true]
%     'responses'     maps from SKETCHRESPONSES(IMAGES, BANK) to reuse, with
%                     the normalisation they were made with; they are copied,
%                     not changed [computed here]
%     'pairs'         filter-pair kernels from SKETCHCORR(BANK) to reuse, e.g.
%                     across several calls with one bank [computed here]
%     'method'        filtering method for SKETCHRESPONSES ['auto']
%     'returnMaps'    return the explained-away maps in PERIMAGE [false]
%     'verbose'       true: print the notes, the filtering's progress and the
%                     module's line per selected element as they come; false:
%                     print nothing (the lines are still kept in TEMPLATE.log);
%                     'auto': the notes, and the progress when the call is
%                     expected to take more than about 3 seconds ['auto']
%     'threads'       threads of the module: sets OMP_NUM_THREADS for the
%                     module call and restores it afterwards, also on error.
%                     Results are the same for any count [the environment's
%                     OMP_NUM_THREADS; unset, the module takes up to 4 cores]
%     'maxMemory'     bytes the call may use [the available memory: from
%                     /proc/meminfo and the cgroup limit where present,
%                     otherwise unchecked]
%
%   Unaligned images: T = SKETCHLEARN(IMAGES, 'search', true, ...) learns a
%   template whose object sits in each image at an unknown place, within
%   'shiftRange' pixels (in x and in y) of the images' centre, and at an
%   unknown size, one of 'scales' times the template's frame. It alternates:
%     1. learn a template (as above, but of up to 'searchElements'
%        elements when that is more than 'numElements') from the current
%        crops: at first the centred crops of size 'frame' at scale 1, or
%        the crops where 'init' (a template of that frame) finds itself;
%     2. find the template in every training image with SKETCHDETECT's own
%        pyramid (one level per scale, factor 1/scale) and level scores,
%        keeping the best placement whose centre lies within 'shiftRange'
%        of the centre, and cut the crop there from that level (the pixels
%        the template was matched against);
%     3. move all placements together so that their median offset from the
%        centre, rounded toward zero, is none: a template is free to learn
%        its object anywhere in its frame, and an off-centre one would push
%        the objects on one side out of the window;
%     4. mark as outliers the images whose placement score lies below
%        median - 'outlierCut' * spread, the spread being 1.4826 * MAD of
%        the scores but at least a tenth of |median| (so that images which
%        all fit well mark nobody); they are left out of the next step 1
%        unless 'keepOutliers';
%   until no placement or outlier changes, or 'maxIterations' rounds. With
%   'warmStart' [r L] the first r rounds learn with a location shift of at
%   least L, so that those templates tolerate the start's misplacements.
%   With 'verbose' not false one line per round says how many placements
%   moved.
%     'search'        learn from unaligned images [false]
%     'shiftRange'    how far (pixels, in x and in y) an object's centre may
%                     lie from the images' centre [4]
%     'scales'        the object sizes searched, relative to the frame; e.g.
%                     [0.8 0.9 1 1.12 1.25] [1]; ties go to the earlier entry
%     'frame'         [sx sy] of the template [the images' size minus
%                     2 * 'shiftRange': the largest frame that the centred
%                     crop and every shift within the range keep inside the
%                     images at scale 1; 'init''s frame when given]
%     'init'          a template to start from (its frame is the frame) [none]
%     'maxIterations' most rounds of learning and searching [10]
%     'outlierCut'    see step 4; Inf: no outliers [3]
%     'keepOutliers'  learn from the outliers too [false]
%     'warmStart'     [rounds locShift] of the first rounds; the last round
%                     always learns with 'locShift' [[0 0]: every round]
%     'searchOptions' SKETCHDETECT options for step 2, e.g. {'scaleSmoothing',
%                     0}; 'weights', 'trained' trains each round's weights
%                     on the crops the template was learned from
%                     (SKETCHSCOREWEIGHTS) [{}: SKETCHDETECT's defaults]
%     'searchElements' most elements of the template the rounds search with;
%                     T itself is learned with 'numElements' from the last
%                     crops. A single image's score is noisy, and more
%                     elements pin its placement better (see Measured) [160]
%   T is the template learned from the last crops (with 'numElements'), with
%   these fields beside the usual ones:
%     placement       n-by-3 [x y scale]: where T was last found in each
%                     image (its centre in the image's coordinates, 1-based
%                     as SKETCHDETECT gives it; scale is the object's size
%                     over the frame's, 1/SKETCHDETECT's factor); when the
%                     rounds converged, T was learned from exactly the crops
%                     at these placements
%     placementScore  n-by-1 score of each placement, as SKETCHDETECT ranks it
%     outliers        indices of the images marked in step 4 (column)
%     iterations, converged, moved   rounds run, whether they ended because
%                     nothing changed, and placements moved in each round
%   PERIMAGE then holds the crops T was last learned from (outliers left out).
%   Search cost per round: one SKETCHDETECT call per image over
%   numel('scales') + 2 levels. Errors of SKETCHDETECT about 'searchOptions'
%   pass through.
%
%   Several templates: [T, ASSIGNMENT] = SKETCHLEARN(IMAGES, 'mixture', K,
%   ...) learns K templates from one set and returns them in a 1-by-K cell
%   (each a template as above) and ASSIGNMENT, the n-by-1 template number of
%   each image. It alternates learning each template from its images with
%   giving each image to the template that fits it best: the highest mean
%   transformed element value (SKETCHSCOREMAP's score, with the transform
%   and level of 'searchOptions', at the frame's centre of the image or of
%   its crop, divided by the template's element count, so that longer
%   templates do not win by length; ties to the lower number); with
%   'search', true each template is first placed in every image as above
%   (and T{j}.placement, placementScore hold where template j is found in
%   every image; outliers are judged among each template's own images). It
%   stops when no assignment (and placement) changes, or after
%   'maxIterations' rounds; one line per round with 'verbose' not false.
%   A template that no image chooses takes the image that fits its own
%   template worst (from a template of two images or more), so none stays
%   empty.
%     'mixture'       number of templates K [[]: one template, no cell]
%     'seed'          start of the first split [0]: every image (or centred
%                     crop) is shrunk to block means (blocks of
%                     max(1, floor(min(sx, sy) / 8)) pixels), and k-means on
%                     them starts from k-means++ centres drawn with the
%                     minimal-standard generator (16807 modulo 2^31 - 1)
%                     started at 'seed' + 1, then Lloyd's rounds until stable;
%                     the same split in MATLAB and Octave. With 'init', a
%                     cell of K templates, each image starts with the one
%                     that fits it best instead
%   Each T{j} also has members (the indices of its images), iterations,
%   converged, moved and changed (assignments changed in each round).
%   Measured (make bench, bench/steps/35-latent.sh; Fashion-MNIST): 25
%   training items per class pasted at random places (+-8 px) and sizes
%   (0.8 to 1.25) into cluttered 48x48 canvases, learned with 'search',
%   'shiftRange' 8, 'scales' [0.8 0.9 1 1.12 1.25] and rigid small filters
%   (40 elements): 70% of the canvases were placed within 2 px and one
%   scale step of the truth (after the class's median offset, as where the
%   frame sits on the items is free; 48% before it); on test canvases the
%   learned templates found 80% of the items (within 4 px and a step, their
%   offset measured on the training canvases) against 87% for templates
%   learned from the same canvases cut at the true placements. Searching
%   with the 40-element template itself ('searchElements' 40) placed 62%
%   and found 78%. The search, not only the alternation, limits this: the
%   template of the aligned crops, searching the same way, places 74% with
%   its 40 elements, 77% with 160 (83% with weights trained on those
%   crops, but trained weights in the rounds placed 55%: each round's
%   weights favour its own placements). Tried and not kept (placements,
%   test items found): 'warmStart' [3 2] (70%, 80%), nine scales over the
%   same range (70%, 80%), 'outlierCut' 1.5 (67%, 74%), starting from the
%   images' intensity centroids (66%, 75%), a bound of 2 or 3 px and one
%   scale step on each later round's move (66%, 68% placed), 'scalePenalty'
%   0.75 to 1.5 in 'searchOptions' (66 to 72%, 75 to 82%: no trend), and
%   starting from the aligned template (its 77% fell to 68%). Most misses
%   lie 2 to 4 px or two scale steps off, where the scores are close, and
%   the rounds keep moving such images: no class converged in 10 rounds.
%   Why: the aligned template's 77% (160 elements) is of the canvases it was
%   learned from, and it places 79% of them with the clutter taken away (the
%   same items at the same places and sizes alone): the items of a class
%   differ in shape by more than 2 px and a step allow, so no alternation
%   that learns such templates can place 90% here. Each fifth of the
%   canvases searched with the template of the other four fifths' aligned
%   crops is placed 70% of the time, what the rounds reach. In 56 of its 57 misses (71 of 77 for the learned template) the
%   true placement scores below the found one, so the misses are the
%   scores', not the grid's, the smoothing's or the window's. They are off
%   in position only (23 of 57), in size only (13) or in both (21); sizes
%   are not biased on the whole (mean error -0.07 steps), but the end sizes
%   are chosen too often (0.8: 65 times for 46 true, 1.25: 36 for 27).
%   Tried against this and not kept (placements, test items found; other
%   draws of the canvases give 60 to 70% and 67 to 80%): refining each
%   placement to a fraction of a pixel and a step (parabolas through the
%   neighbouring positions and levels) with the crops resampled there (68%,
%   76%; position only 68%, 77%; size only 72%, 79%), searching each fifth
%   of the images with the template learned from the other fifths' crops
%   (67%, 78%), a prior toward the frame's size (p * |log2 scale| taken off
%   each level's best score; p 1.25 lifts the aligned fifths' templates from
%   70% to 76%, the rounds only to 67 to 71% and 77% for p 1 to 1.5; with
%   the fifths 70%, 78%, and over nine draws of canvases 67% and 75% against
%   65% and 73%, better in 7 and 6 of them, for 1.4 times the time),
%   equalising the levels (each level's median best score over the images
%   taken off: 60% for the aligned fifths), learning T only from the images
%   whose placement held in the last round (70%, 80%) or that the other
%   fifths' template found there too (70%, 79%), and, for the aligned
%   fifths, 'level' 2 or 4, 'transform' 'plain', 'scaleSmoothing' 0 or 0.5,
%   'scalePenalty' 0.3, 80 or 300 elements, trained weights, 'locShift' 1,
%   'orientShift' 1 or 'halfSizes' [2 4 6] (63 to 71% against 69%), and,
%   after the search, moving each placement within 2 px and a step (nine
%   sizes, half-pixel steps) to where its crop correlates best with the
%   mean of the current crops, for one to three rounds (71%, 74%; 69%, 80%;
%   69%, 77%: with the mean of the true crops instead, the aligned fifths of
%   four classes rose from 75% to 84%; the rounds' own means do not). Crops
%   cut at the true placements rounded to the levels' grid make a template
%   that finds 85% of the test items, against 87% cut exactly: the gap to
%   the aligned templates comes mostly from the misplaced crops.
%   Mixture: sandals, sneakers and ankle boots merged (60 test items each),
%   'mixture' 3 with the defaults split them with purity 63%, k-means on HOG
%   features 60%.
%
%   Memory: about 24 bytes per pixel, image and filter for the response maps
%   (three per image and filter, which the module needs), plus 8 bytes per
%   candidate position, image and filter of module scratch. The call
%   estimates this before it allocates anything and refuses with
%   sketchlearn:outOfMemory when it does not fit; fewer images per call,
%   fewer filters or smaller images lower it.
%
%   TEMPLATE fields:
%     count         number of selected elements
%     filter, x, y  count-by-1 filter index (1-based) and position (row x,
%                   column y) of each element, in order of selection
%     orientation   orientation index 0..nOrient-1 (NaN for isotropic filters)
%     angle         orientation angle in radians (NaN for isotropic filters)
%     scale         1-based scale of the filter (isotropic filters count on)
%     halfSize      half size of the filter
%     response      average response when the element was selected
%     stopReason    why learning stopped: 'numElements' (that many elements
%                   were selected), 'threshold' (no average response was
%                   above the threshold any more) or 'noCandidate' (no
%                   candidate had a value to select: no map holds a value
%                   above -1e10). Derived from the count and the maps: the
%                   module stops at numElements, or at the first step without
%                   a best candidate or whose best is not above the
%                   threshold; after a selection a step always has a best
%                   (the selected candidate is never retired and its energies
%                   are >= 0), so short of numElements it was the threshold,
%                   unless the maps hold NaN
%     sketch        sx-by-sy template sketch
%     scaleSketch   1-by-(nScale+1) cell of per-scale template sketches, with
%                   nScale = floor((nFilter+1)/nOrient); entry s holds scale s
%     imageSize     [sx sy]
%     bank, options (with the sizes chosen), log (the module's progress
%                   lines), timing (seconds: filtering, pairs, pursuit, total)
%   A template with fewer than 5 elements (and fewer than 'numElements')
%   comes with a warning, sketchlearn:fewElements, that says what to try.
%
%   PERIMAGE, an nImage-by-1 struct array:
%     sketch        sx-by-sy sketch of the image's deformed template
%     scaleSketch   1-by-(nScale+1) cell of its per-scale sketches
%     recon         reconstruction from the selected elements, in the units
%                   of the image ([0, 1] for integer images)
%     normalization the factor the image's maps were divided by
%     cosMap, sinMap, energyMap   1-by-nFilter cells of the explained-away
%                   maps (only with 'returnMaps', true)
%
%   Errors: sketchlearn:badImages, sketchlearn:badArgument,
%   sketchlearn:unknownOption, sketchlearn:imageTooSmall,
%   sketchlearn:outOfMemory, sketchlearn:noModule (the strokelearn module is
%   not on the path); errors of the module itself (strokelearn:...) pass
%   through unchanged.
%
%   Example:
%     imgs = cell(1, 10);
%     for k = 1:10                    % an upright bar, moved left and right
%       im = zeros(40); im(8:32, 19 + mod(k, 3)) = 1; imgs{k} = im;
%     end
%     t = sketchlearn(imgs, 'nOrient', 8, 'halfSizes', 4, 'numElements', 3, ...
%                     'locShift', 1, 'orientShift', 0);
%     [t.x t.y t.orientation]         % three elements on column 20, orientation 4
%     imwrite(1 - sketchrender(t), 'template.png');
%     % Unaligned: an L at shifts of up to 3 pixels, found by the search
%     L = zeros(15, 11);  L(:, 2) = 1;  L(15, 2:10) = 1;  L(3:7, 7) = 1;
%     shifts = [0 0; 3 -2; -2 3; 1 1; -3 -1; 2 -3; -1 2];
%     imgs = zeros(40, 40, 7);
%     for k = 1:7
%       imgs(12 + shifts(k, 1) + (1:15), 14 + shifts(k, 2) + (1:11), k) = L;
%     end
%     u = sketchlearn(imgs, 'search', true, 'shiftRange', 4, 'halfSizes', [2 4], ...
%                     'locShift', 0, 'orientShift', 0, 'threshold', 1);
%     u.placement(:, 1:2) - 20            % the shifts: the L's centre is (20, 20) + shift
%     % Two kinds mixed: upright bars and rings; one template for each
%     [Y, X] = meshgrid(1:24, 1:24);
%     mixed = zeros(24, 24, 8);
%     for k = 1:4
%       mixed(4:20, 10 + k, 2 * k - 1) = 1;
%       mixed(:, :, 2 * k) = abs(hypot(X - 12.5, Y - 10.5 - k) - 5) < 1;
%     end
%     [T, a] = sketchlearn(mixed, 'mixture', 2, 'halfSizes', [2 4], 'locShift', 1, ...
%                          'orientShift', 0, 'threshold', 1);
%     a'                                  % 1 2 1 2 1 2 1 2 (or 2 1 ...): bars and rings
%
%   See also: sketchbank, sketchresponses, sketchcorr, sketchrender, strokedemo.
  tStart = tic;
  defaults = struct('nOrient', 16, 'halfSizes', [5 7], 'isoHalfSizes', [], ...
                    'shift', 'across', 'bank', [], 'locShift', 3, 'orientShift', 1, ...
                    'numElements', 40, 'threshold', 2, 'normalize', true, ...
                    'responses', [], 'pairs', [], 'method', 'auto', 'returnMaps', false, ...
                    'verbose', 'auto', 'threads', [], 'maxMemory', [], ...
                    'search', false, 'shiftRange', 4, 'scales', 1, 'frame', [], 'init', [], ...
                    'maxIterations', 10, 'outlierCut', 3, 'keepOutliers', false, ...
                    'searchOptions', {{}}, 'mixture', [], 'seed', 0, 'warmStart', [0 0], ...
                    'searchElements', 160);
  if nargin < 1
    error('sketchlearn:badArgument', 'sketchlearn: IMAGES is missing');
  end
  [opts, given] = sketchparseopts(defaults, varargin, 'sketchlearn');
  search = opts.search;
  if ~((islogical(search) || isnumeric(search)) && isscalar(search) && (search == 0 || search == 1))
    error('sketchlearn:badArgument', 'sketchlearn: ''search'' must be true or false');
  end
  if search || ~isempty(opts.mixture)
    [template, perImage] = learnlatent(images, opts, given, defaults, tStart, nargout > 1);
    return;
  end
  % One pursuit over the images as they are: the options of the search and
  % of mixtures have no part in it.
  latent = {'search', 'shiftRange', 'scales', 'frame', 'init', 'maxIterations', 'outlierCut', ...
            'keepOutliers', 'searchOptions', 'mixture', 'seed', 'warmStart', 'searchElements'};
  named = latent([2:9 11:13]);
  extra = named(cellfun(@(name) given.(name), named));
  if ~isempty(extra)
    error('sketchlearn:badArgument', ...
          'sketchlearn: ''%s'' needs ''search'', true or ''mixture'', k', extra{1});
  end
  opts = rmfield(opts, latent);
  given = rmfield(given, latent);
  defaults = rmfield(defaults, latent);
  [template, perImage] = learnplain(images, opts, given, defaults, tStart, nargout > 1);
end

%!test
%! imgs = cell (1, 10);
%! for k = 1:10
%!   im = zeros (40); im(8:32, 19 + mod (k, 3)) = 1; imgs{k} = im;
%! end
%! t = sketchlearn (imgs, 'nOrient', 8, 'halfSizes', 4, 'numElements', 3, ...
%!                  'locShift', 1, 'orientShift', 0, 'verbose', false);
%! assert (t.count, 3);
%! assert (t.y, [20; 20; 20]);
%! assert (t.orientation, [4; 4; 4]);
%! assert (t.stopReason, 'numElements');
%!test
%! t = sketchlearn (rand (25, 25, 3), 'numElements', 1, 'verbose', false);
%! assert (t.options.halfSizes, [3 4]);
%! assert (t.options.locShift, 2);
%!error <must be at least> sketchlearn (zeros (30, 40), 'halfSizes', 12)
%!error <unknown option> sketchlearn (zeros (30), 'orientations', 8)
%!error <needs about> sketchlearn (zeros (30), 'maxMemory', 1000)
