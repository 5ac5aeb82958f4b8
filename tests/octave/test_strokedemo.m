function test_strokedemo()
% TEST_STROKEDEMO  The demo on a few Fashion-MNIST items: its pictures carry
% their class names and a line on the grey levels, and it runs the detection
% and classification demos when they are on the path.
  work = tempname();
  mkdir(work);
  cleanup = onCleanup(@() rmdir(work, 's')); %#ok<NASGU>
  % Stand-ins for the other demos, ahead of them on the path, which leave a
  % mark of their call.
  fakes = fullfile(work, 'fakes');
  mkdir(fakes);
  for name = {'sketchdetectdemo', 'sketchclassifydemo'}
    fid = fopen(fullfile(fakes, [name{1} '.m']), 'w');
    fprintf(fid, 'function %s(outDir)\n  fclose(fopen(fullfile(outDir, ''%s.called''), ''w''));\nend\n', ...
            name{1}, name{1});
    fclose(fid);
  end
  % Without them (before they exist) the demo runs as well.
  if exist('sketchdetectdemo', 'file') == 0 && exist('sketchclassifydemo', 'file') == 0
    evalc('strokedemo(fullfile(work, ''alone''), ''classes'', 7, ''perClass'', 2, ''numElements'', 3);');
    assert(exist(fullfile(work, 'alone', 'templates.png'), 'file') == 2, 'the demo alone');
  end
  % Both demos refuse a folder without the data alike, before writing anything.
  for name = {'strokedemo', 'sketchclassifydemo'}
    noOut = fullfile(work, ['none-' name{1}]);
    expect_error(@() feval(name{1}, noOut, 'dataDir', fullfile(work, 'nodata')), ...
                 [name{1} ':noData'], name{1});
    assert(exist(noOut, 'dir') == 0, '%s created its folder without data', name{1});
  end
  addpath(fakes);
  dropPath = onCleanup(@() rmpath(fakes)); %#ok<NASGU>
  out = fullfile(work, 'demo');
  evalc('r = strokedemo(out, ''classes'', [1 7], ''perClass'', 4, ''numElements'', 8);');
  assert(numel(r) == 2 && all(arrayfun(@(c) c.template.count, r) == 8), 'demo templates');
  % Dark ink on white where the title and the legend are, and the titles of
  % two classes differ.
  titles = cell(1, 2);
  for c = 1:2
    pic = double(imread(r(c).files{1})) / 255;
    top = pic(1:20, :);
    assert(any(top(:) < 0.5) && mean(top(:)) > 0.8, '%s: no title', r(c).files{1});
    bottom = pic(end - 11:end, :);
    assert(any(bottom(:) < 0.5), '%s: no line on the grey levels', r(c).files{1});
    titles{c} = top;
    grid = double(imread(r(c).files{2})) / 255;
    assert(any(any(grid(1:20, 1:100) < 0.5)), '%s: no title', r(c).files{2});
  end
  assert(~isequal(titles{1}, titles{2}), 'the two classes have the same title');
  overview = double(imread(fullfile(out, 'templates.png'))) / 255;
  assert(any(any(overview(end - 20:end, :) < 0.5)), 'templates.png: no legend');
  for name = {'sketchdetectdemo', 'sketchclassifydemo'}
    assert(exist(fullfile(out, [name{1} '.called']), 'file') == 2, '%s was not called', name{1});
  end
end
