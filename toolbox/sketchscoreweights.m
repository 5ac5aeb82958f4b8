function weights = sketchscoreweights(template, images, varargin)
% SKETCHSCOREWEIGHTS  Per-element weights that make a template's score peak sharply.
%   WEIGHTS = SKETCHSCOREWEIGHTS(TEMPLATE, IMAGES, 'name', value, ...) scores
%   the aligned IMAGES (typically those TEMPLATE was learned from) at their
%   true placement and at near misses (placements 'ring' pixels away), and
%   gives each element the log-likelihood-ratio weight of two Gaussians of
%   equal variance, true placement against near miss:
%       w(e) = max(0, m1(e) - m0(e)) / s2(e),   b(e) = (m1(e) + m0(e)) / 2
%   where m1, m0 are the means of the element's transformed value T(v) over
%   true placements and near misses, and s2 their pooled variance (plus a
%   small floor). An element that fires as well a few pixels off (one on a
%   long straight stroke) gets little weight; one that pins the object's
%   position (an end, a corner, a level edge) gets much. Pass WEIGHTS to
%   SKETCHSCOREMAP or SKETCHDETECT as 'weights', with the same 'transform'
%   and 'level'.
%
%   Arguments:
%     TEMPLATE  a template from SKETCHLEARN.
%     IMAGES    a cell of images of TEMPLATE.imageSize or an sx-by-sy-by-n
%               array, aligned as the learning images were.
%
%   Options (defaults in brackets):
%     'transform', 'level'   as in SKETCHSCOREMAP ['saturate', 8]
%     'ring'        [inner outer] radii, in pixels, of the near misses [[3 6]]
%     'floor'       added to every pooled variance [0.01]
%
%   WEIGHTS: struct with weights and offsets (nElem-by-1), transform, level.
%
%   Example:
%     imgs = zeros(24, 24, 6);             % aligned images of an L, shifted a little
%     for k = 1:6
%       c = 7 + mod(k, 3);  imgs(5:18, c, k) = 1;  imgs(18, c:c+8, k) = 1;
%     end
%     t = sketchlearn(imgs, 'halfSizes', [2 4], 'locShift', 0, 'orientShift', 0, ...
%                     'threshold', 1);
%     w = sketchscoreweights(t, imgs);
%     [~, order] = sort(w.weights, 'descend');
%     [t.x(order(1:2)) t.y(order(1:2))]    % (17, 8) and (4, 8): the corner, the top
%     canvas = zeros(60, 80);  canvas(25:38, 48) = 1;  canvas(38, 48:56) = 1;
%     det = sketchdetect(t, canvas, 'weights', w);
%
%   See also: sketchscoremap, sketchdetect, sketchlearn.
  defaults = struct('transform', 'saturate', 'level', 8, 'ring', [3 6], 'floor', 0.01);
  if nargin < 2
    error('sketchscoreweights:badArgument', 'sketchscoreweights: TEMPLATE and IMAGES are needed');
  end
  opts = sketchparseopts(defaults, varargin, 'sketchscoreweights');
  sketchchecktemplate(template, 'sketchscoreweights', 'TEMPLATE', true);
  stack = sketchimagestack(images, 'sketchscoreweights');
  [sx, sy, n] = size(stack);
  if ~isequal([sx sy], double(template.imageSize(:)'))
    error('sketchscoreweights:badArgument', ...
          'sketchscoreweights: IMAGES must be %dx%d, the template''s frame', ...
          template.imageSize(1), template.imageSize(2));
  end
  ring = opts.ring;
  if ~isnumeric(ring) || numel(ring) ~= 2 || ~all(isfinite(ring)) || ring(1) < 1 || ring(2) < ring(1)
    error('sketchscoreweights:badArgument', 'sketchscoreweights: ''ring'' must be [inner outer] with 1 <= inner <= outer');
  end
  fl = opts.floor;
  sketchcheckoption(fl, 'sketchscoreweights', 'floor', 'positive');

  % The images in a blank border, so near misses see blank where the frame
  % ends, as an object in a larger picture would.
  p = ceil(ring(2)) + 1;
  padded = zeros(sx + 2 * p, sy + 2 * p, n);
  padded(p + 1:p + sx, p + 1:p + sy, :) = stack;
  normalize = ~isfield(template, 'options') || ~isfield(template.options, 'normalize') || ...
              logical(template.options.normalize);
  resp = sketchresponses(padded, template.bank, 'normalize', normalize);
  [oy, ox] = meshgrid(-floor(ring(2)):floor(ring(2)), -floor(ring(2)):floor(ring(2)));
  r = hypot(ox, oy);
  near = r >= ring(1) & r <= ring(2);
  c = ceil([sx sy] / 2) + p;
  P = [c; c(1) + ox(near), c(2) + oy(near)];
  [~, at] = sketchscoremap(template, resp, 'placements', P, 'transform', opts.transform, ...
                           'level', opts.level, 'weights', 'plain');
  nElem = numel(template.filter);
  t = at.values;
  if strcmpi(at.transform, 'saturate')
    t = at.level .* (2 ./ (1 + exp(-2 .* t ./ at.level)) - 1);
  end
  on = reshape(t(1, :, :), nElem, n)';
  off = reshape(permute(t(2:end, :, :), [1 3 2]), [], nElem);
  m1 = mean(on, 1)';
  m0 = mean(off, 1)';
  s2 = (var(on, 0, 1)' + var(off, 0, 1)') / 2 + fl;
  weights = struct('weights', max(0, m1 - m0) ./ s2, 'offsets', (m1 + m0) / 2, ...
                   'transform', at.transform, 'level', at.level);
end

%!error <TEMPLATE and IMAGES> sketchscoreweights (1)
%!error <template from sketchlearn> sketchscoreweights (struct ('x', 1), zeros (5))
