function run_tests(mexDir, rootDir, names)
% RUN_TESTS  Run the Octave tests (tests/octave/test_*.m) against the built modules.
%   RUN_TESTS(MEXDIR, ROOTDIR) puts the modules in MEXDIR and the toolbox of
%   ROOTDIR on the path, runs every test function in turn and exits with
%   status 1 when any of them fails. A test function passes when it returns
%   without error.
%   RUN_TESTS(MEXDIR, ROOTDIR, NAMES) runs only the tests named in NAMES (a
%   name or a cell of names, without .m); ctest runs each file this way.
%
%   Example:
%     run_tests('build/mex', pwd, 'test_toolbox_learn')
  here = fileparts(mfilename('fullpath'));
  addpath(mexDir);
  addpath(fullfile(rootDir, 'toolbox'));
  addpath(here);
  if nargin < 3
    files = dir(fullfile(here, 'test_*.m'));
    names = cellfun(@(n) n(1:end-2), {files.name}, 'UniformOutput', false);
  elseif ischar(names)
    names = {names};
  end
  failed = {};
  for k = 1:numel(names)
    name = names{k};
    t0 = tic;
    try
      if exist(fullfile(here, [name '.m']), 'file') ~= 2
        error('run_tests:noTest', 'no test file %s.m in %s', name, here);
      end
      feval(name);
      fprintf('PASS  %-40s %6.2f s\n', name, toc(t0));
    catch err
      fprintf('FAIL  %-40s %s\n', name, err.message);
      for s = 1:numel(err.stack)
        fprintf('        at %s line %d\n', err.stack(s).name, err.stack(s).line);
      end
      failed{end+1} = name; %#ok<AGROW>
    end
  end
  fprintf('Octave tests: %d passed, %d failed\n', numel(names) - numel(failed), numel(failed));
  if ~isempty(failed)
    exit(1);
  end
end
