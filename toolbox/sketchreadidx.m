function data = sketchreadidx(file, count)
% SKETCHREADIDX  Read an IDX file (images or labels), gzip-compressed or not.
%   DATA = SKETCHREADIDX(FILE) reads the IDX file FILE (the format of the
%   MNIST-style data sets: a big-endian magic number giving the element type
%   and the number of dimensions, the dimensions, then the elements). A file
%   whose name ends in .gz is unpacked into a temporary folder (in Octave by
%   gzip, which leaves the working folder and the path alone); the folder is
%   removed afterwards and the archive's own folder is left alone. Image files (3 dimensions) come back as an
%   rows-by-columns-by-n array, so DATA(:, :, k) is image k upright; label
%   files (1 dimension) as an n-by-1 vector. The element type is kept (uint8
%   for the usual files).
%
%   DATA = SKETCHREADIDX(FILE, COUNT) reads only the first COUNT items.
%
%   Errors: sketchreadidx:notFound, sketchreadidx:badFile.
%
%   Example:
%     d = '/usr/share/datasets/fashion-mnist';
%     labels = sketchreadidx(fullfile(d, 't10k-labels-idx1-ubyte.gz'));
%     imgs = sketchreadidx(fullfile(d, 't10k-images-idx3-ubyte.gz'), 100);
%     imwrite(imgs(:, :, find(labels(1:100) == 1, 1)), 'trouser.png');  % class 1
%
%   See also: strokedemo.
  if nargin < 2
    count = Inf;
  end
  if ~ischar(file) || exist(file, 'file') ~= 2
    error('sketchreadidx:notFound', 'sketchreadidx: no such file: %s', char(file));
  end
  tmp = '';
  path = file;
  if numel(file) > 3 && strcmpi(file(end-2:end), '.gz')
    tmp = tempname();
    mkdir(tmp);
    [~, base, ext] = fileparts(file);
    try
      if isoctave()
        % Octave's gunzip works in the archive's folder and changes the
        % working folder meanwhile, which drops relative folders from the
        % path with a warning each; gzip writes the copy straight into tmp.
        path = fullfile(tmp, base);
        [status, msg] = system(sprintf('gzip -dc -- %s > %s', shellQuoted(file), ...
                                       shellQuoted(path)));
        if status ~= 0
          error('sketchreadidx:badFile', '%s', strtrim(msg));
        end
      else
        % Unpack a copy: gunzip decompresses next to its input.
        local = fullfile(tmp, [base ext]);
        copyfile(file, local);
        out = gunzip(local, tmp);
        path = out{1};
      end
    catch err
      rmdir(tmp, 's');
      error('sketchreadidx:badFile', 'sketchreadidx: cannot unpack %s: %s', file, err.message);
    end
  end
  try
    data = readIdx(path, count, file);
  catch err
    cleanup(tmp);
    rethrow(err);
  end
  cleanup(tmp);
end

function data = readIdx(path, count, name)
  fid = fopen(path, 'r', 'ieee-be');
  if fid < 0
    error('sketchreadidx:badFile', 'sketchreadidx: cannot open %s', name);
  end
  magic = fread(fid, 4, 'uint8=>double');
  if numel(magic) < 4 || magic(1) ~= 0 || magic(2) ~= 0 || magic(4) < 1
    fclose(fid);
    error('sketchreadidx:badFile', 'sketchreadidx: %s is not an IDX file', name);
  end
  types = {8, 'uint8'; 9, 'int8'; 11, 'int16'; 12, 'int32'; 13, 'single'; 14, 'double'};
  hit = find([types{:, 1}] == magic(3));
  if isempty(hit)
    fclose(fid);
    error('sketchreadidx:badFile', 'sketchreadidx: %s has unknown element type %d', name, magic(3));
  end
  type = types{hit, 2};
  dims = fread(fid, magic(4), 'uint32=>double')';
  if numel(dims) < magic(4)
    fclose(fid);
    error('sketchreadidx:badFile', 'sketchreadidx: %s ends inside its header', name);
  end
  n = min(dims(1), count);
  per = prod(dims(2:end));
  data = fread(fid, n * per, [type '=>' type]);
  fclose(fid);
  if numel(data) < n * per
    error('sketchreadidx:badFile', 'sketchreadidx: %s is shorter than its header says', name);
  end
  if numel(dims) == 1
    data = data(:);
  elseif numel(dims) == 3
    % Rows are stored one after another (row-major): transpose each image.
    data = permute(reshape(data, dims(3), dims(2), n), [2 1 3]);
  else
    data = reshape(data, [fliplr(dims(2:end)) n]);
  end
end

function q = shellQuoted(name)
% A name as one word for the shell, whatever characters it holds.
  q = ['''' strrep(name, '''', '''\''''') ''''];
end

function cleanup(tmp)
  if ~isempty(tmp) && exist(tmp, 'dir')
    rmdir(tmp, 's');
  end
end

%!test
%! file = [tempname() '-idx1-ubyte'];
%! fid = fopen (file, 'w', 'ieee-be');
%! fwrite (fid, [0 0 8 1], 'uint8'); fwrite (fid, 3, 'uint32'); fwrite (fid, [7 0 2], 'uint8');
%! fclose (fid);
%! assert (sketchreadidx (file), uint8 ([7; 0; 2]));
%! assert (sketchreadidx (file, 2), uint8 ([7; 0]));
%! delete (file);
%!error <no such file> sketchreadidx ('/nonexistent/file-idx1-ubyte')
