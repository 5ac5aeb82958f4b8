% SKETCHSCORE  Score placements of sketch templates in images (compiled module).
%   This is the module behind SKETCHSCOREMAP; call that instead, it builds
%   these arguments from templates:
%   [MAP, VALUES, SCORE, X, Y, FILTER, DIVISOR] = SKETCHSCORE(energyMap, nOrient, nIso, ...
%       locShift, orientShift, elements, weights, offsets, transform, ...
%       placements, wantMap, nTemplate)
%   [CELLS, VALUES, ...] = SKETCHSCORE(..., wantMap, nTemplate, cellSize)
%   with cellSize c > 0 (and wantMap false) also returns, in the map's place,
%   each filter's largest energy in every c-by-c cell of every image.
%
%   Every argument is checked before anything is computed; the caller's
%   arrays are only read.
%
%   An element e of a template is a filter and an offset (dx, dy) from the
%   template's centre. At placement (X, Y) its value is the pursuit's search of
%   its filter at (X + dx, Y + dy), exactly as the pursuit perturbs an element
%   while learning: an oriented filter of orientation o moves along the angle
%   o*pi/nOrient by up to locShift steps and, at each step, turns by up to
%   orientShift orientations within its scale; a positional filter (one of the
%   last nIso) moves within the square of half width locShift. The value is
%   the largest energy read (ties keep the first read, NaN never wins).
%   The score of template j at a placement sums, over its elements in order,
%       weights(e) * (T(value) - offsets(e))
%   with T(v) = v (transform kind 0) or c * (2 / (1 + exp(-2 v / c)) - 1)
%   (kind 1, saturation level c).
%
%   Borders: every placement with the centre on an image position is scored.
%   An element placed outside the image, or whose search reads nothing but
%   NaN, has value 0 (an element that does not fire: it adds
%   weights(e) * (T(0) - offsets(e))) and keeps its own filter and position
%   in the records. Search steps that leave the image are skipped, as in the
%   pursuit.
%
%   Cost: a map costs (filters the elements use) x (image area) x
%   (perturbations: (2 locShift + 1)(2 orientShift + 1) for an oriented
%   filter, (2 locShift + 1)^2 for a positional one) reads for the searches,
%   each filter searched once over the whole image, plus (elements) x (area)
%   additions; asked placements cost placements x elements x perturbations.
%   Images are shared out among OMP_NUM_THREADS threads (read at every call;
%   unset or invalid: 1); with fewer images than threads, the threads share
%   each image's map (the same results).
%
%   Arguments (all real doubles unless said):
%     energyMap    nImage-by-nFilter cell of sx-by-sy energy maps, or the
%                  same maps as one sx-by-sy-by-nImage-by-nFilter array (as
%                  SKETCHFILTER returns them; the same results), or
%                  {stack, cosKernels, sinKernels, normalize}: the module
%                  filters the sx-by-sy-by-nImage stack itself, exactly as
%                  SKETCHFILTER(stack, cosKernels, sinKernels, normalize,
%                  true), and scores those energies, which never cross to
%                  the caller (a large image's maps cost more to hand over
%                  than to compute); {stack, cosKernels, sinKernels, true,
%                  divisors} normalises image i by divisors(i) instead of
%                  its own (e.g. a part of an image, cut at least a kernel's
%                  half size beyond the positions read, by the whole
%                  image's DIVISOR: the whole image's values there)
%     nOrient      orientations per scale; nIso  trailing positional filters
%     locShift     0..1000; orientShift  0..nOrient
%     elements     nElem-by-4 [filter dx dy template], filter 1-based,
%                  template 1..nTemplate
%     weights, offsets   nElem-by-1, finite
%     transform    [kind level]: kind 0 plain, 1 saturate; level > 0
%     placements   K-by-2 [X Y] inside the image (may be empty)
%     wantMap      true/false (logical or double)
%     nTemplate    number of templates in elements
%     cellSize     (optional) 0: no cells; c > 0: the cells' maxima below,
%                  wantMap must then be false
%
%   Results:
%     MAP      sx-by-sy-by-(nImage*nTemplate), image fastest (0-by-0 when not
%              asked for)
%     CELLS    (with cellSize c) nImage-by-nCell-by-nFilter: CELLS(i, k, f)
%              is the largest energy of image i under filter f in cell k,
%              cells in column order (cell a + ceil(sx/c)*(b-1) holds rows
%              (a-1)*c+1 .. a*c and columns (b-1)*c+1 .. b*c, cut by the
%              image's edge); NaN is skipped, a cell with no value above
%              -Inf counts 0. The energies are the ones scored (a filtering
%              request's, normalised)
%     VALUES   K-by-nElem-by-nImage element values (untransformed)
%     SCORE    K-by-nImage-by-nTemplate
%     X, Y, FILTER   K-by-nElem-by-nImage: where each maximum was found
%              (1-based filter)
%     DIVISOR  nImage-by-1: what a filtering request's images were divided
%              by (1 without normalize; empty for given maps)
%
%   Memory: before the results are made, the bytes the call needs (the
%   results asked for, which Octave holds twice as the call returns, and the
%   scratch: per thread one sx-by-sy map per filter the elements use) are
%   compared with the memory available (MemAvailable of /proc/meminfo, a
%   cgroup's or ulimit's limit where lower); a call that does not fit is
%   refused with sketchscore:outOfMemory, the bytes needed and available in
%   the message. Ask for fewer outputs, or score fewer images, templates or
%   placements per call.
%
%   Errors: sketchscore:badArgumentCount, sketchscore:badArgument (also for
%   a wantMap that is not a logical or double scalar), sketchscore:outOfMemory
%   (the call does not fit, or an allocation failed).
%
%   Example:
%     e = zeros(5);  e(3, 4) = 2;          % one image, one position-only filter
%     % one element: filter 1, one column right of the centre, template 1
%     [map, values, score, x, y] = sketchscore({e}, 1, 1, 1, 0, [1 0 1 1], ...
%                                              1, 0, [0 1], [2 2], true, 1)
%     % placed at (2, 2), the element searches the square around (2, 3)
%     % and finds the 2 at (3, 4): values and score are 2, x 3 and y 4;
%     % map holds the score of every placement
%
%   See also: sketchscoremap, sketchdetect.
