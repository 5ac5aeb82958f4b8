function restore = sketchsetenv(name, value)
% SKETCHSETENV  Set an environment variable until the returned object is cleared.
%   RESTORE = SKETCHSETENV(NAME, VALUE) sets the environment variable NAME to
%   the text VALUE and returns an onCleanup object that puts the earlier
%   value back when it is cleared, also when an error ends the caller: a
%   variable that was not set (or was empty) is unset again where the host
%   can unset, else set empty. The modules read OMP_NUM_THREADS and BLAS
%   reads OPENBLAS_NUM_THREADS when called, so a call can change them for
%   itself alone.
%
%   Arguments:
%     NAME   the variable's name, e.g. 'OMP_NUM_THREADS'.
%     VALUE  its value while RESTORE exists, as text.
%
%   Example:
%     restore = sketchsetenv('STROKEBOX_EXAMPLE', '3');
%     getenv('STROKEBOX_EXAMPLE')         % 3
%     clear restore
%     getenv('STROKEBOX_EXAMPLE')         % empty again
%
%   See also: getenv, setenv, onCleanup.
  old = getenv(name);
  setenv(name, value);
  restore = onCleanup(@() putBack(name, old));
end

function putBack(name, old)
  if ~isempty(old)
    setenv(name, old);
  elseif exist('unsetenv') ~= 0 %#ok<EXIST>
    unsetenv(name);
  else
    setenv(name, '');
  end
end
