function bench_frontend(reportFile)
% BENCH_FRONTEND  Memory and filtering time of sketchlearn as a user runs it.
%   BENCH_FRONTEND(REPORTFILE) learns a template with the default options
%   from 50 random 200x200 images and reports the peak memory of the process
%   (VmHWM of /proc/self/status) beside sketchlearn's own estimate, and the
%   time of the filtering and of the pursuit. Prints the lines and appends
%   them to REPORTFILE when given. Run it in a fresh Octave: the peak is the
%   process's.
%
%   Example:
%     bench_frontend('out/bench/report.txt')
  rand('seed', 3); %#ok<RAND>
  images = cell(1, 50);
  for k = 1:50
    images{k} = conv2(rand(200), ones(5) / 25, 'same');
  end
  before = peakKb();
  text = evalc('t = sketchlearn(images, ''verbose'', true);');
  estimate = regexp(text, 'about ([\d.]+ [GM]B) of memory', 'tokens', 'once');
  lines = {sprintf('front end, 50 images of 200x200, default options (%d filters, %d elements):', ...
                   t.bank.nFilter, t.count), ...
           sprintf('  peak memory of the process  %7.2f GB (%.2f GB before the call); estimate %s', ...
                   peakKb() / 2 ^ 20, before / 2 ^ 20, estimate{1}), ...
           sprintf('  filtering %.2f s, pursuit %.2f s: ratio %.2f', t.timing.filtering, ...
                   t.timing.pursuit, t.timing.filtering / t.timing.pursuit)};
  if nargin == 0
    reportFile = '';
  end
  report_lines(lines, reportFile, true);
end

function kb = peakKb()
  kb = NaN;
  fid = fopen('/proc/self/status', 'r');
  if fid >= 0
    text = fread(fid, Inf, '*char')';
    fclose(fid);
    tok = regexp(text, 'VmHWM:\s*(\d+)', 'tokens', 'once');
    if ~isempty(tok)
      kb = str2double(tok{1});
    end
  end
end
