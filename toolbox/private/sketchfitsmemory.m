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
%   See also: sketchdetect, sketchclassify, sketchmemoryavailable.
  limit = sketchmemoryavailable();
  if bytes > limit
    error([caller ':outOfMemory'], '%s: %s needs about %s but %s is available; %s', caller, ...
          what, sketchbytestext(bytes), sketchbytestext(limit), advice);
  end
end
