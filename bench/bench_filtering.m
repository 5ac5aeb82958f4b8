function bench_filtering(reportFile)
% BENCH_FILTERING  Time the front end's filtering against the pursuit.
%   bench_filtering(REPORTFILE) builds the benchmark's reference workload with
%   the toolbox: 20 random 128x128 images, three scales of 8 orientations with
%   half sizes 5, 8 and 11 plus two position-only filters (half sizes 5 and 8),
%   and times SKETCHRESPONSES (the filtering), SKETCHCORR (the pair kernels,
%   made once per bank) and the pursuit of SKETCHLEARN for 60 elements with
%   locShift 3 and orientShift 1 on those responses, three times each; then
%   the filtering per image of 28x28 and 112x112 images under the
%   classifier's bank (16 orientations, half sizes 1, 2 and 4) by the
%   compiled module SKETCHFILTER on 1 and 4 threads and by the Octave path
%   (conv2 and FFTs, the module off the path). Prints the medians and
%   appends them to REPORTFILE when given.
%
%   Example:
%     bench_filtering('out/bench/report.txt')
  rand('seed', 7); %#ok<RAND>
  images = cell(1, 20);
  for k = 1:20
    images{k} = conv2(rand(128), ones(3) / 9, 'same');
  end
  bank = sketchbank('nOrient', 8, 'halfSizes', [5 8 11], 'isoHalfSizes', [5 8]);
  % Medians of three runs of each, as for the module alone; the first run of
  % each also pays for loading the functions and for fresh memory.
  runs = 3;
  tFilter = zeros(1, runs);
  tPairs = zeros(1, runs);
  tLearn = zeros(1, runs);
  tPursuit = zeros(1, runs);
  for r = 1:runs
    t0 = tic;
    resp = sketchresponses(images, bank);
    tFilter(r) = toc(t0);
    t0 = tic;
    pairs = sketchcorr(bank);
    tPairs(r) = toc(t0);
    t0 = tic;
    t = sketchlearn(images, 'bank', bank, 'responses', resp, 'pairs', pairs, ...
                    'numElements', 60, 'locShift', 3, 'orientShift', 1, 'threshold', 0);
    tLearn(r) = toc(t0);
    tPursuit(r) = t.timing.pursuit;
  end
  tFilter = median(tFilter);
  tPairs = median(tPairs);
  tLearn = median(tLearn);
  tPursuit = median(tPursuit);
  lines = {sprintf(['front end on the reference workload (%d filters, %d elements selected, ' ...
                    'medians of %d runs):'], bank.nFilter, t.count, runs), ...
           sprintf('  filtering (sketchresponses)   %7.3f s', tFilter), ...
           sprintf('  pair kernels (sketchcorr)     %7.3f s, once per bank', tPairs), ...
           sprintf('  pursuit (module, in sketchlearn) %5.3f s', tPursuit), ...
           sprintf('  sketchlearn in all            %7.3f s', tLearn)};
  lines = [lines, perImageLines()];
  if nargin == 0
    reportFile = '';
  end
  report_lines(lines, reportFile, true);
end

function lines = perImageLines()
% Milliseconds per image of SKETCHRESPONSES on the two paths, medians of 3.
  bank = sketchbank('nOrient', 16, 'halfSizes', [1 2 4]);
  lines = {sprintf(['filtering per image, %d filters (16 orientations, half sizes 1 2 4), ' ...
                    'medians of 3 runs:'], bank.nFilter)};
  mexDir = fileparts(which('sketchfilter'));
  if exist('sketchfilter') ~= 3 %#ok<EXIST>
    lines{end + 1} = '  (sketchfilter is not on the path: the Octave path only)';
  end
  threadsBefore = getenv('OMP_NUM_THREADS');
  restore = onCleanup(@() putBack(threadsBefore, mexDir)); %#ok<NASGU>
  rand('seed', 11); %#ok<RAND>
  % {image side, images}
  for sizes = {28, 200; 112, 20}'
    [side, n] = sizes{:};
    stack = rand(side, side, n);
    compiled = NaN(1, 2);
    if exist('sketchfilter') == 3 %#ok<EXIST>
      counts = {'1', '4'};
      for k = 1:2
        setenv('OMP_NUM_THREADS', counts{k});
        compiled(k) = msPerImage(stack, bank);
      end
      putBack(threadsBefore, '');
      rmpath(mexDir);
    end
    octave = msPerImage(stack, bank);
    if ~isempty(mexDir)
      addpath(mexDir);
    end
    lines{end + 1} = sprintf(['  %3dx%-3d (%3d images)  Octave path %7.3f ms   sketchfilter ' ...
                              '%7.3f ms on 1 thread, %7.3f ms on 4: %4.1fx, %4.1fx'], ...
                             side, side, n, octave, compiled(1), compiled(2), ...
                             octave / compiled(1), octave / compiled(2));
  end
end

function ms = msPerImage(stack, bank)
  t = zeros(1, 3);
  for r = 1:3
    t0 = tic;
    resp = sketchresponses(stack, bank); %#ok<NASGU>
    t(r) = toc(t0);
  end
  ms = median(t) / size(stack, 3) * 1e3;
end

function putBack(threads, mexDir)
% OMP_NUM_THREADS as it was, and the module's folder on the path.
  if isempty(threads)
    unsetenv('OMP_NUM_THREADS');
  else
    setenv('OMP_NUM_THREADS', threads);
  end
  if ~isempty(mexDir) && isempty(strfind(path(), mexDir))
    addpath(mexDir);
  end
end
