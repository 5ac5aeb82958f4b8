function restore = singlethreadfft()
% SINGLETHREADFFT  Run Octave's FFTs on one thread until the result is cleared.
%   RESTORE = SINGLETHREADFFT() sets Octave's FFTW to one thread and returns an
%   onCleanup object that puts the earlier setting back when it is cleared (an
%   empty array in MATLAB, or when the setting is one thread already). FFTW
%   runs on every core by default in Octave; for transforms this small the
%   threads cost far more than they save (about 5x slower on 56x56 images).
%
%   Example (from a toolbox function):
%     restore = singlethreadfft();
%     f = fft2(rand(56));            % on one thread
%     clear restore                  % FFTW's earlier setting is back
%
%   See also: sketchfilterstack.
  restore = [];
  if isoctave()
    n = fftw('threads');
    if n ~= 1
      fftw('threads', 1);
      restore = onCleanup(@() fftw('threads', n));
    end
  end
end
