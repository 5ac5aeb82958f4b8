function test_toolbox_help()
% TEST_TOOLBOX_HELP  Package conventions of the toolbox: Contents.m lists every
% function, lookfor shows each H1 line as one line, helpers are private, and
% the shipped functions carry tests of their own for pkg test.
  here = fileparts(mfilename('fullpath'));
  toolbox = fullfile(fileparts(fileparts(here)), 'toolbox');
  files = dir(fullfile(toolbox, '*.m'));
  names = setdiff(cellfun(@(n) n(1:end-2), {files.name}, 'UniformOutput', false), {'Contents'});
  contents = fileread(fullfile(toolbox, 'Contents.m'));
  listed = regexp(contents, '(?m)^%\s+(\w+)\s+- ', 'tokens');
  listed = cellfun(@(t) t{1}, listed, 'UniformOutput', false);
  % Every function is listed; the toolbox's own functions also have an H1
  % line that lookfor shows as one line and tests of their own for pkg test
  % (the functions of the other topics are welcome to).
  own = {'build_modules', 'sketchbank', 'sketchcorr', 'sketchlearn', 'sketchmontage', ...
         'sketchreadidx', 'sketchrender', 'sketchresponses', 'sketchstroke', 'strokedemo'};
  hasTests = false(size(names));
  for k = 1:numel(names)
    name = names{k};
    assert(any(strcmp(listed, name)), 'toolbox/Contents.m does not list %s: add a line for it', name);
    text = fileread(fullfile(toolbox, [name '.m']));
    hasTests(k) = ~isempty(regexp(text, '(?m)^%!(test|error|assert)', 'once'));
    if ~any(strcmp(own, name))
      continue;
    end
    % The H1 line: NAME, two blanks, a one-line summary ending in a period;
    % lookfor shows the first sentence, which must end on that line.
    h1 = regexp(text, '(?m)^% ([A-Z_0-9]+)  ([^\n]+)$', 'tokens', 'once');
    assert(~isempty(h1) && strcmp(h1{1}, upper(name)) && h1{2}(end) == '.', ...
           '%s: the first help line is not "%% %s  Summary."', name, upper(name));
    sentence = strtrim(get_first_help_sentence(name, 1000));
    assert(isempty(strfind(sentence, sprintf('\n'))) && ~isempty(strfind(sentence, h1{2})), ...
           '%s: lookfor shows more than the H1 line: "%s" (start the next help line with a capital)', ...
           name, sentence);
    assert(hasTests(k), ['toolbox/%s.m has no %%!test or %%!error block; pkg test runs them on ' ...
           'an installed package'], name);
  end
  for k = 1:numel(listed)
    assert(exist(listed{k}, 'file') ~= 0, 'toolbox/Contents.m lists %s, which does not exist', listed{k});
  end
  % Contents.m lists the compiled modules too, and it names the same
  % functions as the package's INDEX (whose function lines are indented
  % under their category lines, below the title line).
  modules = dir(fullfile(toolbox, 'modules', '*.m'));
  for k = 1:numel(modules)
    assert(any(strcmp(listed, modules(k).name(1:end-2))), ...
           'toolbox/Contents.m does not list the module %s', modules(k).name(1:end-2));
  end
  index = regexp(fileread(fullfile(fileparts(toolbox), 'package', 'INDEX')), '\n', 'split');
  index = index(2:end);
  index = index(strncmp(index, ' ', 1) | strncmp(index, sprintf('\t'), 1));
  indexed = regexp(strjoin(index, ' '), '\S+', 'match');
  onlyContents = setdiff(listed, indexed);
  onlyIndex = setdiff(indexed, listed);
  assert(isempty(onlyContents) && isempty(onlyIndex), ...
         'toolbox/Contents.m and package/INDEX differ: only in Contents.m {%s}, only in INDEX {%s}', ...
         strjoin(onlyContents, ', '), strjoin(onlyIndex, ', '));
  % Helpers that users never call are private: out of sight here, in reach
  % of the toolbox.
  helpers = dir(fullfile(toolbox, 'private', '*.m'));
  assert(numel(helpers) >= 3, 'the private helpers are missing');
  for k = 1:numel(helpers)
    name = helpers(k).name(1:end-2);
    assert(exist(name, 'file') == 0, 'the private helper %s is on the path', name);
  end
  assert(~isempty(evalc('help(toolbox)')), 'help of the toolbox folder is empty');
  % The tests in the shipped functions pass here too.
  for k = find(hasTests)
    [passed, total] = test(names{k}, 'quiet');
    assert(passed == total && total > 0, '%s: %d of %d of its own tests passed', names{k}, passed, total);
  end
end
