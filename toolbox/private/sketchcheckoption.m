function v = sketchcheckoption(v, caller, name, kind, varargin)
% SKETCHCHECKOPTION  Refuse an option value that is not of its kind.
%   V = SKETCHCHECKOPTION(V, CALLER, NAME, KIND, ...) returns V, converted
%   as listed below, when it is of KIND. Otherwise it raises
%   CALLER:badArgument with the message "CALLER: 'NAME' must be ...", so
%   that every function words the same fault the same way:
%     'whole', LO       a real whole number >= LO ("a whole number >= LO");
%                       V as a double. 'whole', LO, 'orInf' takes Inf too,
%                       for a count without a limit.
%     'positive'        a finite real number > 0 ("a positive number"); V as
%                       a double.
%     'flag'            true or false, or the numbers 0 and 1 ("true or
%                       false"); V as a logical.
%     'choice', LIST    one of the texts of the cell LIST, in any case
%                       ("'a', 'b' or 'c'"); V as LIST writes it.
%     'oneof', LIST     one of the texts of LIST exactly as written ("one
%                       of a, b, c"); V as given.
%
%   Arguments:
%     V       the value given for the option.
%     CALLER  the calling function's name, for the message and its id.
%     NAME    the option's name, as the caller's user writes it.
%     KIND    one of the kinds above, followed by what that kind takes.
%
%   Example:
%     n = sketchcheckoption(int8(3), 'mycaller', 'zoom', 'whole', 1);    % 3, a double
%     m = sketchcheckoption('Plain', 'mycaller', 'transform', 'choice', {'plain', 'saturate'});
%     try
%       sketchcheckoption(0.5, 'mycaller', 'zoom', 'whole', 1);
%     catch err
%       disp(err.message)   % mycaller: 'zoom' must be a whole number >= 1
%     end
%
%   See also: sketchparseopts, sketchchecktemplate.
  switch kind
    case 'whole'
      lo = varargin{1};
      orInf = numel(varargin) > 1 && strcmp(varargin{2}, 'orInf');
      if ~isnumeric(v) || ~isreal(v) || ~isscalar(v) || ~(isfinite(v) || (orInf && v == Inf)) || ...
         v ~= round(v) || v < lo
        bad(caller, name, sprintf('a whole number >= %d', lo));
      end
      v = double(v);
    case 'positive'
      if ~isnumeric(v) || ~isreal(v) || ~isscalar(v) || ~isfinite(v) || v <= 0
        bad(caller, name, 'a positive number');
      end
      v = double(v);
    case 'flag'
      if ~(islogical(v) || isnumeric(v)) || ~isscalar(v) || ~(v == 0 || v == 1)
        bad(caller, name, 'true or false');
      end
      v = logical(v);
    case 'choice'
      list = varargin{1};
      hit = [];
      if ischar(v)
        hit = find(strcmpi(v, list), 1);
      end
      if isempty(hit)
        quoted = strcat('''', list, '''');
        if numel(list) > 1
          text = sprintf('%s or %s', strjoin(quoted(1:end - 1), ', '), quoted{end});
        else
          text = quoted{1};
        end
        bad(caller, name, text);
      end
      v = list{hit};
    case 'oneof'
      list = varargin{1};
      if ~ischar(v) || ~any(strcmp(v, list))
        bad(caller, name, ['one of ' strjoin(list, ', ')]);
      end
    otherwise
      error('sketchcheckoption:badKind', 'sketchcheckoption: unknown kind ''%s''', kind);
  end
end

function bad(caller, name, what)
  error([caller ':badArgument'], '%s: ''%s'' must be %s', caller, name, what);
end
