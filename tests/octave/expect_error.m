function expect_error(fn, id, what)
% EXPECT_ERROR  Assert that a call raises an error with a given identifier.
%   EXPECT_ERROR(FN, ID, WHAT) calls the function handle FN and raises an
%   error unless FN raises one whose identifier is ID. WHAT (text or a
%   number) names the case in the message.
%
%   Example:
%     expect_error(@() sketchbank('nOrient', 0), 'sketchbank:badArgument', 1)
  try
    fn();
  catch err
    assert(strcmp(err.identifier, id), 'case %s: identifier %s, expected %s (%s)', ...
           num2str(what), err.identifier, id, err.message);
    return;
  end
  error('expect_error:noError', 'case %s: no error, expected %s', num2str(what), id);
end
