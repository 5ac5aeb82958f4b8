function bench_batch(reportFile, perClass, nTest)
% BENCH_BATCH  Fashion-MNIST through sketchbatch with 1, 2 and all workers.
%   BENCH_BATCH(REPORTFILE, PERCLASS, NTEST) learns the 10 class templates
%   from the first PERCLASS training images of every class (SKETCHTRAIN's
%   defaults) and scores the first NTEST test images (blocks of 1000), once
%   with the serial engine and once each with the parallel engine on 2 and
%   on all cores; checks that every run gives the serial model and scores
%   bit for bit; and appends to REPORTFILE the wall times of each phase, the
%   speedup, the per-task times and a projection for a cluster.
%
%   Example:
%     bench_batch('out/bench/batch.txt', 25, 10000)
%
%   See also: sketchbatch.
  d = '/usr/share/datasets/fashion-mnist';
  learn.train = struct('idx', fullfile(d, 'train-images-idx3-ubyte.gz'), ...
                       'labels', fullfile(d, 'train-labels-idx1-ubyte.gz'), 'perClass', perClass);
  test = struct('idx', fullfile(d, 't10k-images-idx3-ubyte.gz'), ...
                'labels', fullfile(d, 't10k-labels-idx1-ubyte.gz'), 'count', nTest);
  blockSize = 1000;
  cores = nproc();
  [~, load0] = system('cut -d" " -f1 /proc/loadavg');
  runs = {'serial', 1, '1 (serial)'; 'parallel', 2, '2'; 'parallel', cores, sprintf('%d', cores)};
  root = tempname();
  mkdir(root);
  cleanup = onCleanup(@() rmdir(root, 's'));
  % Two calls per run, so the phases are timed apart: the learn tasks with
  % the gather that fits the read-out (serial in every engine), then the
  % score tasks with that model.
  n = size(runs, 1);
  [tLearn, tGather, tScore] = deal(zeros(1, n));
  outs = cell(1, n);
  for r = 1:n
    args = {'engine', runs{r, 1}, 'workers', runs{r, 2}, 'verbose', false};
    folder = fullfile(root, sprintf('run%d', r));
    t0 = tic;
    a = sketchbatch(learn, fullfile(folder, 'learn'), args{:});
    tA = toc(t0);
    tGather(r) = a.model.timing.total;
    tLearn(r) = tA - tGather(r);
    score = struct('model', fullfile(folder, 'learn', 'model.mat'), 'test', test, ...
                   'blockSize', blockSize);
    t0 = tic;
    outs{r} = sketchbatch(score, fullfile(folder, 'score'), args{:});
    tScore(r) = toc(t0);
    outs{r}.model = a.model;
    fprintf('bench_batch: %s, %d workers: learn %.1f s, gather %.1f s, score %.1f s\n', ...
            runs{r, 1}, runs{r, 2}, tLearn(r), tGather(r), tScore(r));
  end
  same = true;
  for r = 2:n
    same = same && sketchbatch_same(outs{r}, outs{1});
  end
  [learnT, scoreT] = taskTimes(fullfile(root, 'run1'));
  total = tLearn + tGather + tScore;

  lines = {};
  lines{end + 1} = sprintf(['batch: 10-class Fashion-MNIST through sketchbatch: %d training images ' ...
                            'per class, %d test images; %d learn + %d score tasks; %d cores, load ' ...
                            '%s at the start (wall-clock times of a shared machine)'], ...
                           perClass, nTest, numel(learnT), numel(scoreT), cores, strtrim(load0));
  lines{end + 1} = sprintf(['batch: module threads per task: serial the module''s default ' ...
                            '(OMP_NUM_THREADS unset), 2 workers x %d, %d workers x %d'], ...
                           floor(cores / 2), cores, 1);
  lines{end + 1} = sprintf('batch: %-12s %12s %16s %12s %10s %8s', 'workers', 'learn tasks', ...
                           'gather (serial)', 'score tasks', 'total', 'speedup');
  for r = 1:n
    lines{end + 1} = sprintf('batch: %-12s %10.1f s %14.1f s %10.1f s %8.1f s %7.2fx', ...
                             runs{r, 3}, ...
                             tLearn(r), tGather(r), tScore(r), total(r), total(1) / total(r)); %#ok<AGROW>
  end
  lines{end + 1} = sprintf(['batch: 1, 2, %d workers: total %.0f / %.0f / %.0f s (x%.2f, x%.2f); ' ...
                            'score tasks x%.2f, x%.2f; accuracy %.4f; identical to serial bit for ' ...
                            'bit: %s'], cores, total, total(1) / total(2), total(1) / total(3), ...
                           tScore(1) / tScore(2), tScore(1) / tScore(3), outs{1}.accuracy, yesNo(same));
  lines{end + 1} = sprintf(['batch: per task (serial run): learn %.1f s median (max %.1f), score ' ...
                            '%.1f s median per %d images (max %.1f); the gather %.1f s'], ...
                           median(learnT), max(learnT), median(scoreT), blockSize, max(scoreT), tGather(1));
  lines{end + 1} = sprintf(['batch: cluster projection (a node per task, Octave start ~2 s per job, ' ...
                            'queue waits aside): learn array %.0f s + gather %.0f s + score array ' ...
                            '%.0f s = ~%.0f s for the chain of 4 jobs, against %.0f s in one process'], ...
                           max(learnT) + 2, tGather(1) + 2, max(scoreT) + 2, ...
                           max(learnT) + tGather(1) + max(scoreT) + 8, total(1));
  lines{end + 1} = ['batch: what grows: learn tasks = classes, each ~ its images x filters x area x ' ...
                    'elements; score tasks = test images / blockSize, each ~ blockSize x classes x ' ...
                    'elements; the gather is one job on all training images (values ~ images x ' ...
                    'classes x elements, the read-out fit ~ images x (classes x elements) x ' ...
                    'classes per iteration): it does not split, so it bounds the speedup.'];
  report_lines(lines, reportFile, false);
end

function [learnT, scoreT] = taskTimes(folder)
  learnT = seconds(fullfile(folder, 'learn', 'tasks', 'learn-*.mat'));
  scoreT = seconds(fullfile(folder, 'score', 'tasks', 'score-*.mat'));
end

function t = seconds(pattern)
  files = dir(pattern);
  t = zeros(1, numel(files));
  for k = 1:numel(files)
    r = load(fullfile(files(k).folder, files(k).name), 'seconds');
    t(k) = r.seconds;
  end
end

function t = yesNo(b)
  if b
    t = 'yes';
  else
    t = 'NO';
  end
end
