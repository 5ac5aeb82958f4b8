% PATCHPLACE  Paste a single-precision patch into a zero canvas (compiled module).
%   CANVAS = PATCHPLACE(PATCH, H, W, CX, CY) returns an H-by-W single array of
%   zeros into which the M-by-N matrix PATCH has been copied so that the
%   patch's centre element falls on canvas row CX, column CY (1-based).
%   Patch elements that fall outside the canvas are dropped.
%
%   Arguments:
%     PATCH  single-precision matrix, M-by-N (convert a double one with
%            single(patch)); may be empty. Its values are copied bit for
%            bit (NaN, Inf and -0 pass unchanged); of a complex patch only
%            the real part is placed.
%     H, W   canvas rows and columns, numeric scalars, truncated toward zero
%            (fix: 4.9 gives 4); at least 0, and H*W below 2^29.
%     CX, CY canvas row and column of the patch centre, numeric scalars,
%            truncated toward zero (2.6 gives 2, -0.9 gives 0). They may lie
%            outside the canvas; then only the part of the patch that reaches
%            into it is placed.
%   None of the scalars is rounded: fractions are cut off.
%
%   Centre rule: the patch element in row ceil(M/2), column ceil(N/2) lands
%   on (CX, CY). For an odd size that is the middle element; for an even size
%   the last element of the first half, so a 4-by-4 patch placed at (3, 3)
%   covers rows 2..5 and columns 2..5.
%
%   Errors: a PATCH of any class but single, a double one included, raises
%   "warning !! single precision required." (identifier patchplace:notSingle):
%   pass single(patch), e.g. patchplace(single(patch), H, W, CX, CY);
%   a scalar that is not a real numeric scalar, or out of range, raises
%   patchplace:badArgument; a call with other than 5 inputs or more than one
%   output raises patchplace:badArgumentCount; a canvas the host cannot
%   allocate raises patchplace:outOfMemory.
%
%   Example:
%     c = patchplace(single(magic(3)), 5, 5, 1, 1)
%     % c(1:2, 1:2) is [5 7; 9 2]: the patch's first row and column fall
%     % outside and are dropped, the rest of c is zero
%
%   Build the module with build_modules (MATLAB or Octave) or `make build`.
%
%   See also: strokelearn, build_modules.
