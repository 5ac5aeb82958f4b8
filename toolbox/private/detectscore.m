function [out, divisor] = detectscore(scorer, energyMap, j, P)
% DETECTSCORE  One level's score maps, or one template's placements, from the scorer module.
%   MAPS = DETECTSCORE(SCORER, ENERGYMAP) scores every placement of every
%   template of SCORER (from DETECTSCORER) on one level's energies, a
%   1-by-nFilter cell of equally sized double maps or a filtering request
%   for the scorer ({level, cosKernels, sinKernels, normalize[, divisor]},
%   see SKETCHSCORE), and returns the sx-by-sy-by-1-by-nTemplate maps
%   SKETCHSCOREMAP returns for them. [MAPS, DIVISOR] = ... also returns a
%   request's divisor (SKETCHSCORE's seventh output).
%   AT = DETECTSCORE(SCORER, ENERGYMAP, J, P) scores template J alone at
%   the K-by-2 level positions P and returns its values and deformed
%   template (fields values, x, y, filter, each K-by-nElem), as
%   SKETCHSCOREMAP's 'placements' does. Nothing is checked: SKETCHDETECT
%   makes the maps and placements and bounds the levels' sizes, and
%   SKETCHSCOREMAP checked the options on its first level.
%
%   Arguments:
%     SCORER     from DETECTSCORER.
%     ENERGYMAP  1-by-nFilter cell of the level's energies, or a request.
%     J          the template's index in SCORER.
%     P          K-by-2 whole [x y] positions inside the level.
%
%   Example (from SKETCHDETECT):
%     maps = detectscore(scorer, resp.energyMap);
%     at = detectscore(scorer, resp.energyMap, 2, [10 12; 30 5]);
%
%   See also: detectscorer, sketchscoremap, sketchdetect.
  restore = []; %#ok<NASGU>
  if ~isempty(scorer.threads)
    restore = sketchsetenv('OMP_NUM_THREADS', scorer.threads); %#ok<NASGU>
  end
  [sx, sy] = size(energyMap{1});
  if nargin < 3
    nT = scorer.nTemplate;
    res = cell(1, max(1, 7 * (nargout > 1)));
    [res{:}] = sketchscore(energyMap, scorer.shared{:}, scorer.all, scorer.allWeights, ...
                           scorer.allOffsets, scorer.param, zeros(0, 2), true, nT);
    out = reshape(res{1}, sx, sy, 1, nT);
    divisor = res{end};
    return;
  end
  res = cell(1, 6);
  [res{:}] = sketchscore(energyMap, scorer.shared{:}, scorer.elements{j}, scorer.weights{j}, ...
                         scorer.offsets{j}, scorer.param, double(P), false, 1);
  out = struct('values', res{2}, 'x', res{4}, 'y', res{5}, 'filter', res{6});
end
