function test_package(stage, work, root)
% TEST_PACKAGE  The Octave package: contents, install, load, help, calls, uninstall.
%   TEST_PACKAGE() builds the tarball with package/make_package.sh into a
%   temporary folder, checks its file list and INDEX, and then installs it
%   in a second Octave process, with the package prefix and both package
%   lists in that folder: pkg keeps its settings in persistent variables and
%   list files, so this session's pkg state and path stay as they are, and
%   nothing outside the temporary folder is written.
%   TEST_PACKAGE('installed', WORK, ROOT) is that second process's part:
%   pkg install, pkg load, where the files landed, help, calls of both
%   modules, pkg uninstall. It exits Octave with status 0 when all passed.
  if nargin == 0
    checkTarball();
  else
    try
      checkInstalled(work, root);
      fprintf('test_package: installed package passed\n');
      exit(0);
    catch err
      fprintf('test_package: %s\n', err.message);
      exit(1);
    end
  end
end

function checkTarball()
  here = fileparts(mfilename('fullpath'));
  root = fileparts(fileparts(here));
  work = tempname();
  mkdir(work);
  cleanup = onCleanup(@() rmdir(work, 's')); %#ok<NASGU>

  [status, out] = system(sprintf('bash "%s" "%s" 2>&1', ...
                                 fullfile(root, 'package', 'make_package.sh'), work));
  assert(status == 0, 'make_package.sh failed:\n%s', out);
  tarball = fullfile(work, 'strokebox-0.1.0.tar.gz');
  assert(strcmp(strtrim(out), tarball), 'make_package.sh printed "%s"', strtrim(out));

  % Exactly these files, under one top folder.
  top = 'strokebox-0.1.0/';
  want = {'DESCRIPTION', 'INDEX', 'COPYING', 'post_install.m', 'src/Makefile', ...
          'src/host/mexhost.h', 'src/patchplace/patchplace.cpp'};
  want = [want, prefixed('src/', namesIn(fullfile(root, 'toolbox', 'modules'), '*.m'))];
  for module = {'sketchscore', 'sketchmtimes', 'sketchfilter', 'sketchsoftmax'}
    m = module{1};
    if exist(fullfile(root, m), 'dir') == 7
      want = [want, prefixed(['src/' m '/'], namesIn(fullfile(root, m), '*.cpp')), ...
              prefixed(['src/' m '/'], namesIn(fullfile(root, m), '*.h'))];
    end
  end
  want = [want, prefixed('src/strokelearn/', namesIn(fullfile(root, 'strokelearn'), '*.cpp')), ...
          prefixed('src/strokelearn/', namesIn(fullfile(root, 'strokelearn'), '*.h')), ...
          prefixed('src/core/', namesIn(fullfile(root, 'core'), '*.cpp')), ...
          prefixed('src/core/', namesIn(fullfile(root, 'core'), '*.h')), ...
          prefixed('src/glue/', namesIn(fullfile(root, 'glue'), '*.h'))];
  toolboxNames = namesIn(fullfile(root, 'toolbox'), '*.m');
  want = [want, prefixed('inst/', toolboxNames), {'inst/strokebox.m'}];
  if exist(fullfile(root, 'toolbox', 'private'), 'dir') == 7
    want = [want, prefixed('inst/private/', namesIn(fullfile(root, 'toolbox', 'private'), '*'))];
  end
  [status, listing] = system(sprintf('tar tzf "%s"', tarball));
  assert(status == 0, 'tar cannot list %s', tarball);
  entries = strsplit(strtrim(listing), sprintf('\n'));
  files = entries(cellfun(@(e) e(end) ~= '/', entries));
  assert(all(strncmp(entries, top, numel(top))), 'entries outside %s', top);
  files = cellfun(@(e) e(numel(top)+1:end), files, 'UniformOutput', false);
  extra = setdiff(files, want);
  lacking = setdiff(want, files);
  assert(isempty(extra) && isempty(lacking), 'tarball: extra {%s}, missing {%s}', ...
         strjoin(extra, ', '), strjoin(lacking, ', '));

  % INDEX names every module and toolbox function.
  [status, index] = system(sprintf('tar xzOf "%s" %sINDEX', tarball, top));
  assert(status == 0, 'cannot read INDEX');
  lines = strsplit(index, sprintf('\n'));
  listing = lines(2:end);
  listing = listing(strncmp(listing, ' ', 1) | strncmp(listing, sprintf('\t'), 1));
  indexed = regexp(strjoin(listing, ' '), '\S+', 'match');
  modules = cellfun(@(n) n(1:end-2), namesIn(fullfile(root, 'toolbox', 'modules'), '*.m'), ...
                    'UniformOutput', false);
  functions = [modules, setdiff(cellfun(@(n) n(1:end-2), toolboxNames, ...
                                                      'UniformOutput', false), {'Contents'})];
  notIndexed = setdiff(functions, indexed);
  assert(isempty(notIndexed), 'INDEX does not list {%s}', strjoin(notIndexed, ', '));

  octave = fullfile(OCTAVE_HOME(), 'bin', 'octave-cli');
  % The install's scratch files stay in WORK too.
  tempDir = fullfile(work, 'tmp');
  mkdir(tempDir);
  cmd = sprintf(['TMPDIR="%s" OMP_NUM_THREADS=2 "%s" --no-gui --quiet --no-window-system ' ...
                 '--eval "addpath(''%s''); test_package(''installed'', ''%s'', ''%s'')" 2>&1'], ...
                tempDir, octave, here, work, root);
  [status, out] = system(cmd);
  assert(status == 0 && ~isempty(strfind(out, 'test_package: installed package passed')), ...
         'the installed package failed:\n%s', out);
  % pkg test ran the tests in the shipped functions, and all of them passed.
  assert(~isempty(regexp(out, 'PASS\s+[1-9]\d*\s+FAIL\s+0\s', 'once')), ...
         'pkg test strokebox did not pass:\n%s', out);
