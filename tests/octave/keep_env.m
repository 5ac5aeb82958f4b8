function restore = keep_env(name)
% KEEP_ENV  Put an environment variable back as it is now, when the test ends.
%   RESTORE = KEEP_ENV(NAME) returns an onCleanup object that, when cleared
%   (or when the test function returns or fails), sets NAME to the value it
%   has now, or unsets it if it is unset or empty now.
%
%   Example:
%     restore = keep_env('OMP_NUM_THREADS');
%     setenv('OMP_NUM_THREADS', '1');   % ... the test ...; clear restore
  old = getenv(name);
  restore = onCleanup(@() putBack(name, old));
end

function putBack(name, value)
  if isempty(value)
    unsetenv(name);
  else
    setenv(name, value);
  end
end
