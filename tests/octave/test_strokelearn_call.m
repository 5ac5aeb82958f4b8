function test_strokelearn_call()
% TEST_STROKELEARN_CALL  One whole strokelearn call on two known strokes, checked by hand.
%   Two 8-by-9 images, two filters of one scale (orientations 0 and 1, half
%   size 1), location shift 1 and orientation shift 1. Image 1 has a cosine
%   peak of filter 1 at (4, 5) and a sine peak of filter 2 at (5, 8); image 2
%   has a sine peak of filter 2 at (5, 5) and a cosine peak at (5, 7); every
%   other response is 0. The template elements are filter 1 at (4, 5) (average
%   (4 + 2.25) / 2, found by a tie that keeps x = 4 before x = 5) and then
%   filter 2 at (5, 7) (average (1.5625 + 1) / 2), after which no average
%   exceeds 0.5. Every value below follows from the stated kernels by hand.
%   The same expectations are checked against reference_strokelearn.
%
%   Example:
%     addpath('build/mex'); addpath('tests/octave'); test_strokelearn_call

  % {maxElements, threshold, elements selected}
  runs = {
    5, 0.5, 2
    1, 0.5, 1
    5, 2, 1
    5, 4, 0
  };
  lines = {'No. 1:  (filter = 1   x = 4   y = 5) --> average response = 3.125000\n', ...
           'No. 2:  (filter = 2   x = 5   y = 7) --> average response = 1.281250\n'};
  for r = 1:size(runs, 1)
    [maxElements, threshold, n] = runs{r, :};
    want = expected(n, maxElements);
    wantText = sprintf([lines{1:n}, '']);

    args = makeArgs(maxElements, threshold);
    got = cell(1, 13);
    [got{:}] = strokelearn_case_run(args);
    check(sprintf('module, run %d', r), got, want, wantText);

    args = makeArgs(maxElements, threshold);
    got = cell(1, 13);
    [got{:}] = reference_strokelearn(args{:});
    check(sprintf('reference, run %d', r), got, want, wantText);
  end
end

function args = makeArgs(maxElements, threshold)
% Fresh arrays on every call: the module writes into them.
  sx = 8;
  sy = 9;
  [cosMap, sinMap, energyMap] = initialMaps();
  corr = cell(1, 4);
  for t = 1:4
    corr{t} = cell(2, 2);
    for k = 1:4
      corr{t}{k} = zeros(5, 5);
    end
  end
  % Entry (fs, f) carries filter fs onto filter f; element (dx + 3, dy + 3).
  corr{1}{1, 1}(3, 3) = 1;
  corr{1}{1, 1}(4, 3) = 0.25;
  corr{4}{1, 1}(3, 3) = 1;
  corr{1}{2, 2}(3, 3) = 1;
  corr{4}{2, 2}(3, 3) = 1;
  corr{3}{2, 2}(3, 4) = 0.5;
  [cosK, sinK, sketchK] = kernels();
  commonSketch = zeros(sx, sy);
  scaleSketch = {zeros(sx, sy), 7 * ones(sx, sy)};
  imageRecon = {0.125 * ones(sx, sy), zeros(sx, sy)};
  imageScaleSketch = {zeros(sx, sy), 3 * ones(sx, sy), zeros(sx, sy), 3 * ones(sx, sy)};
  imageSketch = {zeros(sx, sy), zeros(sx, sy)};
  nOut = ceil(maxElements) + 1;
  args = {2, 2, 2, 0, cosMap, sinMap, energyMap, corr{1}, corr{2}, corr{3}, corr{4}, ...
          [1, 1], sx, sy, cosK, sinK, sketchK, commonSketch, scaleSketch, imageRecon, ...
          imageScaleSketch, imageSketch, 1, 1, maxElements, 0, 0, threshold, ...
          -7 * ones(1, nOut), -8 * ones(1, nOut), -9 * ones(1, nOut), -5};
end

function [cosMap, sinMap, energyMap] = initialMaps()
  cosMap = cell(2, 2);
  sinMap = cell(2, 2);
  for k = 1:4
    cosMap{k} = zeros(8, 9);
    sinMap{k} = zeros(8, 9);
  end
  cosMap{1, 1}(4, 5) = 2;
  sinMap{1, 2}(5, 8) = 1.25;
  sinMap{2, 2}(5, 5) = 1.5;
  cosMap{2, 2}(5, 7) = 1;
  energyMap = cell(2, 2);
  for k = 1:4
    energyMap{k} = cosMap{k} .* cosMap{k} + sinMap{k} .* sinMap{k};
  end
