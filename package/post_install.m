function post_install(desc)
% POST_INSTALL  Move the modules' help files beside the installed modules.
%   POST_INSTALL(DESC) is run by `pkg install` after it has copied the files;
%   DESC is the package description, with the fields dir (the package
%   folder) and archprefix (the root of its architecture folder).
%
%   pkg install copies src/*.m into the package folder but src/*.mex into
%   the architecture folder below it, which `pkg load` puts first on the
%   path. Octave reads a module's help from a .m file of the same name only
%   in the module's own folder, where the module also takes precedence over
%   the .m file; in any other folder the help-only file is either ignored by
%   `help` or, ahead of the module on the path, run instead of it. So each
%   help file is moved into the folder of its module.
%
%   Example (what pkg install does):
%     post_install(struct('dir', pkgDir, 'archprefix', pkgDir))
%
%   See also: pkg.
  % Each compiled module has a help file of its name.
  modules = dir(fullfile(desc.archprefix, '*', ['*.' mexext]));
  names = unique(cellfun(@(n) n(1:end - numel(mexext) - 1), {modules.name}, ...
                         'UniformOutput', false));
  if isempty(names)
    error('post_install:noModule', 'no module was installed below %s', desc.archprefix);
  end
  for k = 1:numel(names)
    helpFile = fullfile(desc.dir, [names{k} '.m']);
    found = dir(fullfile(desc.archprefix, '*', [names{k} '.' mexext]));
    if isempty(found)
      error('post_install:noModule', 'the module %s was not installed below %s', ...
            names{k}, desc.archprefix);
    end
    if numel(found) > 1
      error('post_install:manyModules', 'more than one %s module below %s', ...
            names{k}, desc.archprefix);
    end
    moduleDir = found(1).folder;
    if exist(helpFile, 'file') == 2
      [ok, msg] = movefile(helpFile, fullfile(moduleDir, [names{k} '.m']), 'f');
      if ~ok
        error('post_install:cannotMove', 'cannot move %s to %s: %s', helpFile, moduleDir, msg);
      end
    end
  end
end

