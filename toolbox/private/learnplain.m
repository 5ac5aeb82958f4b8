function [template, perImage] = learnplain(images, opts, given, defaults, tStart, wantPerImage)
% LEARNPLAIN  One SKETCHLEARN pursuit over aligned images, from checks to template.
%   [TEMPLATE, PERIMAGE] = LEARNPLAIN(IMAGES, OPTS, GIVEN, DEFAULTS, TSTART,
%   WANTPERIMAGE) learns one template from IMAGES with the options OPTS
%   (GIVEN and DEFAULTS as SKETCHPARSEOPTS returns them): it checks and
%   settles the options (LEARNCHECKS), estimates memory and time before
%   anything large is made (LEARNBUDGET), filters the images (LEARNMAPS),
%   runs the module (LEARNPURSUIT) and assembles the result (LEARNTEMPLATE).
%   TSTART is the tic the total time counts from; PERIMAGE is made only when
%   WANTPERIMAGE is true.
%
%   Errors: those of the helpers above, and sketchlearn:noModule (the
%   strokelearn module is not on the path).
%
%   Example (from SKETCHLEARN):
%     [t, p] = learnplain(images, opts, given, defaults, tic, true);
%
%   See also: sketchlearn.
  s = learnchecks(images, opts, given, defaults);
  [bytesText, seconds] = learnbudget(s, opts.maxMemory, isempty(opts.responses), given.responses);
  if exist('strokelearn', 'file') ~= 3
    error('sketchlearn:noModule', ...
          ['sketchlearn: the strokelearn module is not on the path; build it ' ...
           '(make build) and add its folder (build/mex) with addpath']);
  end

  % Progress: shown when asked for, or when the call is expected to take more
  % than a few seconds.
  verbose = s.verbose;
  if ischar(verbose)
    verbose = seconds > 3;
  end
  if ~s.quiet
    for k = 1:numel(s.notes)
      learnsay(s.notes{k});
    end
  end
  if verbose
    learnsay(sprintf(['%d images of %dx%d, %d filter pairs, up to %d elements: about %s of ' ...
                      'memory'], s.nImage, s.sx, s.sy, s.nFilter, s.numElements, bytesText));
  end

  % Filtering: fresh maps, or private copies of the caller's (the module
  % overwrites them in place).
  m = learnmaps(s, opts.responses, opts.pairs, verbose);
  s.stack = [];
  if verbose
    learnsay(sprintf('filtering %.2f s, filter pairs %.2f s', m.tFilter, m.tPairs));
  end
  r = learnpursuit(s, m, verbose);
  m.cosMap = [];
  m.sinMap = [];
  m.energyMap = [];
  [template, perImage] = learntemplate(s, m, r, wantPerImage, tStart, verbose);
end
