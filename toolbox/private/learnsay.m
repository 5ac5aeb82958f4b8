function learnsay(line)
% LEARNSAY  Show one progress line of SKETCHLEARN on the console.
%   LEARNSAY(LINE) prints 'sketchlearn: LINE' and a newline; Octave and
%   MATLAB both show a line on the console as it ends.
%
%   Example:
%     learnsay('filtering 10 images');   % sketchlearn: filtering 10 images
%
%   See also: sketchlearn.
  fprintf('sketchlearn: %s\n', line);
end
