function t = sketchbytestext(b)
% SKETCHBYTESTEXT  A byte count as the front end's messages write it.
%   T = SKETCHBYTESTEXT(B) is '%.1f GB' from 1 GB on, otherwise whole MB
%   rounded up ('1 MB' for a few bytes).
%
%   Example:
%     sketchbytestext(3 * 2 ^ 30)      % '3.0 GB'
%     sketchbytestext(1e6)             % '1 MB'
%
%   See also: sketchfitsmemory, sketchmemoryavailable.
  if b >= 2 ^ 30
    t = sprintf('%.1f GB', b / 2 ^ 30);
  else
    t = sprintf('%.0f MB', ceil(b / 2 ^ 20));
  end
end
