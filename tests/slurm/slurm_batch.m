function slurm_batch(work)
% SLURM_BATCH  sketchbatch's Slurm engine against a serial run, and a cancelled element.
%   SLURM_BATCH(WORK) runs in WORK, with SLURM_CONF naming a running cluster
%   (test_sketchbatch_slurm.sh starts one): a serial run and a Slurm run of
%   the same manifest give the same model and scores bit for bit; then one
%   learn element, stuck on a named pipe, is cancelled with scancel: the
%   gather names that task with the end of its Slurm log, the other results
%   are kept, and the rerun resubmits only that task and the score tasks.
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
  want = sprintf('learn-003: missing: its Slurm job %s ended without a result; its log ends:', element);
  assert(~isempty(strfind(msg, want)) && ~isempty(strfind(msg, 'CANCELLED')), ...
         'the gather says: %s', msg);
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
