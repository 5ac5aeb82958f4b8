function out = batchrun(manifest, args)
% BATCHRUN  Run a manifest's tasks into a result folder with one engine, and gather.
%   OUT = BATCHRUN(MANIFEST, ARGS) does SKETCHBATCH(MANIFEST, ARGS{:}): ARGS
%   is {FOLDER, 'name', value, ...}. It checks the options and the manifest,
%   makes or reopens the folder, runs the tasks not done yet (on this
%   machine, or as Slurm job arrays) and returns the gathered OUT; with the
%   'slurm' engine and 'wait' false (or 'submit' false), the report so far,
%   the job ids and the folder instead.
%
%   Example (from a toolbox function):
%     out = batchrun(manifest, {'run1', 'engine', 'serial'});
%
%   See also: sketchbatch, batchoptions, batchplan, batchcreate, batchlocal, batchslurm.
  if numel(args) < 1 || ~ischar(args{1}) || isempty(args{1})
    error('sketchbatch:badArgument', 'sketchbatch: FOLDER must be the name of a folder');
  end
  folder = args{1};
  opts = batchoptions(args(2:end));
  if strcmp(opts.engine, 'slurm') && any(ismember(folder, '''"$`\\'))
    error('sketchbatch:badArgument', ...
          'sketchbatch: for the ''slurm'' engine FOLDER must not hold quotes, $, ` or \\');
  end
  plan = batchplan(manifest);
  folder = batchcreate(folder, plan);
  if strcmp(opts.engine, 'slurm')
    jobs = batchslurm(folder, plan, opts);
    if ~opts.submit || (~opts.wait && ~isempty(jobs))
      out = struct('report', batchstate(folder, plan), 'jobs', {jobs}, 'folder', folder);
      return;
    end
  else
    batchlocal(folder, plan, opts);
  end
  out = batchgather(folder, plan, 'all', opts.verbose);
end
