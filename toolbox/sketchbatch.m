function varargout = sketchbatch(manifest, varargin)
% SKETCHBATCH  Learn class templates and score images as independent tasks.
%   OUT = SKETCHBATCH(MANIFEST, FOLDER, 'name', value, ...) splits the work
%   of MANIFEST into tasks: one learn task per class (its template, learned
%   from that class's training images) and one score task per block of test
%   images (the block classified with the model). Each task writes one result
%   file into FOLDER/tasks; the files are written under a temporary name and
%   then renamed, so a result file that exists is complete. Between the two
%   kinds of task a gather step merges the templates into a model (the
%   read-out is fitted on all training images) and saves it as
%   FOLDER/model.mat; at the end the score blocks are merged into
%   FOLDER/scores.mat. Running SKETCHBATCH again with the same MANIFEST and
%   FOLDER does only the tasks that are missing or failed, so an interrupted
%   or partly failed run is finished by running it again. Every engine gives
%   results identical bit for bit to the serial one, and to SKETCHTRAIN and
%   SKETCHCLASSIFY called on the same images: each task runs the same code on
%   the same images, wherever it runs, and no number depends on the block
%   size, the number of workers, their BLAS or its threads (see
%   'Reproducibility' in SKETCHCLASSIFY's help for the one condition left:
%   the same C math library on every node).
%
%   Arguments:
%     MANIFEST  a struct describing the work (fields below).
%     FOLDER    the folder for the results; created if missing. It belongs
%               to one manifest: a folder holding another manifest's results
%               is refused, and so is one holding junk where SKETCHBATCH
%               keeps its files (a manifest.mat that is not a MAT file, a
%               file named tasks): the error names the entry. A task result
%               file that does not load (cut short, garbage) is no result:
%               the task counts as missing and is redone.
%
%   MANIFEST fields:
%     train      the training set (a SET, below): one learn task per class.
%     classes    the classes to learn [every label of the training set].
%     options    a cell of name-value options for SKETCHTRAIN (SKETCHLEARN's
%                options among them), the same for every task [{}].
%     test       a SET of images to score [none]. Its labels, if given,
%                give OUT.accuracy.
%     blockSize  test images per score task [1000].
%     model      the name of a .mat file holding a model (variable 'model')
%                to score the test set with, instead of learning one; then
%                'train' is not needed.
%   A SET is a struct with either
%     files      a cell of image file names (read with IMREAD; colour images
%                become the mean of their channels), and
%     labels     one label per file (numeric, or a cell of text);
%   or
%     idx        an IDX image file (as SKETCHREADIDX reads, .gz or not), and
%     labels     the IDX label file beside it;
%   and optionally
%     count      use only the first COUNT items;
%     perClass   then use only the first PERCLASS items of every class.
%
%   Options (defaults in brackets):
%     'engine'       'serial', 'parallel' (the processes of this machine,
%                    through Octave's parallel package) or 'slurm' (a job
%                    array on a Slurm cluster) ['serial']
%     'workers'      processes for 'parallel': Octave processes started
%                    by parcellfun, without BLAS threads, ended at the end
%                    of the call [every core]
%     'threads'      module threads per task (OMP_NUM_THREADS, set for the
%                    task and restored after it) [serial: left as it is;
%                    parallel: cores / workers, at least 1; slurm: the
%                    task's CPUs]
%     'verbose'      print one line per task [true]
%   Options of the 'slurm' engine (resources are per task):
%     'cpusPerTask'  CPUs of each task (sbatch --cpus-per-task) [1]
%     'memory'       memory of each task (--mem) ['2G']
%     'time'         time limit of each task (--time) ['1:00:00']
%     'partition'    partition (--partition) [the cluster's default]
%     'sbatch'       a cell of further sbatch options, e.g.
%                    {'--account=lab', '--qos=short'} [{}]
%     'setup'        shell lines run before Octave on the node, e.g.
%                    'module load octave' ['']
%     'octave'       command that starts Octave on the nodes ['octave-cli']
%     'submit'       submit the jobs; false only writes the scripts [true]
%     'wait'         wait until the jobs are over and gather [false]
%
%   OUT fields: model, labels and scores (of the test set, in its order),
%   truth and accuracy (when the test set has labels), report (one entry
%   per task: id, kind, class, state 'done', 'failed', 'running' or
%   'missing', and message), folder. With the 'slurm' engine and 'wait'
%   false, OUT holds the report so far, jobs (the job ids) and folder.
%
%   Other calls:
%     OUT = SKETCHBATCH('gather', FOLDER) merges what the tasks left in
%       FOLDER (e.g. after a Slurm run) and returns OUT as above;
%       SKETCHBATCH('gather', FOLDER, 'model') only builds model.mat.
%     REPORT = SKETCHBATCH('status', FOLDER) the report of every task,
%       without running or merging anything.
%     S = SKETCHBATCH('task', FOLDER, K, ...) runs task K of FOLDER's
%       manifest (what each process and each array element runs).
%
%   Faults: a task that fails (an unreadable image file, an error) leaves
%   FOLDER/tasks/ID.error.txt; a task whose process ended without a result
%   (a killed worker, a cancelled array element, a lost node) leaves its
%   marker ID.running and is reported with how Slurm says the element ended
%   (sacct's or scontrol's state, e.g. CANCELLED, TIMEOUT, OUT_OF_MEMORY;
%   else its log's slurmstepd line). Octave on the nodes is started so that
%   a killed one leaves no octave-workspace file. The other tasks' results
%   are kept, and when anything did not finish SKETCHBATCH raises
%   sketchbatch:taskFailed, naming each such task by id with its error. Run
%   it again to redo only those.
%
%   On a Slurm cluster: put the toolbox and the compiled modules where every
%   node sees them, and FOLDER on a shared file system. Then, in Octave on
%   the login node,
%     out = sketchbatch(manifest, '/scratch/me/run1', 'engine', 'slurm', ...
%                       'cpusPerTask', 4, 'memory', '4G', 'time', '0:30:00', ...
%                       'setup', 'module load octave');
%   writes FOLDER/slurm/*.sbatch and submits them as a chain: the learn
%   array (one element per class), a gather job that builds model.mat, the
%   score array (one element per block of test images) and a last gather,
%   each waiting for the one before (sbatch --dependency). The gather jobs
%   ask for the resources of a task, and the model's gather (the read-out
%   fitted on all training images) is usually the longest job: give 'time'
%   for it. Each element logs to FOLDER/slurm/logs; submit.sh there
%   submits the same chain again by hand ('submit', false only writes the
%   scripts). Watch the jobs with squeue; afterwards
%   SKETCHBATCH('gather', FOLDER) returns OUT, or names the tasks that did
%   not finish (a failed or cancelled element, a lost node, a time limit)
%   with Slurm's state for each: run the same SKETCHBATCH call again to
%   resubmit only those. Array indices are task numbers, so a manifest must
%   have fewer tasks than the cluster's MaxArraySize (scontrol show config;
%   often 1001): choose 'blockSize' to match.
%
%   Errors: sketchbatch:badArgument, sketchbatch:unknownOption,
%   sketchbatch:badManifest, sketchbatch:otherManifest, sketchbatch:badFolder,
%   sketchbatch:cannotWrite, sketchbatch:taskFailed, sketchbatch:noParallel,
%   sketchbatch:noSlurm.
%
%   Example:
%     d = '/usr/share/datasets/fashion-mnist';
%     m.train = struct('idx', fullfile(d, 'train-images-idx3-ubyte.gz'), ...
%                      'labels', fullfile(d, 'train-labels-idx1-ubyte.gz'), ...
%                      'perClass', 5);
%     m.test = struct('idx', fullfile(d, 't10k-images-idx3-ubyte.gz'), ...
%                     'labels', fullfile(d, 't10k-labels-idx1-ubyte.gz'), 'count', 200);
%     m.options = {'nOrient', 8, 'halfSizes', 3, 'numElements', 20};
%     m.blockSize = 100;                 % 10 learn tasks, then 2 score tasks
%     out = sketchbatch(m, 'run1');      % the results in the folder run1
%     out.accuracy
%     out = sketchbatch(m, 'run1');      % again: every task is done, nothing runs
%     % sketchbatch(m, 'run2', 'engine', 'parallel', 'workers', 4) shares the
%     % tasks among 4 processes, with the same results
%
%   See also: sketchtrain, sketchclassify, sketchlearn, sketchreadidx.
  if nargin < 1
    error('sketchbatch:badArgument', 'sketchbatch: MANIFEST is missing');
  end
  mode = 'run';
  if ischar(manifest) && any(strcmp(manifest, {'task', 'gather', 'status'}))
    mode = manifest;
  end
  switch mode
    case 'run'
      varargout{1} = batchrun(manifest, varargin);
    case 'status'
      [folder, plan] = batchopen(mode, varargin);
      varargout{1} = batchstate(folder, plan);
    case 'gather'
      [folder, plan] = batchopen(mode, varargin);
      stage = 'all';
      if numel(varargin) >= 2
        stage = varargin{2};
      end
      if ~ischar(stage) || ~any(strcmp(stage, {'model', 'all'}))
        error('sketchbatch:badArgument', 'sketchbatch: the gather''s stage must be ''model'' or ''all''');
      end
      varargout{1} = batchgather(folder, plan, stage, true);
    case 'task'
      [folder, plan] = batchopen(mode, varargin);
      k = [];
      if numel(varargin) >= 2
        k = varargin{2};
      end
      if ~isnumeric(k) || ~isscalar(k) || k ~= round(k) || k < 1 || k > numel(plan.tasks)
        error('sketchbatch:badArgument', 'sketchbatch: task K must be a whole number from 1 to %d', ...
              numel(plan.tasks));
      end
      o = sketchparseopts(struct('threads', [], 'verbose', true), varargin(3:end), 'sketchbatch');
      varargout{1} = batchtask(folder, plan, k, o.threads, o.verbose);
  end
end

%!error <FOLDER must be> sketchbatch(struct('train', []))
%!error <engine> sketchbatch(struct(), tempname(), 'engine', 'grid')
%!error <unknown option> sketchbatch(struct(), tempname(), 'nodes', 2)
%!error <training set> sketchbatch(struct(), tempname())
%!error <holds no manifest> sketchbatch('status', tempname())
