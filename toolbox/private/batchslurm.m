function jobs = batchslurm(folder, plan, opts)
% BATCHSLURM  Write the Slurm scripts of the tasks not done yet and submit them.
%   JOBS = BATCHSLURM(FOLDER, PLAN, OPTS) writes FOLDER/slurm/task.sbatch (an
%   array element runs the task whose number is its array index),
%   gather.sbatch and submit.sh, which submits the chain: learn array ->
%   gather model -> score array -> gather all, each job waiting for the one
%   before. Only tasks not done are array indices, so a rerun resubmits
%   just the failed and missing ones. JOBS lists the job ids submitted
%   (empty when everything was done, or with 'submit' false); with 'wait'
%   true it returns when none of them is queued any more.
%
%   See also: sketchbatch.
  scripts = fullfile(folder, 'slurm');
  if exist(fullfile(scripts, 'logs'), 'dir') ~= 7
    mkdir(fullfile(scripts, 'logs'));
  end
  report = batchstate(folder, plan);
  open = ~strcmp({report.state}, 'done');
  if any(strcmp({report.state}, 'running'))
    error('sketchbatch:badArgument', ...
          'sketchbatch: tasks of %s are still running; wait for them (squeue) first', folder);
  end
  learn = plan.learn(open(plan.learn));
  score = plan.score(open(plan.score));
  buildModel = ~isempty(plan.learn) && isempty(batchread(fullfile(folder, 'model.mat'), {'model'}));

  header = sprintf('#!/bin/bash\n#SBATCH --job-name=sketchbatch\n');
  header = [header sprintf('#SBATCH --cpus-per-task=%d\n#SBATCH --mem=%s\n#SBATCH --time=%s\n', ...
                           opts.cpusPerTask, opts.memory, opts.time)];
  if ~isempty(opts.partition)
    header = [header sprintf('#SBATCH --partition=%s\n', opts.partition)];
  end
  for k = 1:numel(opts.sbatch)
    header = [header sprintf('#SBATCH %s\n', opts.sbatch{k})]; %#ok<AGROW>
  end
  threads = '${SLURM_CPUS_PER_TASK:-1}';
  if ~isempty(opts.threads)
    threads = sprintf('%d', opts.threads);
  end
  body = sprintf(['%s\n# Module threads: the CPUs Slurm gave the task, and no BLAS threads beside.\n' ...
                  'export OMP_NUM_THREADS=%s OPENBLAS_NUM_THREADS=1\n'], opts.setup, threads);
  % exec: Octave itself gets Slurm's signals (scancel, time limit); killed,
  % it must not dump its workspace into the folder (octave-workspace).
  octave = sprintf(['exec %s --no-gui --quiet --no-history --eval "crash_dumps_octave_core(false); ' ...
                    'sighup_dumps_octave_core(false); sigterm_dumps_octave_core(false); %s'], ...
                   opts.octave, pathCalls());
  batchsave(fullfile(scripts, 'task.sbatch'), ...
            [header sprintf('#SBATCH --output=%s/logs/task%%a-%%A.out\n', scripts) body ...
             octave sprintf(['s = sketchbatch(''task'', ''%s'', ${SLURM_ARRAY_TASK_ID}); ' ...
                             'exit(double(~s.ok));"\n'], folder)]);
  batchsave(fullfile(scripts, 'gather.sbatch'), ...
            [header sprintf('#SBATCH --output=%s/logs/gather-%%j.out\n', scripts) body ...
             octave sprintf('sketchbatch(''gather'', ''%s'', ''$1'');"\n', folder)]);

  % The chain, from what is left: each step only when there is work for it.
  lines = {'#!/bin/bash', 'set -e', sprintf('cd ''%s''', scripts), 'after=""'};
  submit = 'sbatch --parsable --kill-on-invalid-dep=yes';
  if ~isempty(learn)
    lines{end + 1} = sprintf('learn=$(%s --array=%s task.sbatch | cut -d";" -f1); echo "learn $learn"', ...
                             submit, ranges(learn));
    lines{end + 1} = 'after="--dependency=afterany:$learn"';
  end
  if buildModel
    lines{end + 1} = sprintf('model=$(%s $after gather.sbatch model | cut -d";" -f1); echo "model $model"', ...
                             submit);
    lines{end + 1} = 'after="--dependency=afterok:$model"';
  end
  if ~isempty(score)
    lines{end + 1} = sprintf('score=$(%s $after --array=%s task.sbatch | cut -d";" -f1); echo "score $score"', ...
                             submit, ranges(score));
    lines{end + 1} = 'after="--dependency=afterany:$score"';
    lines{end + 1} = sprintf('gather=$(%s $after gather.sbatch all | cut -d";" -f1); echo "gather $gather"', ...
                             submit);
  end
  script = fullfile(scripts, 'submit.sh');
  batchsave(script, sprintf('%s\n', lines{:}));
  jobs = {};
  if ~opts.submit || (isempty(learn) && isempty(score) && ~buildModel)
    return;
  end
  if system('command -v sbatch >/dev/null 2>&1') ~= 0
    error('sketchbatch:noSlurm', 'sketchbatch: sbatch is not on the PATH; the scripts are in %s', scripts);
  end
  % Their old errors and markers would look like the new run's.
  for k = [learn score]
    for what = {'running', 'error'}
      f = batchfile(folder, plan.tasks(k), what{1});
      if exist(f, 'file') == 2
        delete(f);
      end
    end
  end
  [status, text] = system(sprintf('bash ''%s'' 2>&1', script));
  if status ~= 0
    error('sketchbatch:noSlurm', 'sketchbatch: submitting %s failed: %s', script, strtrim(text));
  end
  words = regexp(text, '(\w+) (\d+)', 'tokens');
  jobs = cellfun(@(w) w{2}, words, 'UniformOutput', false);
  if opts.verbose
    fprintf('sketchbatch: submitted %s\n', strjoin(cellfun(@(w) [w{1} ' ' w{2}], words, ...
                                                           'UniformOutput', false), ', '));
  end
  if opts.wait
    waitFor(jobs);
  end
end

function calls = pathCalls()
% The toolbox and the folders of the compiled modules, as this session has them.
  names = {'sketchbatch', 'strokelearn', 'sketchscore', 'patchplace'};
  dirs = {};
  for k = 1:numel(names)
    w = which(names{k});
    if ~isempty(w)
      dirs{end + 1} = fileparts(w); %#ok<AGROW>
    end
  end
  dirs = unique(dirs);
  calls = sprintf('addpath(''%s''); ', dirs{:});
end

function t = ranges(list)
% 1,2,3,5 -> 1-3,5 (sbatch --array)
  parts = {};
  k = 1;
  while k <= numel(list)
    j = k;
    while j < numel(list) && list(j + 1) == list(j) + 1
      j = j + 1;
    end
    if j > k
      parts{end + 1} = sprintf('%d-%d', list(k), list(j)); %#ok<AGROW>
    else
      parts{end + 1} = sprintf('%d', list(k)); %#ok<AGROW>
    end
    k = j + 1;
  end
  t = strjoin(parts, ',');
end

function waitFor(jobs)
  query = sprintf('squeue -h -o %%i -j %s 2>/dev/null', strjoin(jobs, ','));
  while true
    [~, out] = system(query);
    if isempty(strtrim(out))
      return;
    end
    pause(1);
  end
end