end

function [cosK, sinK, sketchK] = kernels()
  cosK = {reshape(1:9, 3, 3) / 4, reshape(1:9, 3, 3) / 8};
  sinK = {-0.5 * ones(3, 3), reshape(9:-1:1, 3, 3) / 2};
  sketchK = {reshape(1:9, 3, 3), reshape(11:19, 3, 3)};
end

function w = expected(n, maxElements)
% What the call leaves after its first n selections, worked out by hand.
  [cosMap, sinMap, energyMap] = initialMaps();
  [cosK, sinK, sk] = kernels();
  common = zeros(8, 9);
  scale = {zeros(8, 9), 7 * ones(8, 9)};
  recon = {0.125 * ones(8, 9), zeros(8, 9)};
  imScale = {zeros(8, 9), 3 * ones(8, 9), zeros(8, 9), 3 * ones(8, 9)};
  imSketch = {zeros(8, 9), zeros(8, 9)};
  nOut = ceil(maxElements) + 1;
  outFilter = -7 * ones(1, nOut);
  outX = -8 * ones(1, nOut);
  outY = -9 * ones(1, nOut);
  if n >= 1
    % Filter 1 at (4, 5). Image 1 keeps it there (c = 2, s = 0); image 2
    % moves it to filter 2 at (5, 5) (c = 0, s = 1.5).
    common(3:5, 4:6) = sk{1};
    imSketch{1}(3:5, 4:6) = sk{1};
    imSketch{2}(4:6, 4:6) = sk{2};
    recon{1}(3:5, 4:6) = 0.125 + 2 * cosK{1};
    recon{2}(4:6, 4:6) = 1.5 * sinK{2};
    cosMap{1, 1}(4, 5) = 0;
    cosMap{1, 1}(5, 5) = -0.5;
    energyMap{1, 1}(4, 5) = 0;
    energyMap{1, 1}(5, 5) = 0.25;
    sinMap{2, 2}(5, 5) = 0;
    cosMap{2, 2}(5, 6) = -0.75;
    energyMap{2, 2}(5, 5) = 0;
    energyMap{2, 2}(5, 6) = 0.5625;
    outFilter(1) = 1;
    outX(1) = 4;
    outY(1) = 5;
  end
  if n >= 2
    % Filter 2 at (5, 7). Image 1 finds it at (5, 8) (c = 0, s = 1.25);
    % image 2 at (5, 7) itself (c = 1, s = 0).
    common(4:6, 6:8) = max(common(4:6, 6:8), sk{2});
    imSketch{1}(4:6, 7:9) = sk{2};
    imSketch{2}(4:6, 6:8) = max(imSketch{2}(4:6, 6:8), sk{2});
    recon{1}(4:6, 7:9) = 0.125 + 1.25 * sinK{2};
    recon{2}(4:6, 6:8) = recon{2}(4:6, 6:8) + cosK{2};
    sinMap{1, 2}(5, 8) = 0;
    cosMap{1, 2}(5, 9) = -0.625;
    energyMap{1, 2}(5, 8) = 0;
    energyMap{1, 2}(5, 9) = 0.390625;
    cosMap{2, 2}(5, 7) = 0;
    energyMap{2, 2}(5, 7) = 0;
    outFilter(2) = 2;
    outX(2) = 5;
    outY(2) = 7;
  end
  % Both elements are of scale 1: the second scale's images stay as given.
  scale{1} = common;
  imScale{1} = imSketch{1};
  imScale{3} = imSketch{2};
  w = {cosMap, sinMap, energyMap, common, scale, recon, imScale, imSketch, ...
       outFilter, outX, outY, n};
end

function check(who, got, want, wantText)
  labels = {'cosMap', 'sinMap', 'energyMap', 'commonSketch', 'scaleSketch', ...
            'imageRecon', 'imageScaleSketch', 'imageSketch', 'outFilter', ...
            'outX', 'outY', 'outCount'};
  if ~strcmp(reshape(got{13}, 1, []), reshape(wantText, 1, []))
    error('test_strokelearn_call:text', '%s: printed\n%s\nwant\n%s', who, got{13}, wantText);
  end
  for k = 1:12
    if ~strokelearn_case_same(got{k}, want{k})
      error('test_strokelearn_call:value', '%s: %s is not as worked out by hand', who, labels{k});
    end
  end
end
