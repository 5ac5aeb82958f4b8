function [template, perImage] = learntemplate(s, m, r, wantPerImage, tStart, verbose)
% LEARNTEMPLATE  The template (and per-image results) SKETCHLEARN returns.
%   [TEMPLATE, PERIMAGE] = LEARNTEMPLATE(S, M, R, WANTPERIMAGE, TSTART,
%   VERBOSE) assembles the template from the settings S (LEARNCHECKS), the
%   maps M (LEARNMAPS) and what the module wrote, R (LEARNPURSUIT), as
%   SKETCHLEARN documents its fields; TEMPLATE.timing.total counts from
%   TSTART (a tic). PERIMAGE is made only when WANTPERIMAGE is true ([]
%   otherwise). VERBOSE true prints a closing line. A template with fewer
%   than 5 elements (and fewer than numElements) comes with the warning
%   sketchlearn:fewElements, which says why and what to try.
%
%   Example (from SKETCHLEARN):
%     [template, perImage] = learntemplate(s, m, r, nargout > 1, tStart, verbose);
%
%   See also: sketchlearn, learnpursuit.
  bank = s.bank;
  template = struct();
  template.count = r.count;
  template.filter = r.filter;
  template.x = r.x;
  template.y = r.y;
  template.orientation = bank.orientation(template.filter)';
  template.angle = bank.angle(template.filter)';
  template.scale = floor((template.filter - 1) / s.nOrient) + 1;
  template.halfSize = bank.halfSize(template.filter)';
  template.response = r.response;
  template.stopReason = stopReason(r.count, s.numElements, r.energyMap);
  template.sketch = r.commonSketch;
  template.scaleSketch = r.scaleSketch;
  template.imageSize = [s.sx s.sy];
  template.bank = bank;
  used = s.opts;
  used.bank = [];
  used.responses = [];
  used.pairs = [];
  template.options = used;
  template.log = r.log;
  template.timing = struct('filtering', m.tFilter, 'pairs', m.tPairs, 'pursuit', r.tPursuit, ...
                           'total', toc(tStart));
  if verbose
    learnsay(sprintf('%d elements selected (%s), pursuit %.2f s, %.2f s in all', r.count, ...
                     reasonText(template.stopReason), r.tPursuit, template.timing.total));
  end
  warnFewElements(template, s.numElements, s.threshold, s.sx, s.sy, s.free, s.h);

  perImage = [];
  if wantPerImage
    perImage = struct('sketch', r.imageSketch(:), 'scaleSketch', [], 'recon', [], ...
                      'normalization', num2cell(m.normalization(:)));
    for i = 1:s.nImage
      perImage(i).scaleSketch = r.imageScaleSketch(:, i)';
      perImage(i).recon = r.imageRecon{i} * m.normalization(i);
      if s.returnMaps
        perImage(i).cosMap = r.cosMap(i, :);
        perImage(i).sinMap = r.sinMap(i, :);
        perImage(i).energyMap = r.energyMap(i, :);
      end
    end
  end
end

function r = stopReason(count, numElements, energyMap)
% The module prints one line per element and returns the count. It stops
% after the step that reaches numElements, or at the first step in which no
% candidate beats the start value -1e10 of its maximum ('noCandidate') or
% the best average is not above the threshold. A selected element's
% candidate is never retired and its next score is a sum of energies >= 0,
% so once an element was selected a step always finds a best: short of
% numElements the threshold stopped it, unless the maps hold NaN. With no
% element, no candidate means that no map holds a value above -1e10.
  if count >= numElements
    r = 'numElements';
  elseif count == 0 && ~any(cellfun(@(e) any(e(:) > -1e10), energyMap(:)))
    r = 'noCandidate';
  else
    r = 'threshold';
  end
end

function t = reasonText(reason)
  switch reason
    case 'numElements'
      t = 'numElements reached';
    case 'threshold'
      t = 'no average response above the threshold';
    otherwise
      t = 'no candidate left';
  end
end

function warnFewElements(t, numElements, threshold, sx, sy, free, h)
% No or few elements, and the pursuit stopped short: say why and what to try.
  if t.count >= min(5, numElements)
    return;
  end
  if strcmp(t.stopReason, 'noCandidate')
    why = 'no candidate position had a usable response';
  else
    why = sprintf('then no average response was above ''threshold'' (%g)', threshold);
  end
  tips = 'a lower ''threshold'', or more and better aligned images';
  if (sx - 2 * free) * (sy - 2 * free) < sx * sy / 4
    tips = sprintf(['smaller ''halfSizes'' or ''locShift'' (elements of half size %d sit in ' ...
                    'the central %dx%d only), %s'], max(h), sx - 2 * free, sy - 2 * free, tips);
  end
  warning('sketchlearn:fewElements', 'sketchlearn: the template has %d element(s): %s; try %s', ...
          t.count, why, tips);
end
