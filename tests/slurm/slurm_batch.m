function slurm_batch(work)
% SLURM_BATCH  sketchbatch's Slurm engine against a serial run, and a cancelled element.
%   SLURM_BATCH(WORK) runs in WORK, with SLURM_CONF naming a running cluster
%   (test_sketchbatch_slurm.sh starts one): a serial run and a Slurm run of
%   the same manifest give the same model and scores bit for bit; then one
%   learn element, stuck on a named pipe, is cancelled with scancel: the
%   gather names that task with Slurm's state for it (CANCELLED), the killed
%   Octave leaves no octave-workspace file, the other results are kept, and
%   the rerun resubmits only that task and the score tasks. Last, an element
%   cancelled while its Octave can still handle the SIGTERM leaves no
%   octave-workspace either.
%
%   See also: sketchbatch, test_sketchbatch.
  fx = sketchbatch_fixture(fullfile(work, 'data'));
  slurm = {'engine', 'slurm', 'memory', '500M', 'time', '0:05:00', 'verbose', false};
  reference = sketchbatch(fx.files, fullfile(work, 'serial'), 'verbose', false);
  t0 = tic;
  out = sketchbatch(fx.files, fullfile(work, 'array'), slurm{:}, 'wait', true);
  assert(fx.same(out, reference), 'the Slurm run differs from the serial run');
  logs = dir(fullfile(work, 'array', 'slurm', 'logs', 'task*.out'));
  assert(numel(logs) == 6, '%d element logs, not 6', numel(logs));
  fprintf('slurm_batch: Slurm run equals the serial run (%.1f s)\n', toc(t0));

  m = fx.files;
  pipe = fullfile(work, 'pipe.png');
  assert(system(sprintf('mkfifo ''%s''', pipe)) == 0, 'mkfifo');
  m.train.files{6} = pipe;                    % class 3: learn-003 waits on it
  folder = fullfile(work, 'cancel');
  started = sketchbatch(m, folder, slurm{:}, 'wait', false);
  marker = fullfile(folder, 'tasks', 'learn-003.running');
  waitUntil(@() exist(marker, 'file') == 2 && ~isempty(fileread(marker)), 60, 'learn-003 to start');
  words = strsplit(strtrim(fileread(marker)), ' ');
  element = sprintf('%s_%s', words{3}, words{4});
  assert(system(['scancel ' element]) == 0, 'scancel %s', element);
  query = sprintf('squeue -h -j %s 2>/dev/null', strjoin(started.jobs, ','));
  waitUntil(@() isempty(strtrim(evalcOutput(query))), 90, 'the jobs to end');
  try
    sketchbatch('gather', folder);
    error('slurm_batch: the gather did not report the cancelled task');
  catch err
    assert(strcmp(err.identifier, 'sketchbatch:taskFailed'), '%s: %s', err.identifier, err.message);
    msg = err.message;
  end
  % The scheduler's state (sacct's, or scontrol's on this cluster without
  % accounting), not whatever the killed Octave printed last.
  want = sprintf('learn-003: missing: its Slurm job %s ended without a result; Slurm: (JobState=)?CANCELLED', ...
                 element);
  assert(~isempty(regexp(msg, want, 'once')) && isempty(strfind(msg, 'octave-workspace')), ...
         'the gather says: %s', msg);
  [~, dumps] = system(sprintf('find ''%s'' -name octave-workspace', work));
  assert(isempty(strtrim(dumps)), 'the killed Octave left its workspace: %s', dumps);
  r = sketchbatch('status', folder);
  assert(isequal({r.state}, {'done', 'done', 'missing', 'missing', 'missing', 'missing'}), ...
         'status: %s', strjoin({r.state}, ' '));
  fprintf('slurm_batch: cancelled element reported: %s\n', strtrim(msg(strfind(msg, 'learn-003'):end)));

  % Scancel must have ended the element's Octave, not only its job.
  assert(system(sprintf('pgrep -f "[s]ketchbatch..task.., .%s" >/dev/null', folder)) ~= 0, ...
         'the cancelled element''s Octave still runs');
  before = fx.stamps(folder);
  delete(pipe);
  copyfile(fx.pngs{6}, pipe);
  out = sketchbatch(m, folder, slurm{:}, 'wait', true);
  redone = ~strcmp(before, fx.stamps(folder));
  assert(isequal(redone, [false false true true true true]), 'redone: %s', mat2str(redone));
  assert(fx.same(out, reference), 'the rerun differs from the serial run');
  fprintf('slurm_batch: the rerun redid learn-003 and the score tasks only\n');
  killedOctaveLeavesNoDump(fx, work, slurm);
end

function killedOctaveLeavesNoDump(fx, work, slurm)
% An element cancelled while its Octave waits in fopen on a named pipe (the
% IDX training set of a one-class manifest). The pipe is fed once Slurm has
% signalled the element, so Octave gets back to its interpreter and handles
% the SIGTERM, where by default it saves its workspace (octave-workspace in
% the job's folder). Its log must show that it handled the signal, no
% octave-workspace may be left, and the task is reported with Slurm's state.
  fifo = fullfile(work, 'train-fifo.idx');
  assert(system(sprintf('mkfifo ''%s''', fifo)) == 0, 'mkfifo');
  m = rmfield(fx.idx, 'test');
  m.train.idx = fifo;
  m.classes = 3;
  folder = fullfile(work, 'dump');
  started = sketchbatch(m, folder, slurm{:}, 'wait', false);
  marker = fullfile(folder, 'tasks', 'learn-001.running');
  waitUntil(@() exist(marker, 'file') == 2 && ~isempty(fileread(marker)), 60, 'learn-001 to start');
  words = strsplit(strtrim(fileread(marker)), ' ');
  element = sprintf('%s_%s', words{3}, words{4});
  log = fullfile(folder, 'slurm', 'logs', sprintf('task%s-%s.out', words{4}, words{3}));
  assert(system(['scancel ' element]) == 0, 'scancel %s', element);
  waitUntil(@() exist(log, 'file') == 2 && ~isempty(strfind(fileread(log), 'CANCELLED')), 30, ...
            'Slurm to signal the element');
  pause(0.5);
  system(sprintf('timeout 10 sh -c ''cat "%s" > "%s"''', fx.idx.train.idx, fifo));
  query = sprintf('squeue -h -j %s 2>/dev/null', strjoin(started.jobs, ','));
  waitUntil(@() isempty(strtrim(evalcOutput(query))), 90, 'the jobs to end');
  text = fileread(log);
  assert(~isempty(strfind(text, 'caught signal Terminated')), ...
         'the element''s Octave did not handle the SIGTERM; its log:\n%s', text);
  [~, dumps] = system(sprintf('find ''%s'' -name octave-workspace', work));
  assert(isempty(strtrim(dumps)), 'the killed Octave left its workspace: %s; its log:\n%s', dumps, text);
  r = sketchbatch('status', folder);
  assert(strcmp(r.state, 'missing') && ~isempty(regexp(r.message, 'Slurm: (JobState=)?CANCELLED', 'once')), ...
         'status: %s: %s', r.state, r.message);
  fprintf('slurm_batch: an element killed in the interpreter left no octave-workspace\n');
end

function waitUntil(ready, seconds, what)
  t0 = tic;
  while ~ready()
    if toc(t0) > seconds
      error('slurm_batch: waited %d s for %s', seconds, what);
    end
    pause(0.5);
  end
end

function out = evalcOutput(command)
  [~, out] = system(command);
end
