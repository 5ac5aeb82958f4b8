function [p, text] = sketchbankparams(bank)
% SKETCHBANKPARAMS  The options that describe a filter bank, and a line naming them.
%   [P, TEXT] = SKETCHBANKPARAMS(BANK) returns a struct P with the fields
%   nOrient, halfSizes (one per oriented scale), isoHalfSizes and shift, as
%   SKETCHBANK takes them, and TEXT, e.g. '16 orientations, half sizes
%   [1 2 4]'. For a bank from SKETCHBANK these are the options it was built
%   with (BANK.options, values as given); for a bank built by hand, what its
%   fields say (shift '' when they do not say it).
%
%   Arguments:
%     BANK  a struct with at least nOrient, nIso and nFilter.
%
%   Example:
%     [p, text] = sketchbankparams(sketchbank('nOrient', 8, 'halfSizes', 2));
%     % p.halfSizes is 2; text is '8 orientations, half sizes [2]'
%
%   See also: sketchbank, sketchsamebank.
  names = {'nOrient', 'halfSizes', 'isoHalfSizes', 'shift'};
  if isfield(bank, 'options') && isstruct(bank.options) && all(isfield(bank.options, names))
    o = bank.options;
    p = struct('nOrient', o.nOrient, 'halfSizes', o.halfSizes, 'isoHalfSizes', o.isoHalfSizes, ...
               'shift', o.shift);
  else
    p = struct('nOrient', bank.nOrient, 'halfSizes', [], 'isoHalfSizes', [], 'shift', '');
    if isfield(bank, 'halfSize') && numel(bank.halfSize) == bank.nFilter
      h = double(bank.halfSize(:)');
      nOriented = bank.nFilter - bank.nIso;
      p.halfSizes = h(1:bank.nOrient:nOriented);
      if bank.nIso > 0
        p.isoHalfSizes = h(nOriented + 1:end);
      end
    end
  end
  if nargout < 2
    return;
  end
  if isfield(bank, 'halfSize') || ~isempty(p.halfSizes)
    text = sprintf('%d orientations, half sizes %s', p.nOrient, numbers(p.halfSizes));
  else
    text = sprintf('%d orientations, %d filters', p.nOrient, bank.nFilter);
  end
  if ~isempty(p.isoHalfSizes)
    text = sprintf('%s, position-only half sizes %s', text, numbers(p.isoHalfSizes));
  end
end

function t = numbers(v)
  t = sprintf('%g ', double(v));
  t = ['[' t(1:end - 1) ']'];
end
