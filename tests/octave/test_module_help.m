function test_module_help()
% TEST_MODULE_HELP  The help-only .m files beside the built modules.
%   Checks that `help` shows each module's own text (all of its arguments),
%   that the copy beside the module is the one in toolbox/modules, and that a
%   call still reaches the compiled module and not the comment-only .m file.
  here = fileparts(mfilename('fullpath'));
  root = fileparts(fileparts(here));
  if isempty(which('patchplace')) || isempty(which('strokelearn'))
    mexDir = fullfile(root, 'build', 'mex');
    addpath(mexDir);
    restorePath = onCleanup(@() rmpath(mexDir)); %#ok<NASGU>
  end

  strokeArgs = {'nImage', 'nFilter', 'nOrient', 'nIso', 'cosMap', 'sinMap', ...
    'energyMap', 'corrCC', 'corrCS', 'corrSC', 'corrSS', 'halfSize', 'sx', 'sy', ...
    'cosKernel', 'sinKernel', 'sketchKernel', 'commonSketch', 'scaleSketch', ...
    'imageRecon', 'imageScaleSketch', 'imageSketch', 'locShift', 'orientShift', ...
    'maxElements', 'unused1', 'unused2', 'threshold', 'outFilter', 'outX', 'outY', ...
    'outCount'};
  % {module, H1 text, words the help must hold}
  modules = {
    'strokelearn', 'STROKELEARN  Learn a shared sketch template', ...
      [strokeArgs, {'IN PLACE', 'floor(v + 0.5)', ...
       'No. 1:  (filter = 3   x = 12   y = 9) --> average response = 4.250000', ...
       'strokelearn:sharedStorage', 'strokelearn:noOutputs', 'X(:,:)', 'C(1:2)', ...
       '1:3', '0*eye(16)', 'sketchlearn', 'See also:'}]
    'patchplace', 'PATCHPLACE  Paste a single-precision patch', ...
      {'PATCH', 'H, W', 'CX, CY', 'truncated toward zero', 'ceil(M/2)', ...
       'warning !! single precision required.', 'patchplace:notSingle', ...
       'single(patch)', 'See also:'}
    'sketchmtimes', 'SKETCHMTIMES  Matrix product summed in one fixed order', ...
      {'A, B', 'M-by-K', 'K-by-N', 'no fused multiply-add', 'sketchmtimes:badArgument', ...
       'sketchmtimes:badArgumentCount', 'See also:'}
    'sketchfilter', 'SKETCHFILTER  Cosine, sine and energy maps of images under a filter bank', ...
      {'STACK', 'COSKERNELS', 'SINKERNELS', 'NORMALIZE', 'TOTAL', 'sx-by-sy-by-n-by-nFilter', ...
       'rot90(K, 2)', 'dy outer', 'no fused multiply-add', 'OMP_NUM_THREADS', 'STROKEBOX_SIMD', ...
       'sketchfilter:badArgument', 'sketchfilter:badArgumentCount', 'sketchfilter:outOfMemory', ...
       'See also:'}
  };
  for k = 1:size(modules, 1)
    [name, h1, words] = modules{k, :};
    where = which(name);
    [folder, ~, ext] = fileparts(where);
    assert(strcmp(ext, ['.' mexext]), '%s resolves to %s, not to the module', name, where);
    helpFile = fullfile(folder, [name '.m']);
    assert(exist(helpFile, 'file') == 2, 'no help file beside %s', where);
    assert(strcmp(fileread(helpFile), fileread(fullfile(root, 'toolbox', 'modules', [name '.m']))), ...
           '%s differs from toolbox/modules/%s.m: re-run the build', helpFile, name);
    text = help(name);
    lines = strsplit(strtrim(text), sprintf('\n'));
    assert(strncmp(strtrim(lines{1}), h1, numel(h1)), '%s: H1 line is "%s"', name, lines{1});
    for w = 1:numel(words)
      assert(~isempty(strfind(text, words{w})), '%s: help does not mention "%s"', name, words{w});
    end
  end

  % A call reaches the module: the comment-only file would return nothing.
  got = patchplace(single([1 2; 3 4]), 2, 3, 1, 2);
  assert(isequal(got, single([0 1 2; 0 3 4])), 'patchplace call did not reach the module');
  try
    strokelearn();
    error('test_module_help:noError', 'strokelearn with no arguments raised no error');
  catch err
    assert(strcmp(err.identifier, 'strokelearn:badArgumentCount'), ...
           'strokelearn call did not reach the module: %s', err.message);
  end
end
