function test_toolbox_classify_demo()
% TEST_TOOLBOX_CLASSIFY_DEMO  sketchclassifydemo on a few Fashion-MNIST items:
% the confusion matrix counts every test item, and its picture carries ink
% where the title, the class names and the counts are.
  if exist('/usr/share/datasets/fashion-mnist', 'dir') ~= 7
    error('test:noData', 'Fashion-MNIST (dataset-fashion-mnist) is not installed');
  end
  out = tempname();
  cleanup = onCleanup(@() rmdir(out, 's')); %#ok<NASGU>
  evalc('r = sketchclassifydemo(out, ''perClass'', 2, ''nTest'', 30);');
  assert(sum(r.confusion(:)) == 30 && isequal(size(r.confusion), [10 10]), 'confusion counts');
  assert(abs(r.accuracy - trace(r.confusion) / 30) < 1e-12, 'accuracy');
  pic = double(imread(r.file)) / 255;
  assert(size(pic, 1) > 400 && size(pic, 2) > 500, 'confusion.png is %dx%d', size(pic, 1), size(pic, 2));
  title = pic(1:25, :);
  names = pic(80:end, 1:100);
  assert(any(title(:) < 0.5) && any(names(:) < 0.5), 'no title or class names');
end
