function batchsave(file, s)
% BATCHSAVE  Save the fields of S into FILE (-v7) under a temporary name, then rename.
%   BATCHSAVE(FILE, S) never leaves a partly written FILE: readers (a rerun,
%   the gather) see either no file or a complete one. The temporary file is
%   in FILE's own folder, so the rename stays on one file system. A char S
%   is written as text instead. A save that fails (a value that cannot be
%   saved, a full disk) removes its temporary file and raises
%   sketchbatch:cannotWrite naming FILE, which is left as it was.
%
%   See also: sketchbatch.
  [dir, name, ext] = fileparts(file);
  tmp = fullfile(dir, sprintf('.%s%s.tmp%d', name, ext, batchpid()));
  try
    if ischar(s)
      fid = fopen(tmp, 'w');
      if fid < 0
        error('sketchbatch:cannotWrite', 'cannot open %s', tmp);
      end
      fwrite(fid, s, 'char');
      fclose(fid);
    else
      save(tmp, '-v7', '-struct', 's');
    end
  catch err
    % A save that failed midway leaves a partial file: never keep it.
    if exist(tmp, 'file') == 2
      delete(tmp);
    end
    error('sketchbatch:cannotWrite', 'sketchbatch: cannot write %s: %s', file, err.message);
  end
  if isoctave()
    [err, msg] = rename(tmp, file);
    ok = err == 0;
  else
    [ok, msg] = movefile(tmp, file, 'f');
  end
  if ~ok
    error('sketchbatch:cannotWrite', 'sketchbatch: cannot rename %s to %s: %s', tmp, file, msg);
  end
end
