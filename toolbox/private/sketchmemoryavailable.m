function b = sketchmemoryavailable()
% SKETCHMEMORYAVAILABLE  Bytes the front end may still allocate, as far as the system says.
%   B = SKETCHMEMORYAVAILABLE() is MemAvailable of /proc/meminfo, lowered to
%   what a cgroup's memory limit leaves (memory.max - memory.current) where
%   there is one; Inf where neither is known (then callers check nothing).
%
%   Example:
%     b = sketchmemoryavailable();     % e.g. 2.1e10 on a 24 GB machine
%
%   See also: sketchfitsmemory, sketchbytestext.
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
