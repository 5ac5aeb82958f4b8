% STROKELEARN  Learn a shared sketch template by greedy pursuit (compiled module).
%   STROKELEARN(nImage, nFilter, nOrient, nIso, cosMap, sinMap, energyMap, ...
%               corrCC, corrCS, corrSC, corrSS, halfSize, sx, sy, ...
%               cosKernel, sinKernel, sketchKernel, commonSketch, scaleSketch, ...
%               imageRecon, imageScaleSketch, imageSketch, locShift, ...
%               orientShift, maxElements, unused1, unused2, threshold, ...
%               outFilter, outX, outY, outCount)
%   RESPONSES = STROKELEARN(...the same 32 arguments...) also returns the
%   average response of each selected element, in order of selection: an
%   outCount-by-1 double column, to the last bit (the progress lines print
%   the same values to six decimals). Everything else is as without it.
%
%   Learns a template from nImage equally sized images (sx rows, sy columns)
%   that were filtered with a bank of nFilter paired cosine/sine filters. Each
%   step finds the filter element (a filter and a position) whose energy,
%   maximised over small shifts of position and orientation separately in
%   every image and averaged over the images, is largest. While that average
%   is above threshold, the element is drawn into the sketches and the
%   reconstructions, explained away from every image's response maps at that
%   image's own shifted position, and the search repeats, until maxElements
%   elements have been selected.
%
%   The call takes exactly 32 arguments and every result is written IN PLACE
%   into the data of arrays that the caller passed (the arguments marked
%   "yes" below); the one output it may return is RESPONSES. Asking for more
%   outputs ([r, s] = strokelearn(...)) is refused before anything is read or
%   written.
%
%   Storage shared with other variables: the host shares one array's storage
%   between variables until one of them is changed, and the module writes
%   through that storage. So a written array that shares storage with a
%   variable outside the call changes that variable too, silently:
%     b = a; then a passed as an output     changes b as well;
%     X(:,:), X(:), C(1:2) of a cell, or    share storage with X or with C's
%     reshape(X, ...) passed as an output   elements, which change too;
%     repmat({zeros(3)}, 1, 2) or deal      gives cell elements that share
%                                           storage with each other.
%   Arrays passed twice, or shared between arguments, are refused (see
%   Errors); sharing with a variable that is not an argument cannot be seen.
%   And some arrays are handed to the module as a fresh copy, so results
%   written into them are lost without a word: a range kept as such by the
%   host (1:3) and a diagonal matrix (0*eye(16)); pass full arrays made with
%   zeros(...) instead.
%   The safe way: make every written array, and every element of a written
%   list, right before the call with its own zeros(...) (in a loop for the
%   cells: for k = 1:n, c{k} = zeros(sx, sy); end), pass each once, and read
%   the results from those variables afterwards. Or call sketchlearn, which
%   does all of this and returns the template.
%
%   Reading of the arguments:
%     rounded  an integer taken as floor(v + 0.5) of the first element
%              (2.5 gives 3, -0.5 gives 0, -1.5 gives -1);
%     scalar   the first element as a double, not rounded;
%     list     a cell array of real double arrays, read in linear
%              (column-major) order;
%     image    an sx-by-sy double array; x is the row, y the column, 1-based.
%   nScale = floor((nFilter + 1) / nOrient); the scale lists hold nScale + 1
%   images. h(f) = floor(halfSize(f) + 0.5) is the half size of filter f.
%
%   No. Argument          Read as                  Meaning                   Written
%    1  nImage            rounded                  number of images            -
%    2  nFilter           rounded                  number of filters           -
%    3  nOrient           rounded                  orientations per scale      -
%    4  nIso              rounded                  trailing filters searched   -
%                                                  by position only
%    5  cosMap            list, nImage-by-nFilter  cosine response maps        yes
%    6  sinMap            list, nImage-by-nFilter  sine response maps          yes
%    7  energyMap         list, nImage-by-nFilter  cos^2 + sin^2 maps          yes
%    8  corrCC            list, nFilter-by-nFilter kernel: cosine coefficient  -
%                                                  onto cosine maps
%    9  corrCS            list, nFilter-by-nFilter cosine onto sine maps       -
%   10  corrSC            list, nFilter-by-nFilter sine onto cosine maps       -
%   11  corrSS            list, nFilter-by-nFilter sine onto sine maps         -
%   12  halfSize          nFilter doubles          half size of each filter    -
%   13  sx                rounded                  image rows                  -
%   14  sy                rounded                  image columns               -
%   15  cosKernel         list of nFilter          cosine kernel per filter    -
%   16  sinKernel         list of nFilter          sine kernel per filter      -
%   17  sketchKernel      list of nFilter          sketch kernel per filter    -
%   18  commonSketch      image                    template sketch             yes
%   19  scaleSketch       list of nScale + 1       template sketch per scale   yes
%   20  imageRecon        list of nImage           reconstruction per image    yes
%   21  imageScaleSketch  list, (nScale+1)-by-     sketch per image and scale  yes
%                         nImage (scale fastest)
%   22  imageSketch       list of nImage           sketch per image            yes
%   23  locShift          rounded                  position shift range L      -
%   24  orientShift       rounded                  orientation shift range     -
%   25  maxElements       scalar                   bound on the element count  -
%   26  unused1           scalar                   read and ignored            -
%   27  unused2           scalar                   read and ignored            -
%   28  threshold         scalar                   average-response threshold  -
%   29  outFilter         doubles                  filter (1-based) per element yes
%   30  outX              doubles                  row x per element           yes
%   31  outY              doubles                  column y per element        yes
%   32  outCount          double                   number of elements selected yes
%
%   Layouts:
%   - Map lists: the map of image i and filter f is cosMap{i, f}.
%   - Filter-pair kernels: corrCC{fs, f} carries the selected filter fs onto
%     filter f; it is (2a+1)-by-(2a+1) with a = h(f) + h(fs), centre = offset 0.
%   - cosKernel{f}, sinKernel{f}, sketchKernel{f}: (2h(f)+1)-by-(2h(f)+1),
%     centred.
%   - Scales count from 0: filter f (1-based) has scale floor((f-1)/nOrient);
%     scaleSketch{s+1} and imageScaleSketch{s+1, i} belong to scale s.
%   - Filters 1..nFilter-nIso are oriented and ordered scale by scale,
%     nOrient per scale; the last nIso are searched by position only.
%   - Candidate positions of filter f: L + h(f) + 1 <= x <= sx - L - h(f), and
%     likewise for y; sx and sy must be at least 2(L + h(f)).
%   - outFilter, outX, outY hold at least max(1, ceil(maxElements)) doubles;
%     the first outCount entries receive the selected elements in order of
%     selection, the rest keep their values.
%   - The pursuit always runs one step and stops at the first step whose best
%     average is not above threshold, or once the count is no longer below
%     maxElements (2.2 allows 3 elements; 0 or less allows 1).
%
%   Progress: one line per selected element is printed, e.g.
%     No. 1:  (filter = 3   x = 12   y = 9) --> average response = 4.250000
%   with the filter 1-based and x, y the template position.
%
%   Threads: the work of each step is shared out over the images among
%   OMP_NUM_THREADS threads, read at every call (unset or invalid: the
%   processors this process may use, at most 4); the results are the same
%   bit for bit for every thread count, and only the calling thread talks to
%   the host. STROKEBOX_SIMD=scalar, sse2 or avx (read at every call) picks
%   the vector code, for comparisons; by default the best one this
%   processor has. The results are the same for every choice.
%
%   Errors: every argument is checked before anything is allocated or
%   written, and a bad call leaves every array as it was. A call that asks
%   for more than one output raises strokelearn:noOutputs; other than 32
%   inputs raise strokelearn:badArgumentCount; a class, size or value outside the limits
%   above raises strokelearn:badArgument; an array that the call writes and
%   that shares storage with any other array passed (a scalar, arguments 26
%   and 27, and list elements past the count included) raises
%   strokelearn:sharedStorage, naming the two arrays by argument (and
%   element) number, the lower first. When memory runs out (the host cannot
%   supply a block) the call ends with strokelearn:outOfMemory; what it has
%   already written in place stays written. Numbers in messages are printed
%   exactly.
%   Sharing with a variable that is not an argument cannot be seen by the
%   module: that variable changes too (see above).
%
%   Values no filter uses cost nothing: with no oriented filter, nOrient and
%   orientShift size no table, and with no filter neither does locShift.
%
%   Example:
%     % one 3-by-3 image and one filter of half size 0; the responses 2 at
%     % (2,2) and 1 at (1,1) are selected in turn
%     z = @() zeros(3);
%     cosMap = {z()};  cosMap{1}(2,2) = 2;  cosMap{1}(1,1) = 1;
%     energyMap = {cosMap{1} .^ 2};
%     recon = {z()};  outF = zeros(1,5);  outX = zeros(1,5);
%     outY = zeros(1,5);  outN = zeros(1);
%     strokelearn(1, 1, 1, 0, cosMap, {z()}, energyMap, {1}, {0}, {0}, {0}, ...
%                 0, 3, 3, {1}, {0}, {5}, z(), {z(), z(), z()}, recon, ...
%                 {z(), z(), z()}, {z()}, 0, 0, 5, 0, 0, 0.5, ...
%                 outF, outX, outY, outN);
%     % prints two progress lines; now outN is 2, outX(1:2) is [2 1],
%     % outY(1:2) is [2 1] and recon{1} is [1 0 0; 0 2 0; 0 0 0]
%
%   Build the module with build_modules (MATLAB or Octave) or `make build`.
%
%   See also: sketchlearn, patchplace, build_modules.
