function test_help_examples()
% TEST_HELP_EXAMPLES  Every Example in the toolbox's help runs as written.
%   The Example block of each function's help (toolbox/*.m, the modules'
%   help files toolbox/modules/*.m and the helpers toolbox/private/*.m) is
%   the lines after its "Example" line up to the next blank line or "See
%   also". Each block runs in an empty folder of its own (a tempname
%   folder, removed afterwards, with the working folder and the path put
%   back), so it must make or read its own data and write only there. A
%   private helper's example runs inside a function file that sits beside a
%   copy of the helpers, as a toolbox function would call it; one marked
%   "Example (from a toolbox function):" (or "(from SKETCHLEARN):", naming the
%   caller) may use its caller's variables, and
%   is skipped, saying so, when it stops on one that is undefined. Every
%   other error fails the test, naming the function and the error.
  here = fileparts(mfilename('fullpath'));
  toolbox = fullfile(fileparts(fileparts(here)), 'toolbox');
  % Examples not run, and why.
  skip = {'build_modules', 'compiles every module, as test_build_modules does'};
  files = [mfiles(toolbox), mfiles(fullfile(toolbox, 'modules')), ...
           mfiles(fullfile(toolbox, 'private'))];
  ran = {};
  skipped = {};
  failed = {};
  for k = 1:numel(files)
    [~, name] = fileparts(files{k});
    isPrivate = strcmp(fileparts(files{k}), fullfile(toolbox, 'private'));
    [code, header] = exampleOf(files{k});
    if isempty(code)
      continue;
    end
    s = find(strcmp(skip(:, 1), name));
    if ~isempty(s)
      skipped{end+1} = sprintf('%s (%s)', name, skip{s, 2}); %#ok<AGROW>
      continue;
    end
    if isPrivate
      err = runExample(name, code, fullfile(toolbox, 'private'));
    else
      err = runExample(name, code, '');
    end
    % "(from a toolbox function)", or the function named, e.g. "(from SKETCHLEARN)".
    fromCaller = isPrivate && ~isempty(regexp(header, '\(from [^)]+\)', 'once'));
    if isempty(err)
      ran{end+1} = name; %#ok<AGROW>
    elseif fromCaller && strcmp(err.identifier, 'Octave:undefined-function')
      skipped{end+1} = sprintf('%s (needs its caller''s variables: %s)', name, err.message); %#ok<AGROW>
    else
      failed{end+1} = sprintf('%s: %s', name, err.message); %#ok<AGROW>
    end
  end
  fprintf('test_help_examples: %d examples ran: %s\n', numel(ran), strjoin(ran, ', '));
  if ~isempty(skipped)
    fprintf('test_help_examples: skipped %s\n', strjoin(skipped, '; '));
  end
  assert(isempty(failed), 'help examples that raise an error:\n  %s', ...
         strjoin(failed, sprintf('\n  ')));
  % The block parser found the examples (not a silent pass on none).
  for name = {'sketchlearn', 'sketchdetect', 'strokelearn', 'sketchscore', 'sketchparseopts', ...
              'sketchfilterstack'}
    assert(any(strcmp(ran, name{1})), 'the Example of %s did not run', name{1});
  end
end

function names = mfiles(folder)
  found = dir(fullfile(folder, '*.m'));
  names = cellfun(@(n) fullfile(folder, n), sort({found.name}), 'UniformOutput', false);
  names = names(~strcmp(sort({found.name}), 'Contents.m'));
end

function [code, header] = exampleOf(file)
% The lines after the first "Example" header line (e.g. "Example:" or
% "Example (from a toolbox function):") up to a blank line or "See also".
  text = get_help_text(file);
  lines = regexp(text, '\n', 'split');   % keeps the blank lines
  start = find(~cellfun(@isempty, regexp(lines, '^\s*Examples?\s*(\([^)]*\))?\s*:\s*$', 'once')), 1);
  code = '';
  header = '';
  if isempty(start)
    return;
  end
  header = lines{start};
  block = {};
  for k = start+1:numel(lines)
    if isempty(strtrim(lines{k})) || ~isempty(regexp(lines{k}, '^\s*See also', 'once'))
      break;
    end
    block{end+1} = lines{k}; %#ok<AGROW>
  end
  code = strjoin(block, sprintf('\n'));
end

function err = runExample(name, code, privateDir)
% Runs CODE with an empty folder of its own as the working folder; returns
% the error it raised, or [] when it ran.
  root = tempname();
  work = fullfile(root, 'work');
  mkdir(work);
  back = pwd();
  saved = path();
  err = [];
  try
    if isempty(privateDir)
      cd(work);
      evalExample(code);
    else
      % A function file beside the helpers sees them, as the toolbox does.
      caller = fullfile(root, 'caller');
      mkdir(caller);
      copyfile(privateDir, fullfile(caller, 'private'));
      fn = ['example_' name];
      fid = fopen(fullfile(caller, [fn '.m']), 'w');
      fprintf(fid, 'function %s()\n%s\nend\n', fn, code);
      fclose(fid);
      addpath(caller);
      cd(work);
      evalc(fn);
    end
  catch err
  end
  cd(back);
  path(saved);
  rmdir(root, 's');
end

function evalExample(code__)
% Its own workspace: the example's variables meet nothing of the test's.
  evalc(code__);
end
