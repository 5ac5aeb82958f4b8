function result = strokedemo(outDir, varargin)
% STROKEDEMO  Learn sketch templates of Fashion-MNIST classes and draw them.
%   STROKEDEMO(OUTDIR) reads the Fashion-MNIST test set (Debian package
%   dataset-fashion-mnist), takes the first items of several classes
%   (trouser, dress, sneaker, bag, ankle boot), enlarges them 2x to 56x56,
%   learns one template per class with SKETCHLEARN and writes PNG pictures
%   to OUTDIR, each titled with its class name:
%     <class>_template.png  the class's template sketch
%     <class>_images.png    its images, each beside its deformed sketch
%     templates.png         all templates side by side
%   In the template pictures a stroke is the darker the larger the element's
%   average response was; a line under the pictures says so. Then, when they
%   are on the path, SKETCHDETECTDEMO(OUTDIR) and SKETCHCLASSIFYDEMO(OUTDIR)
%   add their pictures. It prints its progress, the time spent filtering and
%   in the pursuit, and where the pictures are.
%
%   RESULT = STROKEDEMO(OUTDIR, 'name', value, ...) also returns a struct
%   array, one element per class, with fields name, template, files and
%   timing.
%
%   Arguments:
%     OUTDIR  folder for the pictures; created if missing
%             [fullfile(pwd, 'strokedemo')]
%
%   Options (defaults in brackets):
%     'dataDir'      folder holding t10k-images-idx3-ubyte.gz and
%                    t10k-labels-idx1-ubyte.gz ['/usr/share/datasets/fashion-mnist']
%     'classes'      class labels 0..9 to learn [[1 3 7 8 9]]
%     'perClass'     number of items per class (the first ones of the test
%                    set) [25]
%     'upsample'     whole-number enlargement of the 28x28 items [2]
%     'numElements'  elements per template [25]
%     'shift'        'along' or 'across' (see SKETCHBANK) ['across']
%     'zoom'         enlargement of the pictures [4]
%
%   Example:
%     r = strokedemo('strokes', 'classes', [7 9], 'perClass', 10);
%     {r.name}                  % the classes learned; the pictures are in strokes
%     % strokedemo('strokes') alone: five classes of 25 items
%
%   See also: sketchlearn, sketchbank, sketchrender, sketchmontage, sketchreadidx.
  tTotal = tic;
  if nargin < 1 || isempty(outDir)
    outDir = fullfile(pwd, 'strokedemo');
  end
  if ~ischar(outDir)
    error('strokedemo:badArgument', 'strokedemo: OUTDIR must be a folder name');
  end
  defaults = struct('dataDir', '/usr/share/datasets/fashion-mnist', ...
                    'classes', [1 3 7 8 9], 'perClass', 25, 'upsample', 2, ...
                    'numElements', 25, 'shift', 'across', 'zoom', 4);
  opts = sketchparseopts(defaults, varargin, 'strokedemo');
  names = {'tshirt', 'trouser', 'pullover', 'dress', 'coat', 'sandal', ...
           'shirt', 'sneaker', 'bag', 'ankleboot'};
  % As the pictures name them.
  titles = {'t-shirt', 'trouser', 'pullover', 'dress', 'coat', 'sandal', ...
            'shirt', 'sneaker', 'bag', 'ankle boot'};
  classes = opts.classes;
  if ~isnumeric(classes) || isempty(classes) || any(classes ~= round(classes)) || ...
     any(classes < 0 | classes > 9)
    error('strokedemo:badArgument', 'strokedemo: ''classes'' must be labels in 0..9');
  end
  up = opts.upsample;
  sketchcheckoption(up, 'strokedemo', 'upsample', 'whole', 1);
  dataFiles = {'t10k-images-idx3-ubyte.gz', 't10k-labels-idx1-ubyte.gz'};
  demoprepare('strokedemo', opts.dataDir, dataFiles, outDir);
  imageFile = fullfile(opts.dataDir, dataFiles{1});
  labelFile = fullfile(opts.dataDir, dataFiles{2});

  fprintf('strokedemo: reading Fashion-MNIST test items from %s\n', opts.dataDir);
  labels = sketchreadidx(labelFile);
  items = sketchreadidx(imageFile);

  bank = sketchbank('nOrient', 16, 'halfSizes', [5 7], 'shift', opts.shift);
  t0 = tic;
  pairs = sketchcorr(bank);
  tPairs = toc(t0);
  fprintf('strokedemo: %d filter pairs (%d scales x %d orientations), pair kernels %.2f s\n', ...
          bank.nFilter, bank.nScale, bank.nOrient, tPairs);

  z = opts.zoom;
  result = struct('name', {}, 'template', {}, 'files', {}, 'timing', {});
  overview = {};
  tFilter = 0;
  tPursuit = 0;
  tDraw = 0;
  for c = 1:numel(classes)
    name = names{classes(c) + 1};
    title = titles{classes(c) + 1};
    idx = find(labels == classes(c), opts.perClass);
    stack = enlarge(double(items(:, :, idx)) / 255, up);
    [sx, sy, n] = size(stack);
    [t, per] = sketchlearn(stack, 'bank', bank, 'pairs', pairs, ...
                           'numElements', opts.numElements, 'locShift', 3, ...
                           'orientShift', 1, 'threshold', 1);
    tFilter = tFilter + t.timing.filtering;
    tPursuit = tPursuit + t.timing.pursuit;
    fprintf(['strokedemo: [%d/%d] %-9s %d images %dx%d, %d elements, ' ...
             'filtering %.2f s, pursuit %.2f s\n'], c, numel(classes), name, n, sx, sy, ...
            t.count, t.timing.filtering, t.timing.pursuit);

    t0 = tic;
    % The template drawn from its elements, stroke intensity by response.
    sketch = sketchrender(t, bank, [sx sy], 'zoom', z, 'weights', sqrt(max(t.response, 0)));
    templateFile = fullfile(outDir, [name '_template.png']);
    titled = captioned(1 - sketch, {title}, {}, 2);
    writePng(captioned(titled, {}, {'darker: larger response'}, 1), templateFile);
    overview{end + 1} = titled; %#ok<AGROW>

    % Each image beside the sketch of its own deformed template.
    tiles = cell(1, 2 * n);
    for i = 1:n
      tiles{2 * i - 1} = stack(:, :, i);
      tiles{2 * i} = 1 - per(i).sketch / max(max(per(i).sketch(:)), eps);
    end
    grid = sketchmontage(tiles, 10, 'zoom', z - 1, 'scale', 'none', 'border', 3);
    imagesFile = fullfile(outDir, [name '_images.png']);
    writePng(captioned(grid, {sprintf('%s: each image, then its deformed template', title)}, ...
                       {}, 2), imagesFile);
    tDraw = tDraw + toc(t0);
    result(c).name = name;
    result(c).template = t;
    result(c).files = {templateFile, imagesFile};
    result(c).timing = t.timing;
  end
  overviewFile = fullfile(outDir, 'templates.png');
  legend = {'darker strokes: larger average response when selected'};
  writePng(captioned(sketchmontage(overview, numel(overview), 'scale', 'none', 'border', 4, ...
                                   'background', 1), {}, legend, 2), overviewFile);
  % The pictures of the detection and classification demos, where present.
  demos = {'sketchdetectdemo', 'sketchclassifydemo'};
  for k = 1:numel(demos)
    if exist(demos{k}, 'file') == 2
      fprintf('strokedemo: %s\n', demos{k});
      feval(demos{k}, outDir);
    end
  end
  total = toc(tTotal);
  fprintf(['strokedemo: %.1f s in all: filtering %.2f s, pair kernels %.2f s, ' ...
           'pursuit %.2f s, pictures %.2f s\n'], total, tFilter, tPairs, tPursuit, tDraw);
  fprintf('strokedemo: pictures are in %s\n', outDir);
  fprintf('  %s\n', overviewFile);
  for c = 1:numel(result)
    fprintf('  %s\n  %s\n', result(c).files{:});
  end
  if nargout == 0
    clear result;
  end
