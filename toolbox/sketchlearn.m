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
%
%   See also: sketchbank, sketchresponses, sketchcorr, sketchrender, strokedemo.
  tStart = tic;
  defaults = struct('nOrient', 16, 'halfSizes', [5 7], 'isoHalfSizes', [], ...
                    'shift', 'across', 'bank', [], 'locShift', 3, 'orientShift', 1, ...
                    'numElements', 40, 'threshold', 2, 'normalize', true, ...
                    'responses', [], 'pairs', [], 'method', 'auto', 'returnMaps', false, ...
                    'verbose', 'auto', 'threads', [], 'maxMemory', []);
  if nargin < 1
    error('sketchlearn:badArgument', 'sketchlearn: IMAGES is missing');
  end
  [opts, given] = sketchparseopts(defaults, varargin, 'sketchlearn');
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
