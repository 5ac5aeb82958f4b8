function bench_filtering(reportFile)
% BENCH_FILTERING  Time the front end's filtering against the pursuit.
%   bench_filtering(REPORTFILE) builds the benchmark's reference workload with
%   the toolbox: 20 random 128x128 images, three scales of 8 orientations with
%   half sizes 5, 8 and 11 plus two position-only filters (half sizes 5 and 8),
%   and times SKETCHRESPONSES (the filtering), SKETCHCORR (the pair kernels,
%   made once per bank) and the pursuit of SKETCHLEARN for 60 elements with
%   locShift 3 and orientShift 1 on those responses, three times each. Prints
%   the medians and appends them to REPORTFILE when given.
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
  if nargin == 0
    reportFile = '';
  end
  report_lines(lines, reportFile, true);
end
