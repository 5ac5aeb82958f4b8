function scorer_speed(outFile)
% SCORER_SPEED  The compiled scorer against the plain Octave-language one.
%   SCORER_SPEED(OUTFILE) times element values at the identity placement of
%   ten Fashion-MNIST class templates (25 learning images each, one bank) on
%   2000 test images, the classification workload: the plain scorer of
%   tests/octave (sketchscore_oracle, one call per template) against
%   SKETCHSCOREMAP (all templates in one module call, one thread), checks
%   that both give the same values bit for bit, and appends the times to
%   OUTFILE.
%
%   Example:
%     scorer_speed('out/bench/localisation.txt');
%
%   See also: sketchscoremap, sketchclassify.
  % Fashion-MNIST's 28x28 frame is small for the default filters: known, not news here.
  warning('off', 'sketchlearn:smallArea');
  here = fileparts(mfilename('fullpath'));
  addpath(fullfile(here, '..', 'tests', 'octave'));
  [img, lab] = fashion_items('train', 2000);
  test = fashion_items('test', 2000);
  bank = sketchbank();
  T = cell(1, 10);
  for c = 0:9
    T{c + 1} = sketchlearn(img(:, :, find(lab == c, 25)), 'bank', bank);
  end
  r = sketchresponses(test, bank);
  centre = ceil(T{1}.imageSize / 2);
  times = zeros(2, 3);
  for k = 1:3                               % alternating runs; medians kept
    t0 = tic;
    for c = 1:10
      [~, a0(c)] = sketchscore_oracle(T{c}, r, 'placements', centre); %#ok<AGROW>
    end
    times(1, k) = toc(t0);
    t0 = tic;
    [~, a1] = sketchscoremap(T, r, 'placements', centre, 'threads', 1);
    times(2, k) = toc(t0);
  end
  same = isequal({a0.values}, {a1.values});
  t = median(times, 2);
  nElem = sum(cellfun(@(q) q.count, T));
  fid = fopen(outFile, 'a');
  fprintf(fid, ['\nScorer speed, classification workload: 10 templates (%d elements), 2000 ' ...
                '28x28 images, identity placement, one thread (medians of 3)\n'], nElem);
  fprintf(fid, '  plain Octave scorer  %7.3f s\n  sketchscoremap       %7.3f s  (%.1fx faster; same values: %s)\n', ...
          t(1), t(2), t(1) / t(2), mat2str(same));
  fclose(fid);
  fprintf('scorer speed: plain %.3f s, shipped %.3f s (%.1fx), same %d\n', t(1), t(2), t(1) / t(2), same);
end
