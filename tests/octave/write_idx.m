function write_idx(file, data)
% WRITE_IDX  Write a uint8 array as an IDX file, as SKETCHREADIDX reads it.
%   WRITE_IDX(FILE, DATA) writes the big-endian header (0, 0, type 8 =
%   uint8, the dimension count, the dimensions: images first, then rows and
%   columns) and the values, rows one after another; a vector is written as
%   a 1-dimensional IDX file (labels).
%
%   Example:
%     write_idx(fullfile(tempdir, 'two.idx'), uint8(cat(3, eye(3), 2 * eye(3))));
  fid = fopen(file, 'w', 'ieee-be');
  if size(data, 3) > 1
    fwrite(fid, [0 0 8 3], 'uint8');
    fwrite(fid, [size(data, 3) size(data, 1) size(data, 2)], 'uint32');
    fwrite(fid, permute(data, [2 1 3]), 'uint8');
  else
    fwrite(fid, [0 0 8 1], 'uint8');
    fwrite(fid, numel(data), 'uint32');
    fwrite(fid, data, 'uint8');
  end
  fclose(fid);
end
