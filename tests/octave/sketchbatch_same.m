function yes = sketchbatch_same(a, b)
% SKETCHBATCH_SAME  True when two SKETCHBATCH outputs agree bit for bit.
%   YES = SKETCHBATCH_SAME(A, B) compares the models (their timings aside:
%   they differ from run to run), the labels and the scores.
%
%   See also: sketchbatch_fixture, sketchbatch.
  yes = isequal(strip(a.model), strip(b.model)) && isequal(a.labels, b.labels) && ...
        isequal(a.scores, b.scores);
end

function m = strip(m)
  m = rmfield(m, 'timing');
  for k = 1:numel(m.templates)
    m.templates{k} = rmfield(m.templates{k}, 'timing');
  end
end
