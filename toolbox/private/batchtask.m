function s = batchtask(folder, plan, k, threads, verbose)
% BATCHTASK  Run task K of PLAN and write its result file (or its error file).
%   S = BATCHTASK(FOLDER, PLAN, K, THREADS, VERBOSE) returns S.ok and
%   S.message. It never raises an error for a failing task: the error goes
%   into the task's error file, so that one task's fault loses nothing else.
%   THREADS (if not empty) sets OMP_NUM_THREADS while the task runs.
%
%   See also: sketchbatch.
  task = plan.tasks(k);
  errorFile = batchfile(folder, task, 'error');
  marker = batchfile(folder, task, 'running');
  if exist(errorFile, 'file') == 2
    delete(errorFile);
  end
  writeMarker(marker);
  restore = []; %#ok<NASGU>
  if ~isempty(threads)
    restore = sketchsetenv('OMP_NUM_THREADS', sprintf('%d', threads)); %#ok<NASGU>
  end
  t0 = tic;
  try
    if strcmp(task.kind, 'learn')
      [images, labels] = batchimages(plan.train, task.items);
      result = struct('template', {learnTemplate(images, labels, task.class, plan.options)});
    else
      model = batchmodelfile(folder, plan);
      [labels, scores] = sketchclassify(model, batchimages(plan.test, task.items));
      result = struct('labels', {labels}, 'scores', scores);
    end
    result.id = task.id;
    result.items = task.items;
    result.seconds = toc(t0);
    result.threads = getenv('OMP_NUM_THREADS');
    result.finished = sprintf('%s on %s, process %d', datestr(now(), 'yyyy-mm-dd HH:MM:SS.FFF'), ...
                              machinename(), batchpid());
    batchsave(batchfile(folder, task, 'result'), result);
    s = struct('ok', true, 'message', '');
    if verbose
      fprintf('sketchbatch: %s done in %.1f s\n', task.id, result.seconds);
    end
  catch err
    s = struct('ok', false, 'message', err.message);
    batchsave(errorFile, sprintf('%s\n', err.message));
    fprintf(2, 'sketchbatch: %s failed: %s\n', task.id, err.message);
  end
  delete(marker);
end

function template = learnTemplate(images, labels, class, options)
% The template alone (no read-out): it depends on its class's images only;
% a cell of the class's templates with 'templatesPerClass' above 1.
  if ischar(class)
    class = {class};
  end
  model = sketchtrain(images, labels, 'classes', class, 'readout', false, options{:});
  template = model.templates{1};
  if numel(model.templates) > 1
    template = model.templates;
  end
end

function writeMarker(marker)
% What the status needs to tell a running task from a lost one: the process
% and host, and under Slurm the array job and index (its log file).
  job = getenv('SLURM_ARRAY_JOB_ID');
  index = getenv('SLURM_ARRAY_TASK_ID');
  batchsave(marker, sprintf('%d %s %s %s\n', batchpid(), machinename(), ...
                            orDash(job), orDash(index)));
end

function t = orDash(t)
  if isempty(t)
    t = '-';
  end
end
