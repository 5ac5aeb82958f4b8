function opts = batchoptions(args)
% BATCHOPTIONS  The options of a SKETCHBATCH run, checked, with their defaults.
%   OPTS = BATCHOPTIONS(ARGS) merges the name-value pairs ARGS into the
%   defaults (see SKETCHBATCH's help), fills in what depends on the machine
%   ('workers': every core; 'threads' of the 'parallel' engine: cores /
%   workers, at least 1) and turns the flags into logicals. A bad value
%   raises sketchbatch:badArgument naming the option, an unknown name
%   sketchbatch:unknownOption.
%
%   Example (from a toolbox function):
%     opts = batchoptions({'engine', 'parallel', 'workers', 2});
%     opts.threads             % the cores shared among 2 workers
%
%   See also: sketchbatch, sketchparseopts.
  defaults = struct('engine', 'serial', 'workers', [], 'threads', [], 'verbose', true, ...
                    'cpusPerTask', 1, 'memory', '2G', 'time', '1:00:00', 'partition', '', ...
                    'sbatch', {{}}, 'setup', '', 'octave', 'octave-cli', ...
                    'submit', true, 'wait', false);
  opts = sketchparseopts(defaults, args, 'sketchbatch');
  sketchcheckoption(opts.engine, 'sketchbatch', 'engine', 'oneof', {'serial', 'parallel', 'slurm'});
  if isempty(opts.workers)
    opts.workers = cores();
  end
  sketchcheckoption(opts.workers, 'sketchbatch', 'workers', 'whole', 1);
  sketchcheckoption(opts.cpusPerTask, 'sketchbatch', 'cpusPerTask', 'whole', 1);
  if ~isempty(opts.threads)
    sketchcheckoption(opts.threads, 'sketchbatch', 'threads', 'whole', 1);
  elseif strcmp(opts.engine, 'parallel')
    opts.threads = max(1, floor(cores() / opts.workers));
  end
  texts = {'memory', 'time', 'partition', 'setup', 'octave'};
  for k = 1:numel(texts)
    v = opts.(texts{k});
    if ~ischar(v) || size(v, 1) > 1 || any(v == '"' | v == '''')
      error('sketchbatch:badArgument', ...
            'sketchbatch: ''%s'' must be one line of text without quotes', texts{k});
    end
  end
  if ~iscellstr(opts.sbatch)
    error('sketchbatch:badArgument', 'sketchbatch: ''sbatch'' must be a cell of texts');
  end
  for name = {'verbose', 'submit', 'wait'}
    opts.(name{1}) = sketchcheckoption(opts.(name{1}), 'sketchbatch', name{1}, 'flag');
  end
end

function n = cores()
  if isoctave()
    n = nproc();
  else
    n = feature('numcores');
  end
end
