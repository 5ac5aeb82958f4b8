function demoprepare(caller, dataDir, files, outDir)
% DEMOPREPARE  Check a demo's Fashion-MNIST files and create its output folder.
%   DEMOPREPARE(CALLER, DATADIR, FILES, OUTDIR) raises CALLER:noData when one
%   of FILES (names in DATADIR) is missing, saying which package provides
%   them, and creates OUTDIR when it does not exist (CALLER:badArgument when
%   it cannot be created). The demos share it so that they fail alike.
%
%   Example (from a toolbox function):
%     demoprepare('strokedemo', '/usr/share/datasets/fashion-mnist', ...
%                 {'t10k-labels-idx1-ubyte.gz'}, 'out/demo');
%
%   See also: strokedemo, sketchclassifydemo.
  for k = 1:numel(files)
    if exist(fullfile(dataDir, files{k}), 'file') ~= 2
      error([caller ':noData'], ...
            ['%s: Fashion-MNIST not found in %s; on Debian install the ' ...
             'package dataset-fashion-mnist'], caller, dataDir);
    end
  end
  if exist(outDir, 'dir') ~= 7
    [ok, msg] = mkdir(outDir);
    if ~ok
      error([caller ':badArgument'], '%s: cannot create %s: %s', caller, outDir, msg);
    end
  end
end
