function [t, shape] = box_template()
% BOX_TEMPLATE  The detection tests' object and its template.
%   [T, SHAPE] = BOX_TEMPLATE() returns SHAPE, a 21x21 box outline with one
%   diagonal, and T, the template SKETCHLEARN learns from three copies of
%   it (8 orientations, half size 3, locShift 1, orientShift 1, 12
%   elements).
%
%   Example:
%     [t, shape] = box_template();  t.count
  shape = zeros(21);
  shape(5:17, [6 16]) = 1;
  shape([5 17], 6:16) = 1;
  shape(sub2ind([21 21], 5:15, 6:16)) = 1;
  t = sketchlearn(repmat(shape, [1 1 3]), 'nOrient', 8, 'halfSizes', 3, 'locShift', 1, ...
                  'orientShift', 1, 'numElements', 12, 'threshold', 0.5);
end
