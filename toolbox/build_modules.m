function built = build_modules(outDir)
% BUILD_MODULES  Compile the strokelearn, patchplace, sketchscore, sketchmtimes, sketchfilter and sketchsoftmax modules with mex.
%   BUILD_MODULES() compiles the six modules, in MATLAB or in GNU Octave, into
%   the folder build/mex of the source checkout (the folder above this
%   toolbox folder), creating it when it is missing, and copies the modules'
%   help files (toolbox/modules/*.m) beside them, so that `help strokelearn`
%   works there. Put that folder on the path to use the modules.
%   BUILD_MODULES(OUTDIR) builds into OUTDIR instead.
%   BUILT = BUILD_MODULES(...) returns the paths of the six modules, in a
%   1-by-6 cell array {strokelearn, patchplace, sketchscore, sketchmtimes,
%   sketchfilter, sketchsoftmax}, instead of printing a summary line.
%
%   Sources, relative to the checkout: strokelearn/*.cpp and sketchscore/*.cpp
%   (every file of each folder), each with the shared core core/*.cpp,
%   patchplace/patchplace.cpp, sketchmtimes/sketchmtimes.cpp with
%   core/mtimes.cpp, threads.cpp and workers.cpp, sketchfilter/sketchfilter.cpp
%   with core/*.cpp, sketchsoftmax/sketchsoftmax.cpp with core/softmax.cpp,
%   mtimes.cpp, memory.cpp, threads.cpp and workers.cpp, and the include
%   folders host/ and the checkout itself (for core/*.h and the modules'
%   shared glue, glue/glue.h).
%
%   Flags: -O2 -ffp-contract=off -fno-fast-math (MSVC: /O2 /fp:precise).
%   Results are meant to be identical bit for bit on every build, so the
%   compiler must neither fuse multiplies and adds nor use fast math.
%   - MATLAB: mex -largeArrayDims with CXXFLAGS='$CXXFLAGS -std=c++17
%     -ffp-contract=off -fno-fast-math' and CXXOPTIMFLAGS='-O2'; a failed
%     build raises an error from mex, reported as below.
%   - Octave: mex is mkoctfile --mex, which takes its flags from the
%     environment variable CXXFLAGS; it is set for the build (and TMPDIR,
%     for mkoctfile's temporary files) and both are restored afterwards.
%     The status that mex returns is checked.
%
%   Errors:
%     build_modules:badArgument    OUTDIR is not a character vector
%     build_modules:noSources      the module sources are not beside the
%                                  toolbox (for example in an installed
%                                  package, which ships compiled modules)
%     build_modules:cannotCreate   OUTDIR cannot be created
%     build_modules:compileFailed  a module did not compile or link; the
%                                  compiler's messages are printed above
%
%   Example:
%     built = build_modules('mex');         % into the folder mex here
%     addpath(fullfile(pwd, 'mex'));
%     c = patchplace(single(magic(3)), 5, 5, 3, 3);
%     % build_modules() alone builds into <checkout>/build/mex
%
%   See also: strokelearn, patchplace, mex.
  toolboxDir = fileparts(mfilename('fullpath'));
  root = fileparts(toolboxDir);
  if nargin < 1 || isempty(outDir)
    outDir = fullfile(root, 'build', 'mex');
  end
  if isa(outDir, 'string') && numel(outDir) == 1
    outDir = char(outDir);
  end
  if ~ischar(outDir) || size(outDir, 1) ~= 1
    error('build_modules:badArgument', 'OUTDIR must be a folder name (a character vector)');
  end
  outDir = absoluteFolder(outDir);

  hostDir = fullfile(root, 'host');
  ppSource = fullfile('patchplace', 'patchplace.cpp');
  slFiles = dir(fullfile(root, 'strokelearn', '*.cpp'));
  scFiles = dir(fullfile(root, 'sketchscore', '*.cpp'));
  coreFiles = dir(fullfile(root, 'core', '*.cpp'));
  if exist(fullfile(hostDir, 'mexhost.h'), 'file') ~= 2 ...
      || exist(fullfile(root, ppSource), 'file') ~= 2 || isempty(slFiles) || isempty(scFiles) ...
      || exist(fullfile(root, 'sketchmtimes', 'sketchmtimes.cpp'), 'file') ~= 2 ...
      || exist(fullfile(root, 'sketchfilter', 'sketchfilter.cpp'), 'file') ~= 2 ...
      || exist(fullfile(root, 'sketchsoftmax', 'sketchsoftmax.cpp'), 'file') ~= 2
    error('build_modules:noSources', ...
          ['the module sources are not under %s (host/mexhost.h, patchplace/patchplace.cpp ' ...
           'strokelearn/*.cpp, sketchscore/*.cpp, sketchmtimes/sketchmtimes.cpp, sketchfilter/sketchfilter.cpp ' ...
           'and sketchsoftmax/sketchsoftmax.cpp): run build_modules from the toolbox folder of a source ' ...
           'checkout'], root);
  end
  % Sources relative to the checkout, {name, sources} per module.
  coreSources = relativeNames('core', coreFiles);
  modules = {'strokelearn', [relativeNames('strokelearn', slFiles), coreSources]; ...
             'patchplace', {ppSource}; ...
             'sketchscore', [relativeNames('sketchscore', scFiles), coreSources]; ...
             'sketchmtimes', [{fullfile('sketchmtimes', 'sketchmtimes.cpp')}, ...
                              fullfile('core', {'mtimes.cpp', 'threads.cpp', 'workers.cpp'})]; ...
             'sketchfilter', [{fullfile('sketchfilter', 'sketchfilter.cpp')}, coreSources]; ...
             'sketchsoftmax', [{fullfile('sketchsoftmax', 'sketchsoftmax.cpp')}, ...
                               fullfile('core', {'softmax.cpp', 'mtimes.cpp', 'memory.cpp', ...
                                                 'threads.cpp', 'workers.cpp'})]};

  if exist(outDir, 'dir') ~= 7
    [ok, msg] = mkdir(outDir);
    if ~ok
      error('build_modules:cannotCreate', 'cannot create the folder %s: %s', outDir, msg);
    end
    outDir = absoluteFolder(outDir);
  end

  % build_modules works as a lone file (copied elsewhere, before the toolbox
  % is set up), so it uses no helper of toolbox/private: isoctave and
  % sketchsetenv have their own small copies here.
  inOctave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
  if inOctave
    % mkoctfile reads its compiler flags from the environment.
    oldFlags = getenv('CXXFLAGS');
    restoreFlags = onCleanup(@() restoreVariable('CXXFLAGS', oldFlags)); %#ok<NASGU>
    setenv('CXXFLAGS', '-O2 -ffp-contract=off -fno-fast-math');
    % mkoctfile passes names to the compiler unquoted, so it is given names
    % without blanks: sources relative to the checkout, and a scratch output
    % that is moved into place afterwards.
    here = pwd;
    goBack = onCleanup(@() cd(here)); %#ok<NASGU>
    cd(root);
    scratch = tempname();
    mkdir(scratch);
    dropScratch = onCleanup(@() removeFolder(scratch)); %#ok<NASGU>
    % mkoctfile leaves its temporary objects behind when a compile fails:
    % they go into the scratch folder too.
    oldTemp = getenv('TMPDIR');
    restoreTemp = onCleanup(@() restoreVariable('TMPDIR', oldTemp)); %#ok<NASGU>
    setenv('TMPDIR', scratch);
  else
    flagArgs = matlabFlags();
  end

  built = cell(1, size(modules, 1));
  for k = 1:size(modules, 1)
    name = modules{k, 1};
    target = fullfile(outDir, [name '.' mexext]);
    % A loaded module cannot be replaced safely on every platform.
    clear(name);
    if inOctave
      scratchTarget = fullfile(scratch, [name '.' mexext]);
      args = [{'-Ihost', '-I.', '-o', scratchTarget}, modules{k, 2}];
      try
        status = mex(args{:});
        cause = '';
      catch err
        status = -1;
        cause = [': ' err.message];
      end
      if ~isequal(status, 0) || exist(scratchTarget, 'file') == 0
        error('build_modules:compileFailed', ...
              'building %s failed (mkoctfile --mex status %d)%s; see the compiler output above', ...
              name, status, cause);
      end
      [ok, msg] = movefile(scratchTarget, target, 'f');
      if ~ok
        error('build_modules:compileFailed', 'cannot move %s to %s: %s', name, target, msg);
      end
    else
      sources = cell(1, numel(modules{k, 2}));
      for s = 1:numel(sources)
        sources{s} = fullfile(root, modules{k, 2}{s});
      end
      args = [{'-O', '-largeArrayDims', ['-I' hostDir], ['-I' root], '-outdir', outDir, ...
               '-output', name}, ...
              flagArgs, sources];
      try
        mex(args{:});
      catch err
        error('build_modules:compileFailed', 'building %s failed: %s', name, err.message);
      end
    end
    if exist(target, 'file') == 0
      error('build_modules:compileFailed', 'building %s left no module at %s', name, target);
    end
    built{k} = target;
  end

  % The help-only files go beside the modules; a module takes precedence over
  % a .m file of the same name in the same folder.
  helpDir = fullfile(toolboxDir, 'modules');
  if ~strcmp(absoluteFolder(helpDir), outDir)
    for k = 1:size(modules, 1)
      helpFile = fullfile(helpDir, [modules{k, 1} '.m']);
      if exist(helpFile, 'file') == 2
        copyfile(helpFile, outDir, 'f');
      end
    end
  end

  if nargout == 0
    fprintf('build_modules: built %s in %s\n', strjoin(modules(:, 1)', ', '), outDir);
    clear built;
  end
end

function names = relativeNames(folder, files)
% The files of a dir() listing as names relative to the checkout, sorted.
  names = sort({files.name});
  for k = 1:numel(names)
    names{k} = fullfile(folder, names{k});
  end
end

function flagArgs = matlabFlags()
% Compiler flags for MATLAB's mex: GCC and Clang take the same options; MSVC
% has its own.
  useMsvc = false;
  if ispc
    cfg = mex.getCompilerConfigurations('C++', 'Selected');
    useMsvc = ~isempty(cfg) && strncmpi(cfg(1).ShortName, 'MSVC', 4);
  end
  if useMsvc
    flagArgs = {'COMPFLAGS=$COMPFLAGS /std:c++17 /fp:precise', 'OPTIMFLAGS=/O2'};
  else
    flagArgs = {'CXXFLAGS=$CXXFLAGS -std=c++17 -ffp-contract=off -fno-fast-math', ...
                'CXXOPTIMFLAGS=-O2'};
  end
end

function removeFolder(folder)
% Removes a scratch folder, if it is still there.
  if exist(folder, 'dir') == 7
    rmdir(folder, 's');
  end
end

function restoreVariable(name, value)
% Puts an environment variable back as it was; empty means it was not set.
  if isempty(value)
    unsetenv(name);
  else
    setenv(name, value);
  end
end

function folder = absoluteFolder(folder)
% The folder as an absolute name without a trailing separator, so that two
% names of one folder compare equal and the result does not depend on pwd.
  if ~(strncmp(folder, '/', 1) || strncmp(folder, '\', 1) || ...
       (numel(folder) >= 2 && folder(2) == ':'))
    folder = fullfile(pwd, folder);
  end
  if exist(folder, 'dir') == 7
    here = pwd;
    back = onCleanup(@() cd(here)); %#ok<NASGU>
    cd(folder);
    folder = pwd;
  end
  while numel(folder) > 1 && (folder(end) == '/' || folder(end) == '\')
    folder(end) = [];
  end
end

%!error <folder name> build_modules (3)
