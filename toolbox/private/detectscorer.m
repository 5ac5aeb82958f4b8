function scorer = detectscorer(templates, at, threads)
% DETECTSCORER  The scorer module's arguments for SKETCHDETECT's levels, made once.
%   SCORER = DETECTSCORER(TEMPLATES, AT, THREADS) takes the cell of
%   templates SKETCHDETECT checked, AT, the 1-by-nTemplate struct that
%   SKETCHSCOREMAP returned for its first level (after checking every
%   scoring option there), and the 'threads' option, and returns what
%   DETECTSCORE passes to the module for the other levels and for the
%   detections' deformed templates: the same arguments as SKETCHSCOREMAP
%   would make on every call (its weights, offsets, transform and level as
%   it used them), without checking the templates, options and maps again.
%
%   Arguments:
%     TEMPLATES  1-by-nTemplate cell of templates sharing one bank,
%                locShift and orientShift.
%     AT         SKETCHSCOREMAP's second output for the same templates and
%                scoring options.
%     THREADS    [] (the environment's) or a checked thread count.
%
%   Example (from SKETCHDETECT):
%     [maps, at] = sketchscoremap(template, resp, scoring{:});
%     scorer = detectscorer(templates, at, opts.threads);
%     maps = detectscore(scorer, other.energyMap);
%
%   See also: detectscore, sketchscoremap, sketchdetect.
  nT = numel(templates);
  first = templates{1};
  scorer = struct();
  scorer.shared = {double(first.bank.nOrient), double(first.bank.nIso), ...
                   double(first.options.locShift), double(first.options.orientShift)};
  scorer.param = [double(strcmpi(at(1).transform, 'saturate')) at(1).level];
  % Each template's elements as offsets from its centre, as SKETCHSCOREMAP
  % places them; the last column says whose they are.
  scorer.elements = cell(1, nT);
  scorer.weights = cell(1, nT);
  scorer.offsets = cell(1, nT);
  for j = 1:nT
    t = templates{j};
    centre = ceil(double(t.imageSize(:)') / 2);
    scorer.elements{j} = [double(t.filter(:)), double(t.x(:)) - centre(1), ...
                          double(t.y(:)) - centre(2), ones(numel(t.filter), 1)];
    scorer.weights{j} = at(j).weights;
    scorer.offsets{j} = at(j).offsets;
  end
  all = scorer.elements;
  for j = 1:nT
    all{j}(:, 4) = j;
  end
  scorer.all = cat(1, zeros(0, 4), all{:});
  scorer.allWeights = cat(1, zeros(0, 1), scorer.weights{:});
  scorer.allOffsets = cat(1, zeros(0, 1), scorer.offsets{:});
  scorer.nTemplate = nT;
  % How far from its placement a template reads: its farthest element and
  % the search's steps (each at most one pixel along x and along y).
  scorer.reach = zeros(1, nT);
  for j = 1:nT
    scorer.reach(j) = max([0; abs(reshape(scorer.elements{j}(:, 2:3), [], 1))]) + ...
                      double(first.options.locShift);
  end
  scorer.threads = '';
  if ~isempty(threads)
    scorer.threads = sprintf('%d', threads);
  end
end
