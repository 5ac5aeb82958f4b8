function [stack, exponent] = sketchfilterscale(stack, unit, normalize)
% SKETCHFILTERSCALE  Images as the compiled filtering is handed them.
%   [STACK, EXPONENT] = SKETCHFILTERSCALE(STACK, UNIT, NORMALIZE): when
%   normalising, each image brought to a peak in [1, 2) by a power of two,
%   2^EXPONENT(i) (exact: the normalised maps are the same, but huge or
%   tiny values neither overflow nor underflow); otherwise each image in
%   image units (times UNIT(i)), EXPONENT all 0.
%
%   Arguments:
%     STACK      sx-by-sy-by-n real images (SKETCHIMAGESTACK's).
%     UNIT       n values: what one step of each image is worth (1 for
%                doubles, 1/255 for uint8).
%     NORMALIZE  true to normalise each image's energies.
%
%   Example (from a toolbox function):
%     [s, e] = sketchfilterscale(cat(3, 1e300 * ones(2), 3 * ones(2)), [1 1], true)
%
%   See also: sketchfilterstack, sketchfilter.
  n = size(stack, 3);
  unit = unit(:);
  exponent = zeros(n, 1);
  if normalize
    for i = 1:n
      peak = max(max(abs(stack(:, :, i))));
      if peak > 0
        [~, e] = log2(peak);
        exponent(i) = 1 - e;
        if exponent(i) ~= 0
          stack(:, :, i) = pow2(stack(:, :, i), exponent(i));
        end
      end
    end
  elseif any(unit ~= 1)
    stack = stack .* reshape(unit, 1, 1, n);
  end
end
