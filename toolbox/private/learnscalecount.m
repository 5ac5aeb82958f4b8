function n = learnscalecount(nFilter, nOrient)
% LEARNSCALECOUNT  How many scales the strokelearn module draws sketches for.
%   N = LEARNSCALECOUNT(NFILTER, NORIENT) is floor((NFILTER + 1) / NORIENT):
%   the module's scale lists (the template's and each image's per-scale
%   sketches) hold N + 1 entries. The one place the front end computes it.
%
%   Example:
%     n = learnscalecount(34, 16)      % 2: two scales of 16, two isotropic filters
%
%   See also: sketchlearn, strokelearn.
  n = floor((nFilter + 1) / nOrient);
end
