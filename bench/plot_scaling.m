function plot_scaling(csvFile, pngFile)
% PLOT_SCALING  Draw the benchmark's scaling table as a small PNG.
%   plot_scaling(CSVFILE, PNGFILE) reads the table written by `strokebench --csv`
%   (parameter,value,seconds,straightforward_seconds) and draws one panel per
%   parameter: the shipped call's time (dark) and, where measured, the
%   straightforward call's (light) against the parameter value, each panel
%   scaled to its own largest time. Needs no graphics toolkit.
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
  ph = 120; pw = 160; pad = 12;
  img = ones(ph + 2 * pad, numel(params) * (pw + 2 * pad));
  for p = 1:numel(params)
    sel = strcmp(names, params{p});
    v = table(sel, 1); ts = table(sel, 2); tb = table(sel, 3);
    top = max([ts; tb]);
    x0 = (p - 1) * (pw + 2 * pad) + pad;
    img(pad + ph, x0 + (1:pw)) = 0;          % axes
    img(pad + (1:ph), x0 + 1) = 0;
    px = x0 + 1 + round((v - min(v)) / max(max(v) - min(v), eps) * (pw - 4)) + 2;
    series = {ts, 0.0; tb, 0.6};
    for s = 1:2
      t = series{s, 1};
      if all(t <= 0), continue; end
      py = pad + ph - round(t / top * (ph - 4));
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
