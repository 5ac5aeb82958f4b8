function report = batchstate(folder, plan, list)
% BATCHSTATE  The state of tasks LIST of PLAN, from what they left in FOLDER.
%   REPORT = BATCHSTATE(FOLDER, PLAN, LIST) returns one entry per task (all
%   tasks when LIST is omitted): id, kind, class, state and message. The
%   files are the truth, whichever engine ran the tasks:
%     'done'     the result file exists;
%     'failed'   the error file exists; message is the task's error;
%     'running'  the marker exists and its process is alive (a process of
%                this machine, or a Slurm job still in squeue);
%     'missing'  anything else; message says whether it started (its process
%                ended without a result: killed, cancelled, node lost; with
%                the last line of its Slurm log) or never ran.
%
%   See also: sketchbatch.
  if nargin < 3
    list = 1:numel(plan.tasks);
  end
  report = struct('id', {}, 'kind', {}, 'class', {}, 'state', {}, 'message', {});
  for k = list(:)'
    task = plan.tasks(k);
    [state, message] = stateOf(folder, task);
    report(end + 1) = struct('id', task.id, 'kind', task.kind, 'class', {task.class}, ...
                             'state', state, 'message', message); %#ok<AGROW>
  end
end

function [state, message] = stateOf(folder, task)
  message = '';
  if exist(batchfile(folder, task, 'result'), 'file') == 2
    state = 'done';
    return;
  end
  errorFile = batchfile(folder, task, 'error');
  if exist(errorFile, 'file') == 2
    state = 'failed';
    message = strtrim(fileread(errorFile));
    return;
  end
  marker = batchfile(folder, task, 'running');
  state = 'missing';
  if exist(marker, 'file') ~= 2
    message = 'not run';
    return;
  end
  m = strsplit(strtrim(fileread(marker)), ' ');
  if numel(m) < 4
    message = 'started, but its marker is unreadable';
    return;
  end
  pid = str2double(m{1});
  if ~strcmp(m{3}, '-')
    if slurmJobAlive(m{3}, m{4})
      state = 'running';
      return;
    end
    message = sprintf('its Slurm job %s_%s ended without a result', m{3}, m{4});
    log = fullfile(folder, 'slurm', 'logs', sprintf('task%s-%s.out', m{4}, m{3}));
    last = lastLine(log);
    if ~isempty(last)
      message = sprintf('%s; its log ends: %s', message, last);
    end
  elseif strcmp(m{2}, batchhost()) && processAlive(pid)
    state = 'running';
  elseif strcmp(m{2}, batchhost())
    message = sprintf('its process %d ended without a result (killed?)', pid);
  else
    message = sprintf('started by process %d on %s, no result', pid, m{2});
  end
end

function alive = slurmJobAlive(job, index)
  [status, out] = system(sprintf('squeue -h -o %%T -j %s_%s 2>/dev/null', job, index));
  alive = status == 0 && any(strcmp(strtrim(out), {'RUNNING', 'PENDING', 'CONFIGURING', ...
                                                   'COMPLETING', 'SUSPENDED'}));
end

function alive = processAlive(pid)
% A killed worker stays a zombie until its parent reaps it: dead all the same.
  stat = sprintf('/proc/%d/stat', pid);
  if exist(stat, 'file') == 2
    fields = strsplit(fileread(stat), ') ');
    alive = numel(fields) > 1 && fields{end}(1) ~= 'Z';
  elseif exist('OCTAVE_VERSION', 'builtin') ~= 0
    alive = kill(pid, 0) == 0;
  else
    alive = system(sprintf('kill -0 %d 2>/dev/null', pid)) == 0;
  end
end

function last = lastLine(file)
  last = '';
  if exist(file, 'file') == 2
    lines = strsplit(strtrim(fileread(file)), sprintf('\n'));
    last = strtrim(lines{end});
  end
end
