function out = batchgather(folder, plan, stage, verbose)
% BATCHGATHER  Merge the task results in FOLDER into a model and test scores.
%   OUT = BATCHGATHER(FOLDER, PLAN, STAGE, VERBOSE): with STAGE 'model', build
%   FOLDER/model.mat from the learn tasks' templates (kept when it exists
%   and loads);
%   with 'all', also merge the score blocks into FOLDER/scores.mat. Raises
%   sketchbatch:taskFailed, naming every task that is not done with its
%   error, when the stage cannot be completed.
%
%   See also: sketchbatch.
  report = batchstate(folder, plan);
  out = struct('model', [], 'labels', [], 'scores', [], 'truth', [], 'accuracy', [], ...
               'report', report, 'folder', folder);
  if ~isempty(plan.learn)
    need(report, plan.learn, folder);
    file = fullfile(folder, 'model.mat');
    % Built from the templates, so a damaged one is built again.
    if isempty(batchread(file, {'model'}))
      templates = cell(1, numel(plan.learn));
      for c = 1:numel(plan.learn)
        r = load(batchfile(folder, plan.tasks(plan.learn(c)), 'result'));
        templates{c} = r.template;
        if ~iscell(templates{c})
          templates{c} = templates(c);      % one template per class
        end
      end
      templates = [templates{:}];
      [images, labels] = batchimages(plan.train, plan.train.items);
      batchsave(file, struct('model', fitModel(images, labels, templates, plan)));
      if verbose
        fprintf('sketchbatch: model of %d classes in %s\n', numel(plan.learn), file);
      end
    end
  end
  if ~isempty(plan.learn) || ~isempty(plan.model)
    out.model = batchmodelfile(folder, plan);
  end
  if strcmp(stage, 'model') || isempty(plan.score)
    summary(report, verbose);
    return;
  end
  need(report, 1:numel(report), folder);
  labels = cell(numel(plan.score), 1);
  scores = cell(numel(plan.score), 1);
  for b = 1:numel(plan.score)
    r = load(batchfile(folder, plan.tasks(plan.score(b)), 'result'));
    labels{b} = r.labels;
    scores{b} = r.scores;
  end
  out.labels = vertcat(labels{:});
  out.scores = vertcat(scores{:});
  if ~isempty(plan.test.labels)
    out.truth = plan.test.labels(plan.test.items);
    if iscell(out.truth)
      out.accuracy = mean(strcmp(out.labels, out.truth));
    else
      out.accuracy = mean(out.labels == out.truth);
    end
  end
  batchsave(fullfile(folder, 'scores.mat'), ...
            struct('labels', {out.labels}, 'scores', out.scores, 'truth', {out.truth}, ...
                   'accuracy', out.accuracy));
  summary(report, verbose);
end

function model = fitModel(images, labels, templates, plan)
% The read-out is fitted on every training image, with the tasks' templates.
  model = sketchtrain(images, labels, 'templates', templates, 'classes', plan.classes, ...
                      plan.options{:});
end

function need(report, part, folder)
% Tasks PART must be done; the message names every task that is not.
  done = strcmp({report.state}, 'done');
  if all(done(part))
    return;
  end
  open = report(~done);
  lines = cell(1, numel(open));
  for k = 1:numel(open)
    lines{k} = sprintf('\n  %s: %s: %s', open(k).id, open(k).state, open(k).message);
  end
  error('sketchbatch:taskFailed', ...
        ['sketchbatch: %d of %d tasks are not done (results so far in %s; run sketchbatch ' ...
         'again with the same manifest and folder to redo only these):%s'], ...
        numel(open), numel(report), folder, [lines{:}]);
end

function summary(report, verbose)
  if verbose
    fprintf('sketchbatch: %d tasks done\n', sum(strcmp({report.state}, 'done')));
  end
end