end

function out = enlarge(stack, up)
% Bilinear, corners kept on corners.
  [r, c, n] = size(stack);
  if up == 1
    out = stack;
    return;
  end
  [Y, X] = meshgrid(linspace(1, c, c * up), linspace(1, r, r * up));
  out = zeros(r * up, c * up, n);
  for k = 1:n
    out(:, :, k) = interp2(stack(:, :, k), Y, X, 'linear');
  end
end

function out = captioned(picture, above, below, scale)
% Lines of text (dark on white) above and below a picture of values in [0, 1].
  out = picture;
  for k = numel(above):-1:1
    out = [strip(above{k}, size(out, 2), scale); out]; %#ok<AGROW>
  end
  for k = 1:numel(below)
    out = [out; strip(below{k}, size(out, 2), scale)]; %#ok<AGROW>
  end
end

function s = strip(text, width, scale)
% The text left-aligned with a margin, broken between words into lines that
% fit the width (a word longer than a line is cut).
  m = 2 * scale;
  perLine = max(1, floor((width - m) / (6 * scale)));
  words = strsplit(text, ' ');
  s = zeros(0, width);
  line = words{1};
  for k = 2:numel(words) + 1
    if k <= numel(words) && numel(line) + 1 + numel(words{k}) <= perLine
      line = [line ' ' words{k}]; %#ok<AGROW>
      continue;
    end
    ink = sketchlabel(line, scale);
    row = ones(size(ink, 1) + m, width);
    w = min(size(ink, 2), width - m);
    row(m + (1:size(ink, 1)), m + (1:w)) = 1 - ink(:, 1:w);
    s = [s; row]; %#ok<AGROW>
    if k <= numel(words)
      line = words{k};
    end
  end
  s = [s; ones(m, width)];
end

function writePng(picture, file)
% 8-bit grey levels: Octave would store a double picture with 16 bits.
  imwrite(uint8(round(255 * min(max(picture, 0), 1))), file);
end

%!error <folder name> strokedemo (3)
%!error <labels in 0..9> strokedemo (tempname (), 'classes', 12)
