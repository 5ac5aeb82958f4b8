function report_lines(lines, reportFile, blankFirst)
% REPORT_LINES  Print a benchmark's report lines and append them to its report.
%   REPORT_LINES(LINES, REPORTFILE, BLANKFIRST) prints each line of the cell
%   LINES and, when REPORTFILE is given and not empty, appends them to it,
%   after an empty line when BLANKFIRST is true.
%
%   Example:
%     report_lines({'filtering 0.4 s'}, 'out/bench/report.txt', true)
  fprintf('%s\n', lines{:});
  if nargin < 2 || isempty(reportFile)
    return;
  end
  fid = fopen(reportFile, 'a');
  if nargin > 2 && blankFirst
    fprintf(fid, '\n');
  end
  fprintf(fid, '%s\n', lines{:});
  fclose(fid);
end
