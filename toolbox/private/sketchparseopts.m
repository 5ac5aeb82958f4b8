function [opts, given] = sketchparseopts(defaults, args, caller)
% SKETCHPARSEOPTS  Merge name-value pairs into a struct of defaults.
%   OPTS = SKETCHPARSEOPTS(DEFAULTS, ARGS, CALLER) returns DEFAULTS with the
%   fields named in the cell array ARGS = {NAME1, VALUE1, NAME2, VALUE2, ...}
%   replaced by their values. Names are matched without regard to case. A
%   struct in ARGS is taken as a set of name-value pairs.
%   [OPTS, GIVEN] = SKETCHPARSEOPTS(...) also returns a struct with the
%   fields of DEFAULTS, each true when the caller gave that option.
%
%   Arguments:
%     DEFAULTS  struct whose field names are the accepted option names.
%     ARGS      cell array of name-value pairs (typically VARARGIN).
%     CALLER    name used in error identifiers, e.g. 'sketchlearn'.
%
%   Errors:
%     CALLER:badArgument    an odd number of arguments or a name that is not text.
%     CALLER:unknownOption  a name that is not a field of DEFAULTS.
%
%   Example:
%     [opts, given] = sketchparseopts(struct('nOrient', 16), {'norient', 8}, 'demo');
%     % opts.nOrient is 8, given.nOrient is true
%
%   See also: sketchlearn, sketchbank.
  opts = defaults;
  names = fieldnames(defaults);
  given = cell2struct(num2cell(false(numel(names), 1)), names, 1);
  k = 1;
  while k <= numel(args)
    name = args{k};
    if isstruct(name) && isscalar(name)
      f = fieldnames(name);
      pairs = cell(1, 2 * numel(f));
      for j = 1:numel(f)
        pairs{2 * j - 1} = f{j};
        pairs{2 * j} = name.(f{j});
      end
      [opts, inner] = sketchparseopts(opts, pairs, caller);
      for j = 1:numel(names)
        given.(names{j}) = given.(names{j}) || inner.(names{j});
      end
      k = k + 1;
      continue;
    end
    if ~ischar(name) || size(name, 1) ~= 1
      error([caller ':badArgument'], ...
            '%s: option names must be text; argument %d is a %s', caller, k, class(name));
    end
    if k == numel(args)
      error([caller ':badArgument'], '%s: option ''%s'' has no value', caller, name);
    end
    hit = find(strcmpi(name, names));
    if isempty(hit)
      error([caller ':unknownOption'], '%s: unknown option ''%s''; known options: %s', ...
            caller, name, strjoin(names', ', '));
    end
    opts.(names{hit(1)}) = args{k + 1};
    given.(names{hit(1)}) = true;
    k = k + 2;
  end
end
