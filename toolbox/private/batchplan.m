function plan = batchplan(manifest)
% BATCHPLAN  Check a SKETCHBATCH manifest and split it into tasks.
%   PLAN = BATCHPLAN(MANIFEST) returns the manifest's sets (with the items
%   chosen by count and perClass), classes, options and the task list:
%   PLAN.tasks(k) has id, kind ('learn' or 'score'), class (learn) and items
%   (indices into its set). Labels are read here, images only by the tasks.
%
%   See also: sketchbatch.
  if ~isstruct(manifest) || ~isscalar(manifest)
    bad('MANIFEST must be a struct (see help sketchbatch)');
  end
  known = {'train', 'classes', 'options', 'test', 'blockSize', 'model'};
  extra = setdiff(fieldnames(manifest), known);
  if ~isempty(extra)
    bad(sprintf('unknown field ''%s''; known fields: %s', extra{1}, strjoin(known, ', ')));
  end
  m = manifest;
  plan = struct('train', [], 'test', [], 'classes', [], 'options', {{}}, 'blockSize', 1000, ...
                'model', '', 'tasks', [], 'learn', [], 'score', []);
  if isfield(m, 'options') && ~isempty(m.options)
    if ~iscell(m.options) || mod(numel(m.options), 2) ~= 0
      bad('''options'' must be a cell of name-value pairs');
    end
    plan.options = m.options(:)';
  end
  if isfield(m, 'blockSize') && ~isempty(m.blockSize)
    plan.blockSize = whole(m.blockSize, '''blockSize''');
  end
  hasModel = isfield(m, 'model') && ~isempty(m.model);
  if hasModel
    if ~ischar(m.model) || exist(m.model, 'file') ~= 2
      bad('''model'' must name an existing .mat file holding a model');
    end
    plan.model = batchabsolute(m.model);
  end
  if ~hasModel
    if ~isfield(m, 'train') || isempty(m.train)
      bad('''train'' (the training set) is missing');
    end
    plan.train = checkSet(m.train, 'train', true);
    present = uniqueLabels(plan.train.labels(plan.train.items));
    if isfield(m, 'classes') && ~isempty(m.classes)
      plan.classes = checkClasses(m.classes, plan.train.labels, present);
    else
      plan.classes = present;
    end
  end
  if isfield(m, 'test') && ~isempty(m.test)
    plan.test = checkSet(m.test, 'test', false);
    if ~isempty(plan.train) && ~isempty(plan.test.labels) && ...
       iscell(plan.test.labels) ~= iscell(plan.train.labels)
      bad('the test labels must be of the type of the training labels (numbers or texts)');
    end
  end
  if isempty(plan.train) && isempty(plan.test)
    bad('there is nothing to do: give ''train'', ''test'' or both');
  end

  tasks = struct('id', {}, 'kind', {}, 'class', {}, 'items', {});
  for c = 1:numel(plan.classes)
    cls = classAt(plan.classes, c);
    items = plan.train.items(sameLabel(plan.train.labels(plan.train.items), cls));
    tasks(end + 1) = struct('id', sprintf('learn-%03d', c), 'kind', 'learn', ...
                            'class', {cls}, 'items', items); %#ok<AGROW>
  end
  plan.learn = 1:numel(tasks);
  if ~isempty(plan.test)
    items = plan.test.items;
    starts = 1:plan.blockSize:numel(items);
    for b = 1:numel(starts)
      block = items(starts(b):min(numel(items), starts(b) + plan.blockSize - 1));
      tasks(end + 1) = struct('id', sprintf('score-%04d', b), 'kind', 'score', ...
                              'class', [], 'items', block); %#ok<AGROW>
    end
  end
  plan.score = numel(plan.learn) + 1:numel(tasks);
  plan.tasks = tasks;
end

function set = checkSet(s, name, needLabels)
  if ~isstruct(s) || ~isscalar(s)
    bad(sprintf('''%s'' must be a struct with files or idx (and labels)', name));
  end
  known = {'files', 'idx', 'labels', 'count', 'perClass'};
  extra = setdiff(fieldnames(s), known);
  if ~isempty(extra)
    bad(sprintf('''%s'' has unknown field ''%s''; known fields: %s', name, extra{1}, ...
                strjoin(known, ', ')));
  end
  set = struct('files', {{}}, 'idx', '', 'labels', [], 'items', []);
  hasFiles = isfield(s, 'files') && ~isempty(s.files);
  hasIdx = isfield(s, 'idx') && ~isempty(s.idx);
  hasLabels = isfield(s, 'labels') && ~isempty(s.labels);
  if hasFiles == hasIdx
    bad(sprintf('''%s'' must have either files or idx', name));
  end
  if needLabels && ~hasLabels
    bad(sprintf('''%s'' needs labels', name));
  end
  if hasFiles
    if ~iscellstr(s.files)
      bad(sprintf('''%s''.files must be a cell of file names', name));
    end
    set.files = cellfun(@batchabsolute, s.files(:), 'UniformOutput', false);
    n = numel(set.files);
    if hasLabels
      set.labels = checkLabels(s.labels, name);
      if numel(set.labels) ~= n
        bad(sprintf('''%s'' has %d files but %d labels', name, n, numel(set.labels)));
      end
    end
  else
    if ~ischar(s.idx) || exist(s.idx, 'file') ~= 2
      bad(sprintf('''%s''.idx must name an existing IDX image file', name));
    end
    set.idx = batchabsolute(s.idx);
    if hasLabels
      if ~ischar(s.labels) || exist(s.labels, 'file') ~= 2
        bad(sprintf('''%s''.labels must name an existing IDX label file', name));
      end
      set.labels = double(readIdx(s.labels));
      n = numel(set.labels);
    else
      n = size(readIdx(set.idx), 3);
    end
  end
  count = n;
  if isfield(s, 'count') && ~isempty(s.count)
    count = whole(s.count, sprintf('''%s''.count', name));
    if count > n
      bad(sprintf('''%s''.count is %d but the set has only %d items', name, count, n));
    end
  end
  set.items = (1:count)';
  if isfield(s, 'perClass') && ~isempty(s.perClass)
    if ~hasLabels
      bad(sprintf('''%s''.perClass needs labels', name));
    end
    per = whole(s.perClass, sprintf('''%s''.perClass', name));
    keep = false(count, 1);
    labels = set.labels(1:count);
    present = uniqueLabels(labels);
    for c = 1:numel(present)
      hit = find(sameLabel(labels, classAt(present, c)));
      keep(hit(1:min(per, numel(hit)))) = true;
    end
    set.items = find(keep);
  end
  if isempty(set.items)
    bad(sprintf('''%s'' has no items', name));
  end
end

function labels = checkLabels(labels, name)
  if iscellstr(labels)
    labels = labels(:);
  elseif isnumeric(labels) && isreal(labels) && all(isfinite(labels(:)))
    labels = double(labels(:));
  else
    bad(sprintf('''%s''.labels must be finite numbers or a cell of texts', name));
  end
end

function classes = checkClasses(classes, labels, present)
  if iscellstr(labels)
    ok = iscellstr(classes);
  else
    ok = isnumeric(classes) && isreal(classes);
  end
  if ~ok
    bad('''classes'' must be of the same type as the training labels');
  end
  if isnumeric(classes)
    classes = double(classes(:)');
  else
    classes = classes(:)';
  end
  for c = 1:numel(classes)
    if ~any(sameLabel(present, classAt(classes, c)))
      bad(sprintf('class %s has no training items', labelText(classAt(classes, c))));
    end
  end
end

function v = whole(v, name)
% Manifest fields are refused as sketchbatch:badManifest, not as options.
  if ~isnumeric(v) || ~isscalar(v) || ~isfinite(v) || v ~= round(v) || v < 1
    bad(sprintf('%s must be a whole number >= 1', name));
  end
  v = double(v);
end

function data = readIdx(file)
  try
    data = sketchreadidx(file);
  catch err
    bad(err.message);
  end
end

function u = uniqueLabels(labels)
  u = unique(labels);
  u = u(:)';
end

function c = classAt(classes, k)
  if iscell(classes)
    c = classes{k};
  else
    c = classes(k);
  end
end

function hit = sameLabel(labels, c)
  if iscell(labels)
    hit = strcmp(labels, c);
  else
    hit = labels == c;
  end
end

function t = labelText(c)
  if ischar(c)
    t = ['''' c ''''];
  else
    t = num2str(c);
  end
end

function bad(msg)
  error('sketchbatch:badManifest', 'sketchbatch: manifest: %s', msg);
end
