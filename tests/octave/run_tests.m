function run_tests(mexDir, rootDir)
% RUN_TESTS  Run every tests/octave/test_*.m against the built modules.
%   run_tests(MEXDIR, ROOTDIR) puts the modules in MEXDIR and the toolbox of
%   ROOTDIR on the path, runs each test function in turn and exits with status 1
%   when any of them fails. A test function passes when it returns without error.
  here = fileparts(mfilename('fullpath'));
  addpath(mexDir);
  addpath(fullfile(rootDir, 'toolbox'));
  addpath(here);
  files = dir(fullfile(here, 'test_*.m'));
  failed = {};
  for k = 1:numel(files)
    name = files(k).name(1:end-2);
    t0 = tic;
    try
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
  fprintf('Octave tests: %d passed, %d failed\n', numel(files) - numel(failed), numel(failed));
  if ~isempty(failed)
    exit(1);
  end
end
