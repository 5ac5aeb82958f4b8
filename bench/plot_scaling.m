function plot_scaling(csvFile, pngFile)
% PLOT_SCALING  Draw the benchmark's scaling table as a small PNG.
%   plot_scaling(CSVFILE, PNGFILE) reads the table written by `strokebench --csv`
%   (parameter,value,seconds,straightforward_seconds) and draws one panel per
%   parameter: the shipped call's time (dark) and, where measured, the
%   straightforward call's (light) against the parameter value, each panel
%   scaled to its own largest time, which is printed at its top left; the
%   parameter's name is above the panel and its smallest and largest values
%   below. Needs no graphics toolkit (the labels use a small built-in font).
%
%   Example:
%     plot_scaling('out/bench/scaling.csv', 'out/bench/scaling.png')
  fid = fopen(csvFile, 'r');
  if fid < 0
    error('plot_scaling:noFile', 'cannot open %s', csvFile);
  end
  fgetl(fid);
  names = {}; table = zeros(0, 3);
  line = fgetl(fid);
  while ischar(line)
    parts = strsplit(line, ',');
    names{end+1} = parts{1}; %#ok<AGROW>
    table(end+1, :) = [str2double(parts{2}), str2double(parts{3}), str2double(parts{4})]; %#ok<AGROW>
    line = fgetl(fid);
  end
  fclose(fid);
  params = unique(names, 'stable');
  ph = 120; pw = 160; pad = 12; band = 16;   % band: room for a line of labels
  img = ones(ph + 2 * pad + 2 * band, numel(params) * (pw + 2 * pad));
  for p = 1:numel(params)
    sel = strcmp(names, params{p});
    v = table(sel, 1); ts = table(sel, 2); tb = table(sel, 3);
    top = max([ts; tb]);
    x0 = (p - 1) * (pw + 2 * pad) + pad;
    y0 = band;                                % top of the panel's own area
    img = drawText(img, params{p}, 2, x0 + 1);
    img = drawText(img, sprintf('%.2f s', top), y0 + pad - 8, x0 + 6);
    img(y0 + pad + ph, x0 + (1:pw)) = 0;     % axes
    img(y0 + pad + (1:ph), x0 + 1) = 0;
    img = drawText(img, sprintf('%g', min(v)), y0 + 2 * pad + ph, x0 + 1);
    last = sprintf('%g', max(v));
    img = drawText(img, last, y0 + 2 * pad + ph, x0 + pw - 8 * numel(last));
    px = x0 + 1 + round((v - min(v)) / max(max(v) - min(v), eps) * (pw - 4)) + 2;
    series = {ts, 0.0; tb, 0.6};
    for s = 1:2
      t = series{s, 1};
      if all(t <= 0), continue; end
      py = y0 + pad + ph - round(t / top * (ph - 4));
      for k = 1:numel(t)
        if t(k) <= 0, continue; end
        img(max(1, py(k) - 2):py(k) + 2, px(k) - 2:px(k) + 2) = series{s, 2};
        if k > 1 && t(k - 1) > 0
          n = max(abs(px(k) - px(k - 1)), abs(py(k) - py(k - 1))) + 1;
          xs = round(linspace(px(k - 1), px(k), n));
          ys = round(linspace(py(k - 1), py(k), n));
          img(sub2ind(size(img), ys, xs)) = series{s, 2};
        end
      end
    end
  end
  imwrite(img, pngFile);
end

function img = drawText(img, str, row, col)
% Writes STR into IMG in black with its top left corner at (ROW, COL), each
% character a 3-by-5 glyph drawn twice the size, 8 pixels apart.
  for k = 1:numel(str)
    g = kron(glyph(str(k)), ones(2));
    c = col + (k - 1) * 8;
    [r, q] = find(g);
    img(sub2ind(size(img), row + r - 1, c + q - 1)) = 0;
  end
end

function g = glyph(ch)
% The 5-by-3 bitmap of a character; characters without one are blank.
  switch ch
    case '0', rows = {'111', '101', '101', '101', '111'};
    case '1', rows = {'010', '110', '010', '010', '111'};
    case '2', rows = {'111', '001', '111', '100', '111'};
    case '3', rows = {'111', '001', '111', '001', '111'};
    case '4', rows = {'101', '101', '111', '001', '001'};
    case '5', rows = {'111', '100', '111', '001', '111'};
    case '6', rows = {'111', '100', '111', '101', '111'};
    case '7', rows = {'111', '001', '001', '001', '001'};
    case '8', rows = {'111', '101', '111', '101', '111'};
    case '9', rows = {'111', '101', '111', '001', '111'};
    case '.', rows = {'000', '000', '000', '000', '010'};
    case 'a', rows = {'000', '011', '101', '101', '011'};
    case 'c', rows = {'000', '011', '100', '100', '011'};
    case 'd', rows = {'001', '011', '101', '101', '011'};
    case 'e', rows = {'000', '011', '111', '100', '011'};
    case 'f', rows = {'011', '100', '110', '100', '100'};
    case 'g', rows = {'011', '100', '101', '101', '011'};
    case 'h', rows = {'100', '100', '111', '101', '101'};
    case 'i', rows = {'010', '000', '010', '010', '010'};
    case 'l', rows = {'010', '010', '010', '010', '011'};
    case 'm', rows = {'000', '111', '111', '101', '101'};
    case 'n', rows = {'000', '110', '101', '101', '101'};
    case 'o', rows = {'000', '010', '101', '101', '010'};
    case 'r', rows = {'000', '101', '110', '100', '100'};
    case 's', rows = {'000', '011', '110', '011', '110'};
    case 't', rows = {'010', '111', '010', '010', '011'};
    case 'z', rows = {'000', '111', '010', '100', '111'};
    case 'S', rows = {'011', '100', '010', '001', '110'};
    otherwise, rows = {'000', '000', '000', '000', '000'};
  end
  g = vertcat(rows{:}) == '1';
end
