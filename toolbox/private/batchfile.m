function f = batchfile(folder, task, what)
% BATCHFILE  Name of a task's result, error or marker file in FOLDER/tasks.
%   F = BATCHFILE(FOLDER, TASK, WHAT), WHAT 'result' (ID.mat, complete when
%   it exists), 'error' (ID.error.txt, the task's error) or 'running'
%   (ID.running, written when the task starts and removed when it ends).
%
%   See also: sketchbatch.
  ends = struct('result', '.mat', 'error', '.error.txt', 'running', '.running');
  f = fullfile(folder, 'tasks', [task.id ends.(what)]);
end
