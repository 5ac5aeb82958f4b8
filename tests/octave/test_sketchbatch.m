function test_sketchbatch()
% TEST_SKETCHBATCH  sketchbatch: the engines agree bit for bit with the plain
% calls, result files are whole, reruns redo only what is missing or failed,
% faults (a bad image file, a killed worker) are reported by task id, and bad
% calls are refused with their ids.
  root = tempname();
  mkdir(root);
  cleanup = onCleanup(@() rmdir(root, 's'));
  fx = sketchbatch_fixture(fullfile(root, 'data'));
  reference = sketchbatch(fx.files, fullfile(root, 'serial'), 'verbose', false);
  enginesAgree(fx, reference, root);
  textLabels(fx, reference, root);
  rerunsRedoOnlyWhatIsMissing(fx, reference, root);
  badImageFileIsReported(fx, reference, root);
  killedWorkerIsReported(fx, reference, root);
  rejectsBadCalls(fx, root);
end

function enginesAgree(fx, reference, root)
% The serial run against the plain calls, then every engine and both kinds
% of set (image files, IDX) against the serial run, bit for bit.
  plain = plainCalls(fx);
  assert(fx.same(reference, plain), 'the serial run differs from the plain calls');
  assert(isequal(reference.truth, [3 1 2 2 1 3 1]') && ...
         reference.accuracy == mean(plain.labels == reference.truth), 'truth or accuracy');
  % Module threads of a task: cores / workers, or as asked.
  runs = {fx.idx, 'serial', {}, getenv('OMP_NUM_THREADS'); ...
          fx.files, 'parallel', {'workers', 2}, sprintf('%d', max(1, floor(nproc() / 2))); ...
          fx.idx, 'parallel', {'workers', 3, 'threads', 1}, '1'};
  for r = 1:size(runs, 1)
    out = sketchbatch(runs{r, 1}, fullfile(root, sprintf('engine%d', r)), ...
                      'engine', runs{r, 2}, 'verbose', false, runs{r, 3}{:});
    assert(fx.same(out, reference), 'run %d (%s) differs from the serial run', r, runs{r, 2});
    saved = load(fullfile(out.folder, 'scores.mat'));
    assert(isequal(saved.scores, reference.scores), 'run %d: scores.mat', r);
    assert(isempty(dir(fullfile(out.folder, 'tasks', '.*tmp*'))), 'run %d left temporary files', r);
    saved = load(fullfile(out.folder, 'tasks', 'learn-002.mat'));
    assert(strcmp(saved.threads, runs{r, 4}), 'run %d: the task ran with %s threads', r, saved.threads);
  end
end

function textLabels(fx, reference, root)
% Class names instead of numbers (sorting as the numbers do): the same
% read-out bit for bit, names as labels; and a subset of the classes, in
% the order asked for.
  names = {'a_bar', 'b_lie', 'c_cross'};
  m = fx.files;
  m.train.labels = names(fx.labels)';
  m.test = struct('files', {m.train.files}, 'labels', {m.train.labels});
  out = sketchbatch(m, fullfile(root, 'names'), 'verbose', false);
  assert(isequal(out.model.readout, reference.model.readout), 'the read-out differs with names');
  assert(iscellstr(out.labels) && out.accuracy == mean(strcmp(out.labels, m.train.labels)), ...
         'labels and accuracy with names');
  m.classes = {'c_cross', 'a_bar'};
  out = sketchbatch(m, fullfile(root, 'subset'), 'engine', 'parallel', 'workers', 2, 'verbose', false);
  assert(isequal(out.model.classes, m.classes) && size(out.scores, 2) == 2 && ...
         all(ismember(out.labels, m.classes)), 'a subset of the classes');
end

function rerunsRedoOnlyWhatIsMissing(fx, reference, root)
% A result deleted, and the temporary file an interrupted save leaves: the
% rerun writes that result again, leaves every other one alone, and the
% merged result is unchanged.
  folder = fullfile(root, 'rerun');
  sketchbatch(fx.files, folder, 'verbose', false);
  before = fx.stamps(folder);
  delete(fullfile(folder, 'tasks', 'learn-002.mat'));
  delete(fullfile(folder, 'tasks', 'score-0003.mat'));
  fid = fopen(fullfile(folder, 'tasks', '.learn-002.mat.tmp99999'), 'w');
  fwrite(fid, 'MATLAB 5.0 MAT-file, cut short');
  fclose(fid);
  r = sketchbatch('status', folder);
  assert(isequal({r.state}, {'done', 'missing', 'done', 'done', 'done', 'missing'}), ...
         'status after deleting: %s', strjoin({r.state}, ' '));
  out = sketchbatch(fx.files, folder, 'verbose', false);
  after = fx.stamps(folder);
  redone = ~strcmp(before, after);
  assert(isequal(redone, [false true false false false true]), ...
         'redone: %s', mat2str(redone));
  assert(fx.same(out, reference), ...
         'rerun result differs');
  again = sketchbatch('gather', folder);
  assert(isequal(again.scores, reference.scores), 'gather of a finished folder');
end

function badImageFileIsReported(fx, reference, root)
% One training file of class 2 is not an image: only that learn task fails
% (the score tasks wait for the model); the error names the task and the
% file; with the file repaired a rerun redoes that task and the scores only.
  data = fullfile(root, 'bad');
  mkdir(data);
  m = fx.files;
  files = m.train.files;
  for k = 1:numel(files)
    copyfile(files{k}, data);
    files{k} = fullfile(data, sprintf('train%02d.png', k));
  end
  m.train.files = files;
  broken = files{5};                         % class 2
  fid = fopen(broken, 'w');
  fwrite(fid, 'not an image');
  fclose(fid);
  folder = fullfile(root, 'badrun');
  msg = expectError(@() sketchbatch(m, folder, 'verbose', false), 'sketchbatch:taskFailed');
  assert(~isempty(strfind(msg, 'learn-002: failed')) && ~isempty(strfind(msg, broken)), ...
         'the message names the task and the file: %s', msg);
  assert(isempty(strfind(msg, 'learn-001')) && isempty(strfind(msg, 'learn-003')), ...
         'the message names tasks that did not fail: %s', msg);
  r = sketchbatch('status', folder);
  assert(isequal({r.state}, {'done', 'failed', 'done', 'missing', 'missing', 'missing'}), ...
         'status: %s', strjoin({r.state}, ' '));
  slurmScriptsAskForWhatIsLeft(m, folder);
  before = fx.stamps(folder);
  copyfile(fx.pngs{5}, broken);
  out = sketchbatch(m, folder, 'verbose', false);
  redone = ~strcmp(before, fx.stamps(folder));
  assert(isequal(redone, [false true false true true true]), 'redone: %s', mat2str(redone));
  assert(fx.same(out, reference), ...
         'repaired run differs');
  assert(exist(fullfile(folder, 'tasks', 'learn-002.error.txt'), 'file') == 0, 'stale error file');
end

function slurmScriptsAskForWhatIsLeft(m, folder)
% The Slurm scripts, written but not submitted: array indices are the tasks
% not done (learn-002, then all score tasks after the model), with the
% resources asked for; nothing of the folder's state changes.
  out = sketchbatch(m, folder, 'engine', 'slurm', 'submit', false, 'cpusPerTask', 3, ...
                    'memory', '1G', 'time', '0:10:00', 'partition', 'short', ...
                    'sbatch', {'--account=lab'}, 'setup', 'module load octave', 'verbose', false);
  assert(isempty(out.jobs) && isequal({out.report.state}, ...
         {'done', 'failed', 'done', 'missing', 'missing', 'missing'}), 'state after writing scripts');
  scripts = fullfile(folder, 'slurm');
  submit = fileread(fullfile(scripts, 'submit.sh'));
  task = fileread(fullfile(scripts, 'task.sbatch'));
  order = cellfun(@(t) strfind(submit, t), {'--array=2 task.sbatch', 'gather.sbatch model', ...
                                            '--array=4-6 task.sbatch', 'gather.sbatch all'}, ...
                  'UniformOutput', false);
  assert(all(cellfun(@isscalar, order)) && issorted([order{:}]), 'submit.sh:\n%s', submit);
  want = {'#SBATCH --cpus-per-task=3', '#SBATCH --mem=1G', '#SBATCH --time=0:10:00', ...
          '#SBATCH --partition=short', '#SBATCH --account=lab', 'module load octave', ...
          'OMP_NUM_THREADS=${SLURM_CPUS_PER_TASK:-1}', '${SLURM_ARRAY_TASK_ID}', ...
          sprintf('sketchbatch(''task'', ''%s''', folder)};
  for k = 1:numel(want)
    assert(~isempty(strfind(task, want{k})), 'task.sbatch lacks %s:\n%s', want{k}, task);
  end
end

function killedWorkerIsReported(fx, reference, root)
% A worker killed (SIGKILL) while it reads a training file of class 3 (a
% named pipe nobody writes, so the task is surely running): the other tasks
% finish, that task is reported as ended without a result, and the rerun
% (the file now a real image) redoes it and the scores only.
  m = fx.files;
  pipe = fullfile(root, 'pipe.png');
  assert(system(sprintf('mkfifo ''%s''', pipe)) == 0, 'mkfifo');
  m.train.files{6} = pipe;                    % class 3
  folder = fullfile(root, 'killed');
  marker = fullfile(folder, 'tasks', 'learn-003.running');
  % Waits for the task's marker, then kills the process named in it.
  killer = fullfile(root, 'killer.sh');
  fid = fopen(killer, 'w');
  fprintf(fid, ['for i in $(seq 600); do [ -s "%s" ] && break; sleep 0.1; done\n' ...
                'sleep 0.3; read pid rest < "%s"; kill -9 "$pid"\n'], marker, marker);
  fclose(fid);
  system(sprintf('timeout 90 bash ''%s'' >/dev/null 2>&1 &', killer));
  msg = expectError(@() sketchbatch(m, folder, 'engine', 'parallel', 'workers', 3, ...
                                    'verbose', false), 'sketchbatch:taskFailed');
  assert(~isempty(strfind(msg, 'learn-003: missing: its process')) && ...
         ~isempty(strfind(msg, 'ended without a result')), 'message: %s', msg);
  r = sketchbatch('status', folder);
  assert(isequal({r.state}, {'done', 'done', 'missing', 'missing', 'missing', 'missing'}), ...
         'status: %s', strjoin({r.state}, ' '));
  before = fx.stamps(folder);
  delete(pipe);
  copyfile(fx.pngs{6}, pipe);
  out = sketchbatch(m, folder, 'engine', 'parallel', 'workers', 3, 'verbose', false);
  redone = ~strcmp(before, fx.stamps(folder));
  assert(isequal(redone, [false false true true true true]), 'redone: %s', mat2str(redone));
  assert(fx.same(out, reference), ...
         'run after the kill differs');
end

function rejectsBadCalls(fx, root)
  folder = fullfile(root, 'serial');
  noLabels = fx.files;
  noLabels.train = rmfield(noLabels.train, 'labels');
  both = fx.files;
  both.train.idx = fx.idx.train.idx;
  short = fx.files;
  short.train.labels = short.train.labels(1:end - 1);
  absent = fx.files;
  absent.classes = [1 7];
  typo = fx.files;
  typo.tset = typo.test;
  other = fx.files;
  other.blockSize = 2;
  mixed = fx.files;
  mixed.train.labels = num2cell(num2str(fx.labels));
  cases = {
    {}, 'sketchbatch:badArgument'
    {fx.files}, 'sketchbatch:badArgument'
    {fx.files, folder, 'engine', 'grid'}, 'sketchbatch:badArgument'
    {fx.files, folder, 'workers', 0}, 'sketchbatch:badArgument'
    {fx.files, folder, 'threads', 1.5}, 'sketchbatch:badArgument'
    {fx.files, folder, 'memory', 'a''b'}, 'sketchbatch:badArgument'
    {fx.files, folder, 'nodes', 2}, 'sketchbatch:unknownOption'
    {42, folder}, 'sketchbatch:badManifest'
    {typo, folder}, 'sketchbatch:badManifest'
    {noLabels, folder}, 'sketchbatch:badManifest'
    {both, folder}, 'sketchbatch:badManifest'
    {short, folder}, 'sketchbatch:badManifest'
    {absent, folder}, 'sketchbatch:badManifest'
    {mixed, folder}, 'sketchbatch:badManifest'
    {other, folder}, 'sketchbatch:otherManifest'
    {'status', fullfile(root, 'none')}, 'sketchbatch:badArgument'
    {'task', folder, 99}, 'sketchbatch:badArgument'
    {'gather', folder, 'half'}, 'sketchbatch:badArgument'
    {fx.files, fullfile(root, 'it''s'), 'engine', 'slurm'}, 'sketchbatch:badArgument'
  };
  for k = 1:size(cases, 1)
    args = cases{k, 1};
    expectError(@() sketchbatch(args{:}), cases{k, 2});
  end
  assert(exist(fullfile(root, 'it''s'), 'dir') == 0, 'a refused call created its folder');
end

function out = plainCalls(fx)
% What the tasks and the gathers do, as one call each on the whole sets.
  train = zeros(20, 20, numel(fx.pngs));
  for k = 1:numel(fx.pngs)
    train(:, :, k) = double(imread(fx.pngs{k}));
  end
  model = sketchtrain(train, fx.labels, fx.options{:});
  [labels, scores] = sketchclassify(model, double(sketchreadidx(fx.files.test.idx)));
  out = struct('model', model, 'labels', labels, 'scores', scores);
end

function msg = expectError(f, id)
  try
    f();
  catch err
    assert(strcmp(err.identifier, id), 'expected %s, got %s: %s', id, err.identifier, err.message);
    msg = err.message;
    return;
  end
  error('expected the error %s', id);
end
