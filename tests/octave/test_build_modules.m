function test_build_modules()
% TEST_BUILD_MODULES  build_modules compiles working modules and fails loudly.
%   Builds the modules into a temporary folder and calls the fresh ones there
%   (a known placement, the class error, a two-element pursuit with its
%   progress lines); then checks that a checkout whose source does not
%   compile raises build_modules:compileFailed (mkoctfile only returns a
%   status) and that a toolbox without sources raises build_modules:noSources.
%   CXXFLAGS, TMPDIR, the working folder and the path are as before
%   afterwards, and a failed build leaves no temporary files.
  here = fileparts(mfilename('fullpath'));
  root = fileparts(fileparts(here));
  toolboxDir = fullfile(root, 'toolbox');
  if isempty(which('build_modules'))
    addpath(toolboxDir);
  end
  before = {which('patchplace'), which('strokelearn'), which('sketchscore')};
  oldEnv = {getenv('CXXFLAGS'), getenv('TMPDIR')};
  startDir = pwd;
  work = tempname();
  mkdir(work);
  cleanup = onCleanup(@() tidy(work, startDir, oldEnv)); %#ok<NASGU>
  sentinel = '-DBUILD_MODULES_SENTINEL';
  setenv('CXXFLAGS', sentinel);
  tempDir = fullfile(work, 'tmp');
  mkdir(tempDir);
  setenv('TMPDIR', tempDir);

  outDir = fullfile(work, 'mex');
  built = build_modules(outDir);
  assert(strcmp(getenv('CXXFLAGS'), sentinel), 'CXXFLAGS not restored: "%s"', getenv('CXXFLAGS'));
  assert(strcmp(getenv('TMPDIR'), tempDir), 'TMPDIR not restored: "%s"', getenv('TMPDIR'));
  assert(strcmp(pwd, startDir), 'working folder changed to %s', pwd);
  names = {'strokelearn', 'patchplace', 'sketchscore', 'sketchmtimes', 'sketchfilter', 'sketchsoftmax'};
  assert(numel(built) == numel(names), 'build_modules returned %d modules', numel(built));
  for k = 1:numel(names)
    assert(strcmp(built{k}, fullfile(outDir, [names{k} '.' mexext])), 'built{%d} is %s', k, built{k});
    assert(exist(built{k}, 'file') == 3, '%s is not a module', built{k});
    assert(exist(fullfile(outDir, [names{k} '.m']), 'file') == 2, 'no help file beside %s', names{k});
  end

  addpath(outDir);
  try
    assert(strcmp(which('patchplace'), built{2}), 'patchplace resolves to %s', which('patchplace'));
    assert(strcmp(which('strokelearn'), built{1}), 'strokelearn resolves to %s', which('strokelearn'));
    % A 4-by-4 patch centred at (3, 3) covers rows and columns 2..5.
    patch = single(reshape(1:16, 4, 4));
    got = patchplace(patch, 6, 6, 3, 3);
    want = zeros(6, 'single');
    want(2:5, 2:5) = patch;
    assert(isequal(got, want), 'fresh patchplace: wrong placement');
    try
      patchplace(magic(3), 5, 5, 1, 1);
      error('test_build_modules:noError', 'fresh patchplace accepted a double patch');
    catch err
      assert(~isempty(strfind(err.message, 'warning !! single precision required.')), err.message);
    end
    checkPursuit();
    % The fresh scorer checks its arguments.
    try
      sketchscore();
      error('test_build_modules:noError', 'fresh sketchscore accepted no arguments');
    catch err
      assert(strncmp(err.identifier, 'sketchscore:', 12), 'fresh sketchscore raised %s', err.identifier);
    end
    % The fresh product sums in its fixed order: 1 + 2^-53 + 2^-53 is 1.
    assert(isequal(sketchmtimes([1 2^-53 2^-53], [1; 1; 1]), 1), 'fresh sketchmtimes: wrong sum');
    % The fresh filter: a kernel on a point gives the kernel turned by 180 degrees.
    point = zeros(5);
    point(3, 3) = 1;
    c = sketchfilter(point, {magic(3)}, {eye(3)});
    assert(isequal(c(2:4, 2:4), rot90(magic(3), 2)), 'fresh sketchfilter: wrong map');
    % The fresh fit: no iterations leave the weights where they start.
    [offset, ~, weights, bias] = sketchsoftmax([1 2; 3 4], [1 2], 2, 0.1, 0, [1 2 3 4 5 6]);
    assert(isequal(offset, [2 3]) && isequal(weights, [1 3; 2 4]) && isequal(bias, [5 6]), ...
           'fresh sketchsoftmax: wrong fit');
  catch err
    rmpath(outDir);
    rethrow(err);
  end
  rmpath(outDir);
  clear('patchplace', 'strokelearn', 'sketchscore', 'sketchmtimes', 'sketchfilter', 'sketchsoftmax');
  assert(isequal({which('patchplace'), which('strokelearn'), which('sketchscore')}, before), ...
         'the modules on the path changed after the test');

  % A checkout whose strokelearn does not compile, and a toolbox alone.
  broken = fullfile(work, 'broken');
  mkdir(fullfile(broken, 'toolbox'));
  copyfile(fullfile(toolboxDir, 'build_modules.m'), fullfile(broken, 'toolbox'));
  writeFile(fullfile(broken, 'host', 'mexhost.h'), '#include "mex.h"');
  writeFile(fullfile(broken, 'patchplace', 'patchplace.cpp'), '#include "mexhost.h"');
  writeFile(fullfile(broken, 'sketchscore', 'entry.cpp'), '#include "mexhost.h"');
  writeFile(fullfile(broken, 'sketchmtimes', 'sketchmtimes.cpp'), '#include "mexhost.h"');
  writeFile(fullfile(broken, 'sketchfilter', 'sketchfilter.cpp'), '#include "mexhost.h"');
  writeFile(fullfile(broken, 'sketchsoftmax', 'sketchsoftmax.cpp'), '#include "mexhost.h"');
  writeFile(fullfile(broken, 'strokelearn', 'entry.cpp'), ...
            '#error deliberately broken source: test_build_modules expects this build to fail');
  expectError(fullfile(broken, 'toolbox'), fullfile(work, 'brokenOut'), ...
              'build_modules:compileFailed', 'building strokelearn failed');
  assert(strcmp(getenv('CXXFLAGS'), sentinel), 'CXXFLAGS not restored after a failed build');
  assert(strcmp(getenv('TMPDIR'), tempDir), 'TMPDIR not restored after a failed build');
  litter = dir(fullfile(tempDir, '*'));
  litter = setdiff({litter.name}, {'.', '..'});
  assert(isempty(litter), 'the builds left {%s} in TMPDIR', strjoin(litter, ', '));
  assert(strcmp(pwd, startDir), 'working folder changed to %s after a failed build', pwd);
  lonely = fullfile(work, 'lonely');
  mkdir(lonely);
  copyfile(fullfile(toolboxDir, 'build_modules.m'), lonely);
  expectError(lonely, fullfile(work, 'lonelyOut'), 'build_modules:noSources', work);
  assert(exist(fullfile(work, 'lonelyOut'), 'dir') == 0, 'a failed call created its output folder');
