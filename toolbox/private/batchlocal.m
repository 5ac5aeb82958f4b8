function batchlocal(folder, plan, opts)
% BATCHLOCAL  Run the tasks not done yet on this machine, the learn tasks first.
%   BATCHLOCAL(FOLDER, PLAN, OPTS) runs, for OPTS.engine 'serial', each task
%   in turn in this process, and for 'parallel' each list of tasks on a
%   pool of worker processes (BATCHPOOL). Between the two kinds it builds
%   the model the score tasks need, once every learn task is done; when one
%   is not, the score tasks are not started (the gather then names it).
%   The 'parallel' engine raises sketchbatch:noParallel outside Octave or
%   without Octave's parallel package.
%
%   Example (from a toolbox function):
%     batchlocal(folder, plan, batchoptions({'engine', 'serial'}));
%
%   See also: sketchbatch, batchpool, batchtask, batchgather.
  parallel = strcmp(opts.engine, 'parallel');
  if parallel
    if ~isoctave()
      error('sketchbatch:noParallel', 'sketchbatch: the ''parallel'' engine runs in Octave only');
    end
    try
      pkg('load', 'parallel');
    catch err
      error('sketchbatch:noParallel', ...
            ['sketchbatch: the ''parallel'' engine needs Octave''s parallel package ' ...
             '(Debian: octave-parallel): %s'], err.message);
    end
    % The workers start with this environment: no BLAS threads beside the
    % module's; and they end with this call, so none idles afterwards.
    blas = sketchsetenv('OPENBLAS_NUM_THREADS', '1'); %#ok<NASGU>
    pool = onCleanup(@() parcellfun_set_nproc(0)); %#ok<NASGU>
  end
  phases = {'learn', 'score'};
  for p = 1:2
    list = todo(folder, plan, phases{p});
    if parallel
      batchpool(folder, plan, list, opts);
    else
      for k = list
        batchtask(folder, plan, k, opts.threads, opts.verbose);
      end
    end
    if p == 1 && ~gatherModel(folder, plan, opts)
      return;
    end
  end
end

function ok = gatherModel(folder, plan, opts)
% The score tasks need the model: build it once every learn task is done.
  ok = isempty(plan.learn) || all(strcmp({batchstate(folder, plan, plan.learn).state}, 'done'));
  if ok && ~isempty(plan.learn)
    batchgather(folder, plan, 'model', opts.verbose);
  end
end

function list = todo(folder, plan, kind)
  report = batchstate(folder, plan);
  list = find(strcmp({report.kind}, kind) & ~strcmp({report.state}, 'done'));
  list = list(:)';
end
