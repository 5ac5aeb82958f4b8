function restore = batchsetenv(name, value)
% BATCHSETENV  The former name of SKETCHSETENV, kept for callers not yet moved.
%   RESTORE = BATCHSETENV(NAME, VALUE) is RESTORE = SKETCHSETENV(NAME, VALUE):
%   NAME is VALUE until RESTORE is cleared. New code calls SKETCHSETENV.
%
%   Example:
%     restore = batchsetenv('STROKEBOX_EXAMPLE', '1');
%     clear restore                       % STROKEBOX_EXAMPLE is as before
%
%   See also: sketchsetenv.
  restore = sketchsetenv(name, value);
end