end

function checkPursuit()
% One 3-by-3 image, one filter of half size 0: the responses 2 at (2,2) and
% 1 at (1,1) are selected in turn, then nothing is above the threshold.
  z = @() zeros(3);
  cosMap = {z()};
  cosMap{1}(2, 2) = 2;
  cosMap{1}(1, 1) = 1;
  energyMap = {cosMap{1} .^ 2};
  recon = {z()};
  outF = zeros(1, 5);
  outX = zeros(1, 5);
  outY = zeros(1, 5);
  outN = zeros(1);
  printed = evalc(['strokelearn(1, 1, 1, 0, cosMap, {z()}, energyMap, {1}, {0}, {0}, {0}, ' ...
                   '0, 3, 3, {1}, {0}, {5}, z(), {z(), z(), z()}, recon, ' ...
                   '{z(), z(), z()}, {z()}, 0, 0, 5, 0, 0, 0.5, outF, outX, outY, outN);']);
  lines = sprintf(['No. 1:  (filter = 1   x = 2   y = 2) --> average response = 4.000000\n' ...
                   'No. 2:  (filter = 1   x = 1   y = 1) --> average response = 1.000000\n']);
  assert(strcmp(printed, lines), 'fresh strokelearn printed "%s"', printed);
  assert(outN == 2 && isequal(outF, [1 1 0 0 0]) && isequal(outX, [2 1 0 0 0]) ...
         && isequal(outY, [2 1 0 0 0]), 'fresh strokelearn: wrong elements');
  assert(isequal(recon{1}, [1 0 0; 0 2 0; 0 0 0]), 'fresh strokelearn: wrong reconstruction');
  assert(isequal(cosMap{1}, z()) && isequal(energyMap{1}, z()), ...
         'fresh strokelearn: responses not explained away');
end

function expectError(toolbox, outDir, id, mention)
% Calls the copy of build_modules in TOOLBOX; expects error ID, with a
% message that mentions MENTION.
  addpath(toolbox);
  raised = '';
  message = '';
  try
    assert(strcmp(which('build_modules'), fullfile(toolbox, 'build_modules.m')), ...
           'the copy of build_modules is not first on the path');
    evalc('build_modules(outDir);');
  catch err
    raised = err.identifier;
    message = err.message;
  end
  rmpath(toolbox);
  assert(strcmp(raised, id), 'expected %s, got "%s": %s', id, raised, message);
  assert(~isempty(strfind(message, mention)), 'message does not mention %s: %s', mention, message);
end

function writeFile(name, text)
  folder = fileparts(name);
  if exist(folder, 'dir') ~= 7
    mkdir(folder);
  end
  fid = fopen(name, 'w');
  fprintf(fid, '%s\n', text);
  fclose(fid);
end

function tidy(work, startDir, oldEnv)
  cd(startDir);
  names = {'CXXFLAGS', 'TMPDIR'};
  for k = 1:2
    if isempty(oldEnv{k})
      unsetenv(names{k});
    else
      setenv(names{k}, oldEnv{k});
    end
  end
  if exist(work, 'dir') == 7
    rmdir(work, 's');
  end
end
