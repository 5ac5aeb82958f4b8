function test_sketchbatch()
% TEST_SKETCHBATCH  sketchbatch: the engines agree bit for bit with the plain
% calls, result files are whole, reruns redo only what is missing, damaged or
% failed, faults (a bad image file, a killed worker, a save that fails, a
% Slurm element's end) are reported by task id, junk in a result folder and
% bad calls are refused with their ids.
  root = tempname();
  mkdir(root);
  cleanup = onCleanup(@() rmdir(root, 's'));
  fx = sketchbatch_fixture(fullfile(root, 'data'));
  reference = sketchbatch(fx.files, fullfile(root, 'serial'), 'verbose', false);
  enginesAgree(fx, reference, root);
  textLabels(fx, reference, root);
  severalTemplatesPerClass(fx, root);
  rerunsRedoOnlyWhatIsMissing(fx, reference, root);
  badImageFileIsReported(fx, reference, root);
  killedWorkerIsReported(fx, reference, root);
  damagedResultsAreRedone(fx, reference, root);
  failedSaveLeavesNoResult(fx, reference, root);
  junkFolderIsRefused(fx, root);
  slurmEndIsTheSchedulers(fx, root);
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

function damagedResultsAreRedone(fx, reference, root)
% Result files that do not load as a result (cut short mid-variable or
% between variables, garbage, another task's) and a garbage model.mat:
% status reports those tasks missing, naming the file; the rerun redoes
% exactly them, builds the model again, and the merged result is the
% reference's bit for bit.
  folder = fullfile(root, 'damaged');
  sketchbatch(fx.files, folder, 'verbose', false);
  tasks = fullfile(folder, 'tasks');
  whole = fileread(fullfile(tasks, 'learn-002.mat'));
  saved = load(fullfile(tasks, 'score-0003.mat'));
  damage = {
    'learn-002.mat', whole(1:floor(end / 2))
    'score-0001.mat', 'MATLAB 5.0 MAT-file, garbage after the header'
    'score-0003.mat', struct('labels', saved.labels, 'scores', saved.scores)
    'learn-001.mat', load(fullfile(tasks, 'learn-003.mat'))
    '../model.mat', 'not a MAT file'
  };
  before = fx.stamps(folder);
  for k = 1:size(damage, 1)
    f = fullfile(tasks, damage{k, 1});
    if ischar(damage{k, 2})
      fid = fopen(f, 'w');
      fwrite(fid, damage{k, 2});
      fclose(fid);
    else
      s = damage{k, 2}; %#ok<NASGU>
      save(f, '-v7', '-struct', 's');
    end
  end
  r = sketchbatch('status', folder);
  assert(isequal({r.state}, {'missing', 'missing', 'done', 'missing', 'done', 'missing'}), ...
         'status of damaged results: %s', strjoin({r.state}, ' '));
  for k = [1 2 4 6]
    assert(~isempty(strfind(r(k).message, fullfile(tasks, [r(k).id '.mat']))), ...
           '%s: the message does not name its file: %s', r(k).id, r(k).message);
  end
  out = sketchbatch(fx.files, folder, 'verbose', false);
  redone = ~strcmp(before, fx.stamps(folder));
  assert(isequal(redone, [true true false true false true]), 'redone: %s', mat2str(redone));
  assert(fx.same(out, reference), 'the run over damaged results differs');
  saved = load(fullfile(folder, 'model.mat'));
  assert(isequal(saved.model.readout, reference.model.readout), 'model.mat was not built again');
end

function failedSaveLeavesNoResult(fx, reference, root)
% Saves that fail: the manifest holding a value a MAT file cannot hold
% (the save fails midway, after writing part of it), and a task's result
% whose temporary name is taken by a folder. Neither leaves its file or a
% temporary one; the task is not done; a rerun finishes the work.
  m = fx.files;
  m.options = [m.options {'unsaveable', @sin}];
  folder = fullfile(root, 'nosave');
  quiet = warning('off', 'all');                % save's own warning about the handle
  msg = expectError(@() sketchbatch(m, folder, 'verbose', false), 'sketchbatch:cannotWrite');
  warning(quiet);
  assert(~isempty(strfind(msg, fullfile(folder, 'manifest.mat'))), 'message: %s', msg);
  assert(exist(folder, 'dir') == 0, 'the refused call left its folder');
  mkdir(fullfile(folder, 'tasks'));
  taken = fullfile(folder, 'tasks', sprintf('.learn-002.mat.tmp%d', getpid()));
  mkdir(taken);
  msg = expectError(@() sketchbatch(fx.files, folder, 'verbose', false), 'sketchbatch:taskFailed');
  result = fullfile(folder, 'tasks', 'learn-002.mat');
  assert(~isempty(strfind(msg, ['learn-002: failed: sketchbatch: cannot write ' result])), ...
         'message: %s', msg);
  assert(exist(result, 'file') == 0, 'the failed save left a result');
  left = dir(fullfile(folder, 'tasks', '.*tmp*'));
  assert(isequal({left.name}, {sprintf('.learn-002.mat.tmp%d', getpid())}), 'temporary files left');
  r = sketchbatch('status', folder);
  assert(isequal({r.state}, {'done', 'failed', 'done', 'missing', 'missing', 'missing'}), ...
         'status after the failed save: %s', strjoin({r.state}, ' '));
  rmdir(taken);
  out = sketchbatch(fx.files, folder, 'verbose', false);
  assert(fx.same(out, reference), 'the run after the failed save differs');
end

function junkFolderIsRefused(fx, root)
% Junk where sketchbatch keeps its files: every call that opens the folder
% refuses it with sketchbatch:badFolder, names the entry, says what to do,
% and changes nothing in the folder.
  good = fullfile(root, 'serial');
  junk = {
    'manifest.mat', 'text', 'not a MAT file'
    'manifest.mat', 'mat', struct('x', 1)
    'manifest.mat', 'mat', struct('plan', 'a text')
    'manifest.mat', 'folder', ''
    'tasks', 'text', 'a file where the folder was'
    'tasks/learn-002.mat', 'folder', ''
    'model.mat', 'folder', ''
    'slurm', 'text', 'a file where the scripts go'
    '', 'text', 'a file where the result folder was'
  };
  calls = {@(f) sketchbatch(fx.files, f, 'verbose', false), ...
           @(f) sketchbatch(fx.files, f, 'engine', 'slurm', 'submit', false, 'verbose', false), ...
           @(f) sketchbatch('status', f), @(f) sketchbatch('gather', f)};
  for k = 1:size(junk, 1)
    folder = fullfile(root, sprintf('junk%d', k));
    copyfile(good, folder);
    entry = fullfile(folder, junk{k, 1});
    if exist(entry, 'dir') == 7
      rmdir(entry, 's');
    elseif exist(entry, 'file') == 2
      delete(entry);
    end
    switch junk{k, 2}
      case 'text'
        fid = fopen(entry, 'w');
        fwrite(fid, junk{k, 3});
        fclose(fid);
      case 'mat'
        s = junk{k, 3}; %#ok<NASGU>
        save(entry, '-v7', '-struct', 's');
      case 'folder'
        mkdir(entry);
    end
    before = tree(folder);
    for c = 1:numel(calls)
      msg = expectError(@() calls{c}(folder), 'sketchbatch:badFolder');
      assert(~isempty(strfind(msg, [entry ' is '])) && ~isempty(regexp(msg, '; (move|use|give) ', 'once')), ...
             'junk %d, call %d: %s', k, c, msg);
    end
    assert(strcmp(tree(folder), before), 'junk %d: the refused calls changed the folder', k);
  end
end

function slurmEndIsTheSchedulers(fx, root)
% How a Slurm element that left no result ended, from stand-ins for
% squeue, sacct and scontrol: sacct's state, else scontrol's, else the
% log's slurmstepd line, never what the killed Octave printed last; the
% log's end only for an element that ended by itself.
  folder = fullfile(root, 'slurmend');
  sketchbatch(fx.files, folder, 'engine', 'slurm', 'submit', false, 'verbose', false);
  fid = fopen(fullfile(folder, 'tasks', 'learn-002.running'), 'w');
  fprintf(fid, '4242 node7 777 2\n');
  fclose(fid);
  bin = fullfile(root, 'slurmbin');
  mkdir(bin);
  for tool = {'squeue', 'sacct', 'scontrol'}
    fid = fopen(fullfile(bin, tool{1}), 'w');
    fprintf(fid, '#!/bin/sh\n[ -f "%s/%s.out" ] || exit 1\ncat "%s/%s.out"\n', bin, tool{1}, bin, tool{1});
    fclose(fid);
    system(sprintf('chmod +x "%s/%s"', bin, tool{1}));
  end
  writeText(fullfile(bin, 'squeue.out'), '');
  path = getenv('PATH');
  restore = onCleanup(@() setenv('PATH', path)); %#ok<NASGU>
  setenv('PATH', [bin pathsep path]);
  killed = sprintf(['slurmstepd: error: *** JOB 779 ON node7 CANCELLED AT 2026-01-05T10:00:00 ' ...
                    'DUE TO TIME LIMIT ***\nfatal: caught signal Terminated -- stopping myself...\n' ...
                    'attempting to save variables to ''octave-workspace''...\n' ...
                    'save to ''octave-workspace'' complete\n']);
  scontrol = sprintf(['JobId=779 ArrayJobId=777 ArrayTaskId=2 JobName=sketchbatch\n' ...
                      '   JobState=TIMEOUT Reason=TimeLimit Dependency=(null)\n' ...
                      '   Requeue=0 Restarts=0 BatchFlag=1 Reboot=0 ExitCode=0:15\n']);
  element = 'its Slurm job 777_2 ended without a result';
  rows = {
    sprintf('CANCELLED by 0|0:15\n'), [], killed, ...
      [element '; Slurm: CANCELLED by 0, exit code 0:15']
    sprintf('OUT_OF_MEMORY|0:125\n'), [], killed, [element '; Slurm: OUT_OF_MEMORY, exit code 0:125']
    [], scontrol, killed, [element '; Slurm: JobState=TIMEOUT Reason=TimeLimit ExitCode=0:15']
    '', scontrol, killed, [element '; Slurm: JobState=TIMEOUT Reason=TimeLimit ExitCode=0:15']
    [], [], killed, [element '; its log: slurmstepd: error: *** JOB 779 ON node7 CANCELLED AT ' ...
                     '2026-01-05T10:00:00 DUE TO TIME LIMIT ***']
    sprintf('FAILED|1:0\n'), [], sprintf('error: ''sketchbatch'' undefined\n'), ...
      [element '; Slurm: FAILED, exit code 1:0; its log ends: error: ''sketchbatch'' undefined']
    [], [], [], element
  };
  log = fullfile(folder, 'slurm', 'logs', 'task2-777.out');
  for k = 1:size(rows, 1)
    files = {fullfile(bin, 'sacct.out'), fullfile(bin, 'scontrol.out'), log};
    for f = 1:3
      if exist(files{f}, 'file') == 2
        delete(files{f});
      end
      if ischar(rows{k, f})
        writeText(files{f}, rows{k, f});
      end
    end
    r = sketchbatch('status', folder);
    assert(strcmp(r(2).state, 'missing') && strcmp(r(2).message, rows{k, 4}), ...
           'row %d: %s: %s', k, r(2).state, r(2).message);
  end
end

function t = tree(folder)
% Every entry under FOLDER with its size and time, to tell that none changed.
  [status, t] = system(sprintf('find "%s" -printf "%%p %%s %%T@\\n" | sort', folder));
  assert(status == 0, 'find %s', folder);
end

function writeText(file, text)
  fid = fopen(file, 'w');
  fwrite(fid, text);
  fclose(fid);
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

function severalTemplatesPerClass(fx, root)
% With 'templatesPerClass' a learn task keeps all of its class's templates,
% and the gathered model is the plain call's.
  m = fx.idx;
  m.options = [m.options, {'templatesPerClass', 2, 'augment', 0}];
  out = sketchbatch(m, fullfile(root, 'mixtures'), 'verbose', false);
  train = sketchreadidx(fullfile(fx.dir, 'train.idx'));
  model = sketchtrain(train, fx.labels, m.options{:});
  assert(numel(out.model.templates) == 6 && isequal(out.model.templateClass, model.templateClass) && ...
         isequaln(out.model.readout, model.readout), 'two templates per class through the batch');
end
