function bench_batch(reportFile, perClass, nTest)
% BENCH_BATCH  Fashion-MNIST through sketchbatch with 1, 2 and all workers.
%   BENCH_BATCH(REPORTFILE, PERCLASS, NTEST) learns the 10 class templates
%   from the first PERCLASS training images of every class and scores the
%   first NTEST test images (blocks of 1000), once with the serial engine and
%   once each with the parallel engine on 2 and on all cores; checks that
%   every run gives the serial model and scores bit for bit; and appends to
%   REPORTFILE the wall times, the speedup, the per-task times and a
%   projection for a cluster.
%
%   Example:
%     bench_batch('out/bench/batch.txt', 100, 10000)
%
%   See also: sketchbatch.
  d = '/usr/share/datasets/fashion-mnist';
  m.train = struct('idx', fullfile(d, 'train-images-idx3-ubyte.gz'), ...
                   'labels', fullfile(d, 'train-labels-idx1-ubyte.gz'), 'perClass', perClass);
  m.test = struct('idx', fullfile(d, 't10k-images-idx3-ubyte.gz'), ...
                  'labels', fullfile(d, 't10k-labels-idx1-ubyte.gz'), 'count', nTest);
  m.blockSize = 1000;
  cores = nproc();
  runs = {'serial', 1; 'parallel', 2; 'parallel', cores};
  root = tempname();
  mkdir(root);
  cleanup = onCleanup(@() rmdir(root, 's'));
  wall = zeros(1, size(runs, 1));
  outs = cell(1, size(runs, 1));
  for r = 1:size(runs, 1)
    folder = fullfile(root, sprintf('run%d', r));
    t0 = tic;
    outs{r} = sketchbatch(m, folder, 'engine', runs{r, 1}, 'workers', runs{r, 2}, 'verbose', false);
    wall(r) = toc(t0);
    fprintf('bench_batch: %s, %d workers: %.1f s\n', runs{r, 1}, runs{r, 2}, wall(r));
  end
  same = true;
  for r = 2:numel(outs)
    same = same && isequal(strip(outs{r}.model), strip(outs{1}.model)) && ...
           isequal(outs{r}.scores, outs{1}.scores);
  end
  [learnT, scoreT] = taskTimes(fullfile(root, 'run1'), outs{1}.report);
  gatherT = outs{1}.model.timing.total;
  nLearn = numel(learnT);
  nScore = numel(scoreT);

  lines = {};
  lines{end + 1} = sprintf(['batch: 10-class Fashion-MNIST, %d training images per class, %d test ' ...
                            'images, %d learn + %d score tasks, %d cores (busy machine: times are ' ...
                            'wall clock)'], perClass, nTest, nLearn, nScore, cores);
  lines{end + 1} = sprintf(['batch: 1 worker %.1f s | 2 workers %.1f s (x%.2f) | %d workers ' ...
                            '%.1f s (x%.2f) | accuracy %.4f | identical to serial: %s'], ...
                           wall(1), wall(2), wall(1) / wall(2), cores, wall(3), wall(1) / wall(3), ...
                           outs{1}.accuracy, yesNo(same));
  lines{end + 1} = sprintf(['batch: per task (serial run): learn %.1f s median (max %.1f), ' ...
                            'score %.1f s median per %d images (max %.1f); gather (read-out ' ...
                            'on all %d training images, serial) %.1f s'], ...
                           median(learnT), max(learnT), median(scoreT), m.blockSize, max(scoreT), ...
                           10 * perClass, gatherT);
  lines{end + 1} = sprintf(['batch: cluster projection: with a node per task, wall time ~ queue ' ...
                            'waits + Octave start (a few s) x 4 jobs + max learn (%.1f s) + gather ' ...
                            '(%.1f s) + max score (%.1f s) = %.1f s plus waits, against %.1f s ' ...
                            'in one process.'], max(learnT), gatherT, max(scoreT), ...
                           max(learnT) + gatherT + max(scoreT), wall(1));
  lines{end + 1} = ['batch: what grows: learn tasks = classes, each ~ its images x filters x ' ...
                    'image area x elements; score tasks = test images / blockSize, each ~ ' ...
                    'blockSize x classes x elements; the gather is one job ~ all training images ' ...
                    'x classes x elements (the read-out fit grows with classes^2 x elements), ' ...
                    'so with many classes it becomes the serial part that bounds the speedup.'];
  fid = fopen(reportFile, 'a');
  fprintf(fid, '%s\n', lines{:});
  fclose(fid);
  fprintf('%s\n', lines{:});
end

function [learnT, scoreT] = taskTimes(folder, report)
  learnT = [];
  scoreT = [];
  for k = 1:numel(report)
    r = load(fullfile(folder, 'tasks', [report(k).id '.mat']), 'seconds');
    if strcmp(report(k).kind, 'learn')
      learnT(end + 1) = r.seconds; %#ok<AGROW>
    else
      scoreT(end + 1) = r.seconds; %#ok<AGROW>
    end
  end
end

function m = strip(m)
  m = rmfield(m, 'timing');
  for k = 1:numel(m.templates)
    m.templates{k} = rmfield(m.templates{k}, 'timing');
  end
end

function t = yesNo(b)
  if b
    t = 'yes';
  else
    t = 'NO';
  end
end
