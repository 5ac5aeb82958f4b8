function report = batchstate(folder, plan, list)
% BATCHSTATE  The state of tasks LIST of PLAN, from what they left in FOLDER.
%   REPORT = BATCHSTATE(FOLDER, PLAN, LIST) returns one entry per task (all
%   tasks when LIST is omitted): id, kind, class, state and message. The
%   files are the truth, whichever engine ran the tasks:
%     'done'     the result file holds the task's result (a file that does
%                not load, e.g. cut short or garbage, is no result);
%     'failed'   the error file exists; message is the task's error;
%     'running'  the marker exists and its process is alive (a process of
%                this machine, or a Slurm job still in squeue);
%     'missing'  anything else; message says whether it started (its process
%                ended without a result: killed, cancelled, node lost) or
%                never ran. For a Slurm element it gives the scheduler's
%                state: sacct's State and ExitCode, else scontrol's
%                JobState, Reason and ExitCode, else slurmstepd's line in
%                the element's log, else the log's last line.
%
%   Example (from a toolbox function):
%     report = batchstate(folder, plan);
%     {report.state}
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
  result = batchfile(folder, task, 'result');
  unreadable = '';
  if exist(result, 'file') == 2
    [saved, why] = batchread(result, resultFields(task));
    if isempty(why) && ~isequal(saved.id, task.id)
      why = 'it holds another task''s result';
    end
    if isempty(why)
      state = 'done';
      return;
    end
    % Damaged or foreign: no result, so the task is redone like a missing one.
    unreadable = sprintf('its result file %s is not usable (%s); ', result, why);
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
    if ~isempty(unreadable)
      message = [unreadable 'a rerun redoes it'];
    end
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
    element = sprintf('%s_%s', m{3}, m{4});
    log = fullfile(folder, 'slurm', 'logs', sprintf('task%s-%s.out', m{4}, m{3}));
    message = sprintf('its Slurm job %s ended without a result%s', element, slurmEnd(element, log));
  elseif strcmp(m{2}, machinename()) && processAlive(pid)
    state = 'running';
  elseif strcmp(m{2}, machinename())
    message = sprintf('its process %d ended without a result (killed?)', pid);
  else
    message = sprintf('started by process %d on %s, no result', pid, m{2});
  end
end

function fields = resultFields(task)
% What batchtask saves, its last variable included: a file cut short between
% two variables loads without an error, but without the later ones.
  if strcmp(task.kind, 'learn')
    fields = {'template', 'id', 'finished'};
  else
    fields = {'labels', 'scores', 'id', 'finished'};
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
  elseif isoctave()
    alive = kill(pid, 0) == 0;
  else
    alive = system(sprintf('kill -0 %d 2>/dev/null', pid)) == 0;
  end
end

function text = slurmEnd(element, log)
% How the element ended, in the scheduler's words: the log's last line may
% be anything the killed process printed on its way out.
  lines = logLines(log);
  [status, out] = system(sprintf('sacct -j %s -n -X -P -o State,ExitCode 2>/dev/null', element));
  words = strsplit(firstLine(out, status), '|');
  if numel(words) == 2
    state = words{1};
    text = sprintf('; Slurm: %s, exit code %s', state, words{2});
  else
    [status, out] = system(sprintf('scontrol show job %s 2>/dev/null', element));
    fields = regexp(out, '(JobState|Reason|ExitCode)=\S+', 'match');
    if status == 0 && ~isempty(fields)
      state = fields{1};
      text = ['; Slurm: ' strjoin(fields, ' ')];
    else
      stepd = lines(~cellfun(@isempty, regexp(lines, '^slurmstepd', 'once')));
      if ~isempty(stepd)
        text = ['; its log: ' stepd{end}];
      elseif ~isempty(lines)
        text = ['; its log ends: ' lines{end}];
      else
        text = '';
      end
      return;
    end
  end
  % An element that ended by itself (an error outside the task, a crash)
  % says why in its log; a killed one has nothing more to say there.
  killed = regexp(state, 'CANCELLED|TIMEOUT|OUT_OF_MEMORY|PREEMPTED|NODE_FAIL|DEADLINE|BOOT_FAIL', 'once');
  if isempty(killed) && ~isempty(lines)
    text = sprintf('%s; its log ends: %s', text, lines{end});
  end
end

function line = firstLine(out, status)
  line = '';
  if status == 0
    lines = strsplit(strtrim(out), sprintf('\n'));
    line = strtrim(lines{1});
  end
end

function lines = logLines(file)
  lines = {};
  if exist(file, 'file') == 2
    lines = strtrim(strsplit(strtrim(fileread(file)), sprintf('\n')));
    lines = lines(~cellfun(@isempty, lines));
  end
end
