function restore = batchsetenv(name, value)
% BATCHSETENV  Set an environment variable until the returned object is cleared.
%   RESTORE = BATCHSETENV(NAME, VALUE) sets NAME to VALUE and returns an
%   onCleanup object that puts the earlier value back (or unsets NAME if it
%   was not set), also when an error ends the caller.
%
%   See also: sketchbatch, sketchlearn.
  old = getenv(name);
  setenv(name, value);
  restore = onCleanup(@() putBack(name, old));
end

function putBack(name, old)
  if isempty(old) && exist('unsetenv', 'builtin') ~= 0
    unsetenv(name);
  else
    setenv(name, old);
  end
end
