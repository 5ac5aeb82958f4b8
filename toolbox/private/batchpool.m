function batchpool(folder, plan, list, opts)
% BATCHPOOL  Run tasks LIST of PLAN on a pool of Octave worker processes.
%   BATCHPOOL(FOLDER, PLAN, LIST, OPTS) runs each task through
%   SKETCHBATCH('task', ...) on OPTS.workers processes of Octave's parallel
%   package, each with OPTS.threads module threads. parcellfun stops at the
%   first worker that dies; the tasks other workers were running still
%   finish, so it waits for them, restarts the pool and goes on with the
%   tasks never started. A task whose worker died keeps its marker and is
%   reported; it is not tried again in this call.
%
%   Example (from a toolbox function):
%     batchpool(folder, plan, [1 2 3], opts);
%
%   See also: sketchbatch, batchlocal, batchtask.
  clearMarkers(folder, plan, list);
  threads = opts.threads;
  verbose = opts.verbose;
  run = @(k) sketchbatch('task', folder, k, 'threads', threads, 'verbose', verbose);
  while ~isempty(list)
    try
      parcellfun(opts.workers, run, num2cell(list), 'UniformOutput', false, ...
                 'ErrorHandler', @(e, varargin) e.message, 'VerboseLevel', 0);
    catch %#ok<CTCH>
      waitForWorkers(folder, plan, list);
      parcellfun_set_nproc(0);
    end
    started = arrayfun(@(k) exist(batchfile(folder, plan.tasks(k), 'running'), 'file') == 2, list);
    report = batchstate(folder, plan, list);
    over = started | ~strcmp({report.state}, 'missing');
    if ~any(over)
      break;
    end
    list = list(~over);
  end
end

function clearMarkers(folder, plan, list)
  for k = list
    f = batchfile(folder, plan.tasks(k), 'running');
    if exist(f, 'file') == 2
      delete(f);
    end
  end
end

function waitForWorkers(folder, plan, list)
  while true
    report = batchstate(folder, plan, list);
    if ~any(strcmp({report.state}, 'running'))
      return;
    end
    pause(0.2);
  end
end