end

function checkInstalled(work, root)
  prefix = fullfile(work, 'packages');
  pkg('prefix', prefix, prefix);
  pkg('local_list', fullfile(work, 'local_list'));
  pkg('global_list', fullfile(work, 'global_list'));
  pkg('install', '-local', fullfile(work, 'strokebox-0.1.0.tar.gz'));
  pkg('load', 'strokebox');
  pkgDir = fullfile(prefix, 'strokebox-0.1.0');

  % The modules resolve to their .mex, and help finds the file beside each.
  modules = cellfun(@(n) n(1:end-2), namesIn(fullfile(root, 'toolbox', 'modules'), '*.m'), ...
                    'UniformOutput', false);
  for name = modules
    where = which(name{1});
    [folder, ~, ext] = fileparts(where);
    assert(strncmp(where, pkgDir, numel(pkgDir)) && strcmp(ext, '.mex'), ...
           '%s resolves to %s', name{1}, where);
    assert(exist(fullfile(folder, [name{1} '.m']), 'file') == 2, 'no help file beside %s', where);
    assert(exist(fullfile(pkgDir, [name{1} '.m']), 'file') == 0, ...
           'a help-only %s.m is left in %s', name{1}, pkgDir);
  end
  text = help('strokelearn');
  assert(~isempty(strfind(text, 'STROKELEARN  Learn a shared sketch template')) && ...
         ~isempty(strfind(text, 'outCount')), 'help strokelearn shows: %s', text);
  text = help('patchplace');
  assert(~isempty(strfind(text, 'PATCHPLACE  Paste a single-precision patch')), ...
         'help patchplace shows: %s', text);

  % Every toolbox function is installed and on the path; help of the
  % package folder lists them (Contents.m).
  toolboxNames = setdiff(namesIn(fullfile(root, 'toolbox'), '*.m'), {'Contents.m'});
  listing = evalc('help(pkgDir)');
  for k = 1:numel(toolboxNames)
    name = toolboxNames{k}(1:end-2);
    assert(~isempty(strfind(listing, name)), 'help of the package folder does not list %s', name);
    assert(strcmp(which(name), fullfile(pkgDir, toolboxNames{k})), '%s resolves to "%s"', ...
           name, which(name));
  end
  % help strokebox, by the package's name, shows that overview too, and
  % so does a call of strokebox.
  assert(strcmp(which('strokebox'), fullfile(pkgDir, 'strokebox.m')), ...
         'strokebox resolves to "%s"', which('strokebox'));
  overview = get_help_text(fullfile(pkgDir, 'Contents.m'));
  assert(~isempty(strfind(overview, 'sketchlearn')), 'the installed Contents.m shows: %s', overview);
  shown = evalc('help strokebox');
  assert(~isempty(strfind(shown, overview)), 'help strokebox shows: %s', shown);
  shown = evalc('strokebox');
  assert(~isempty(strfind(shown, overview)), 'strokebox prints: %s', shown);

  % The installed modules work.
  g = patchplace(single(reshape(1:9, 3, 3)), 5, 5, 1, 1);
  assert(isequal(g(1:2, 1:2), single([5 8; 6 9])) && nnz(g) == 4, 'installed patchplace: wrong placement');
  try
    strokelearn();
    error('test_package:noError', 'installed strokelearn raised no error');
  catch err
    assert(strcmp(err.identifier, 'strokelearn:badArgumentCount'), ...
           'installed strokelearn: %s', err.message);
  end

  % The tests in the shipped functions (the outer process reads the summary);
  % pkg test leaves its log in the working folder.
  here = pwd;
  cd(work);
  pkg('test', 'strokebox');
  cd(here);

  pkg('unload', 'strokebox');
  pkg('uninstall', '-local', 'strokebox');
  assert(exist(pkgDir, 'dir') == 0, 'pkg uninstall left %s', pkgDir);
  assert(isempty(pkg('list')), 'strokebox still listed after pkg uninstall');
end

function names = namesIn(folder, pattern)
  found = dir(fullfile(folder, pattern));
  found = found(~[found.isdir]);
  names = sort({found.name});
end

function out = prefixed(prefix, names)
  out = cellfun(@(n) [prefix n], names, 'UniformOutput', false);
end
