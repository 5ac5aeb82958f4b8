function sketchfitsmemory(bytes, caller, what, advice)
% SKETCHFITSMEMORY  Refuse a call whose arrays would not fit in the memory available.
%   SKETCHFITSMEMORY(BYTES, CALLER, WHAT, ADVICE) returns when BYTES (the
%   caller's estimate of what it is about to allocate) fit in the memory
%   available, and otherwise raises CALLER:outOfMemory with a message that
%   says what needs it (WHAT), how much, and what to change (ADVICE). It is
%   meant to run before anything large is made. Available is MemAvailable of
%   /proc/meminfo, lowered to what a cgroup limit leaves where there is one;
%   where neither is known, nothing is refused.
%
%   Arguments:
%     BYTES   estimated bytes.
%     CALLER  the calling function's name, for the message and its id.
%     WHAT    text, e.g. 'a pyramid level of 36000x40000 pixels'.
%     ADVICE  text, e.g. 'give smaller ''scales'''.
%
%   Example:
%     sketchfitsmemory(8e6, 'mycaller', 'the maps', 'use smaller images');  % returns
%     try
%       sketchfitsmemory(8e15, 'mycaller', 'the maps', 'use smaller images');
%     catch err
%       disp(err.identifier)   % mycaller:outOfMemory: 8e15 bytes fit nowhere
%     end
%
%   See also: sketchdetect, sketchclassify.
  limit = availableBytes();
  if bytes > limit
    error([caller ':outOfMemory'], '%s: %s needs about %s but %s is available; %s', caller, ...
          what, bytesText(bytes), bytesText(limit), advice);
  end
end

function b = availableBytes()
  b = Inf;
  text = readText('/proc/meminfo');
  tok = regexp(text, 'MemAvailable:\s*(\d+)\s*kB', 'tokens', 'once');
  if ~isempty(tok)
    b = str2double(tok{1}) * 1024;
  end
  limit = str2double(strtrim(readText('/sys/fs/cgroup/memory.max')));
  used = str2double(strtrim(readText('/sys/fs/cgroup/memory.current')));
  if isfinite(limit) && isfinite(used)
    b = min(b, max(limit - used, 0));
  end
end

function text = readText(file)
  text = '';
  fid = fopen(file, 'r');
  if fid >= 0
    text = fread(fid, Inf, '*char')';
    fclose(fid);
  end
end

function t = bytesText(b)
  if b >= 2 ^ 30
    t = sprintf('%.1f GB', b / 2 ^ 30);
  else
    t = sprintf('%.0f MB', ceil(b / 2 ^ 20));
  end
end
