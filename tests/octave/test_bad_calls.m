function test_bad_calls()
% TEST_BAD_CALLS  Bad calls of the compiled modules end with an error and change nothing.
%   test_bad_calls() runs a table of bad calls against strokelearn and
%   patchplace and checks, for each, the error identifier, a fragment of the
%   message and that every array passed is bit-identical afterwards. Most of
%   the checks are covered by the C++ tables (tests/cpp/arguments_test.cpp);
%   this table holds what is best seen from the host language: storage that
%   the host shares between copies (b = a, repmat, deal) also with scalars and
%   list elements the call never reads, sparse arrays, calls with the wrong
%   number of arguments or asking for outputs, large integers in messages, and
%   the patchplace errors a user meets first. Raises an error on the first case that fails.
%
%   Example:
%     test_bad_calls()
  base = strokelearn_case_make(struct('seed', 5, 'nImage', 2, 'nFilter', 4, ...
                                      'nOrient', 2, 'sx', 12, 'sy', 14));
  cases = {};

  % Storage the host shares: the call writes argument 30 (and 20, 22) in place.
  a = base;
  a{30} = a{29};
  cases(end + 1, :) = {'outX = outFilter', 'strokelearn', a, 'strokelearn:sharedStorage', ...
                       ['argument 29 (outFilter) shares storage with argument 30 (outX); ' ...
                        'the call writes both in place']};
  a = base;
  a{20} = repmat({zeros(12, 14)}, 1, 2);
  cases(end + 1, :) = {'repmat''ed imageRecon', 'strokelearn', a, ...
                       'strokelearn:sharedStorage', 'argument 20 (imageRecon) element 2'};
  a = base;
  c = cell(1, 2);
  [c{:}] = deal(zeros(12, 14));
  a{22} = c;
  cases(end + 1, :) = {'imageSketch made with deal', 'strokelearn', a, ...
                       'strokelearn:sharedStorage', 'argument 22 (imageSketch) element 1'};
  a = base;
  a{7}{2, 3} = a{6}{2, 3};
  cases(end + 1, :) = {'energy map copied from a sine map', 'strokelearn', a, ...
                       'strokelearn:sharedStorage', 'argument 7 (energyMap) element 6'};
  a = base;
  a{18} = a{19}{1};
  cases(end + 1, :) = {'commonSketch copied from scaleSketch', 'strokelearn', a, ...
                       'strokelearn:sharedStorage', 'argument 18 (commonSketch)'};
  a = base;
  a{32} = a{12};
  cases(end + 1, :) = {'outCount copied from halfSize', 'strokelearn', a, ...
                       'strokelearn:sharedStorage', 'argument 12 (halfSize)'};

  % Classes the host language makes easily.
  a = base;
  a{19} = zeros(12, 14);
  cases(end + 1, :) = {'a double where a cell goes', 'strokelearn', a, ...
                       'strokelearn:badArgument', ...
                       'argument 19 (scaleSketch) must be a cell array of real double arrays'};
  a = base;
  a{12} = sparse(a{12});
  cases(end + 1, :) = {'sparse halfSize', 'strokelearn', a, 'strokelearn:badArgument', ...
                       'got a sparse 1-by-4 double array'};
  a = base;
  a{5}{1} = sparse(a{5}{1});
  cases(end + 1, :) = {'sparse map', 'strokelearn', a, 'strokelearn:badArgument', ...
                       'argument 5 (cosMap) element 1 must be a real double array'};
  a = base;
  a{1} = 'two';
  cases(end + 1, :) = {'text for nImage', 'strokelearn', a, 'strokelearn:badArgument', ...
                       'argument 1 (nImage) must be a real numeric or logical scalar'};
  a = base;
  a{25} = struct('n', 3);
  cases(end + 1, :) = {'struct for maxElements', 'strokelearn', a, 'strokelearn:badArgument', ...
                       'argument 25 (maxElements)'};

  % A written array that is also a scalar, an unused argument or a list
  % element past the count: the caller's variable would change.
  a = base;
  a{32} = a{1};
  cases(end + 1, :) = {'outCount is nImage', 'strokelearn', a, 'strokelearn:sharedStorage', ...
                       'argument 1 (nImage) shares storage with argument 32 (outCount)'};
  a = base;
  a{26} = a{29};
  cases(end + 1, :) = {'argument 26 is outFilter', 'strokelearn', a, ...
                       'strokelearn:sharedStorage', ...
                       'argument 26 (unused) shares storage with argument 29 (outFilter)'};
  a = base;
  a{27} = a{22}{1};
  cases(end + 1, :) = {'argument 27 is an image sketch', 'strokelearn', a, ...
                       'strokelearn:sharedStorage', ...
                       'argument 22 (imageSketch) element 1 shares storage with argument 27'};
  a = base;
  a{28} = a{32};
  cases(end + 1, :) = {'threshold is outCount', 'strokelearn', a, 'strokelearn:sharedStorage', ...
                       'argument 28 (threshold) shares storage with argument 32 (outCount)'};
  a = base;
  a{20}{end + 1} = a{30};
  cases(end + 1, :) = {'outX as an element past the count', 'strokelearn', a, ...
                       'strokelearn:sharedStorage', ...
                       'argument 20 (imageRecon) element 3 shares storage with argument 30 (outX)'};

  % Large integers are printed as they are.
  a = base;
  a{1} = 2^31;
  cases(end + 1, :) = {'nImage 2^31', 'strokelearn', a, 'strokelearn:badArgument', ...
                       'rounds to a 32-bit integer; got 2147483648'};
  a = base;
  a{25} = 2^32;
  cases(end + 1, :) = {'maxElements 2^32', 'strokelearn', a, 'strokelearn:badArgument', ...
                       'at least 4294967296 elements (max(1, ceil(maxElements)) with maxElements = 4294967296)'};

  % Counts.
  cases(end + 1, :) = {'no arguments', 'strokelearn', {}, 'strokelearn:badArgumentCount', ...
                       'got 0'};
  cases(end + 1, :) = {'three arguments', 'strokelearn', base(1:3), ...
                       'strokelearn:badArgumentCount', 'expected 32 input arguments; got 3'};

  % patchplace.
  cases(end + 1, :) = {'double patch', 'patchplace', {ones(2), 5, 5, 1, 1}, ...
                       'patchplace:notSingle', 'warning !! single precision required.'};
  cases(end + 1, :) = {'four arguments', 'patchplace', {single(1), 3, 3, 1}, ...
                       'patchplace:badArgumentCount', 'expected 5 input arguments'};
  cases(end + 1, :) = {'six arguments', 'patchplace', {single(1), 3, 3, 1, 1, 1}, ...
                       'patchplace:badArgumentCount', 'got 6'};
  cases(end + 1, :) = {'negative rows', 'patchplace', {single([1 2; 3 4]), -2, 3, 1, 1}, ...
                       'patchplace:badArgument', 'argument 2 (canvas rows)'};
  cases(end + 1, :) = {'huge canvas', 'patchplace', {single(1), 2^15, 2^15, 1, 1}, ...
                       'patchplace:badArgument', 'fewer than 2^29 elements'};
  cases(end + 1, :) = {'NaN centre', 'patchplace', {single(1), 3, 3, NaN, 1}, ...
                       'patchplace:badArgument', 'argument 4 (centre row)'};

  % More outputs asked for than the one, the responses (sixth column: how
  % many): refused before anything is written, even when the arguments are
  % bad too.
  cases(:, 6) = {0};
  cases(end + 1, :) = {'[r, s] = strokelearn(...)', 'strokelearn', base, 'strokelearn:noOutputs', ...
                       'the call asks for 2 outputs, but strokelearn returns at most one', 2};
  cases(end + 1, :) = {'r = strokelearn(...) with 31 arguments', 'strokelearn', base(1:31), ...
                       'strokelearn:badArgumentCount', 'expected 32 input arguments; got 31', 1};
  cases(end + 1, :) = {'two outputs and three arguments', 'strokelearn', base(1:3), ...
                       'strokelearn:noOutputs', 'writes its results in place', 2};

  for k = 1:size(cases, 1)
    [name, module, args, id, fragment, nOut] = cases{k, :};
    before = deep_copy(args);
    failed = false;
    try
      if nOut == 0
        feval(module, args{:});
      else
        out = cell(1, nOut);
        [out{:}] = feval(module, args{:}); %#ok<NASGU>
      end
    catch err
      failed = true;
      if ~strcmp(err.identifier, id)
        error('test_bad_calls:identifier', '%s: identifier %s, expected %s (%s)', ...
              name, err.identifier, id, err.message);
      end
      if isempty(strfind(err.message, fragment))
        error('test_bad_calls:message', '%s: message "%s" lacks "%s"', name, ...
              err.message, fragment);
      end
    end
    if ~failed
      error('test_bad_calls:accepted', '%s: the call was accepted', name);
    end
    if ~same_bits(args, before)
      error('test_bad_calls:changed', '%s: the call changed an argument', name);
    end
  end

  % What the errors ask for works: storage of its own, and read-only arrays
  % may still share among themselves.
  a = base;
  a{30} = a{29};
  a{30}(1) = a{30}(1);
  a{16} = a{15};
  evalc('strokelearn(a{:});');
end

function c = deep_copy(x)
% A copy with storage of its own: an indexed assignment unshares an array.
  if iscell(x)
    c = cell(size(x));
    for k = 1:numel(x)
      c{k} = deep_copy(x{k});
    end
  elseif (isnumeric(x) || islogical(x) || ischar(x)) && ~isempty(x) && ~issparse(x)
    c = x;
    c(1) = x(1);
  else
    c = x;
  end
end

function t = same_bits(a, b)
% True when a and b hold the same classes, sizes and bit patterns.
  t = strcmp(class(a), class(b)) && isequal(size(a), size(b));
  if ~t
    return;
  end
  if iscell(a)
    for k = 1:numel(a)
      if ~same_bits(a{k}, b{k})
        t = false;
        return;
      end
    end
  elseif isa(a, 'double') && ~issparse(a) && isreal(a)
    t = isequal(typecast(a(:), 'uint64'), typecast(b(:), 'uint64'));
  elseif isa(a, 'single') && isreal(a)
    t = isequal(typecast(a(:), 'uint32'), typecast(b(:), 'uint32'));
  else
    t = isequaln(a, b);
  end
end
