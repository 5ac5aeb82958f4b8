function v = sketchtemplateoption(t, name)
% SKETCHTEMPLATEOPTION  A template's learning option, as a number.
%   V = SKETCHTEMPLATEOPTION(T, NAME) is double(T.options.(NAME)), or true
%   where the template does not record it (templates from before
%   'normalize' was recorded were normalised).
%
%   Example:
%     t = struct('options', struct('locShift', 2));
%     sketchtemplateoption(t, 'locShift')     % 2
%     sketchtemplateoption(t, 'normalize')    % true
%
%   See also: sketchchecktemplate, sketchscoremap, sketchclassify.
  v = true;
  if isfield(t.options, name)
    v = double(t.options.(name));
  end
end
