function ink = sketchlabel(text, scale)
% SKETCHLABEL  A line of text as a bitmap, for captions in PNG pictures.
%   INK = SKETCHLABEL(TEXT, SCALE) returns a matrix with 1 where the text
%   has ink and 0 elsewhere, 8*SCALE rows high and 6*SCALE columns per
%   character, drawn with a built-in 5-by-8 pixel font (so pictures can be
%   labelled without a graphics toolkit). The font has the lower-case
%   letters, digits, blank and . , : - ( ) = / %; capitals are drawn in lower
%   case and any other character as a blank.
%
%   Arguments:
%     TEXT   a character vector.
%     SCALE  whole-number enlargement of every pixel (default 1).
%
%   Example (from a toolbox function):
%     imwrite(1 - sketchlabel('dress', 3), 'label.png');
%
%   See also: strokedemo, sketchmontage.
  if nargin < 2
    scale = 1;
  end
  chars = 'abcdefghijklmnopqrstuvwxyz0123456789.,:-()=/%';
  % Glyph g is row g: its 8 pixel rows, each a 5-bit number whose leftmost
  % column is worth 16.
  glyphs = [ ...
     0  0 14  1 15 17 15  0; 16 16 30 17 17 17 30  0;  0  0 15 16 16 16 15  0;  1  1 15 17 17 17 15  0;  0  0 14 17 31 16 15  0;  6  8 30  8  8  8  8  0
     0  0 15 17 17 15  1 14; 16 16 30 17 17 17 17  0;  4  0 12  4  4  4 14  0;  2  0  6  2  2  2 18 12; 16 16 18 20 24 20 18  0; 12  4  4  4  4  4 14  0
     0  0 26 21 21 21 21  0;  0  0 30 17 17 17 17  0;  0  0 14 17 17 17 14  0;  0  0 30 17 17 30 16 16;  0  0 15 17 17 15  1  1;  0  0 22 24 16 16 16  0
     0  0 15 16 14  1 30  0;  8  8 30  8  8  8  6  0;  0  0 17 17 17 17 15  0;  0  0 17 17 17 10  4  0;  0  0 17 21 21 21 10  0;  0  0 17 10  4 10 17  0
     0  0 17 17 17 15  1 14;  0  0 31  2  4  8 31  0; 14 17 19 21 25 17 14  0;  4 12  4  4  4  4 14  0; 14 17  1  2  4  8 31  0; 30  1  1 14  1  1 30  0
     2  6 10 18 31  2  2  0; 31 16 30  1  1 17 14  0;  6  8 16 30 17 17 14  0; 31  1  2  4  8  8  8  0; 14 17 17 14 17 17 14  0; 14 17 17 15  1  2 12  0
     0  0  0  0  0 12 12  0;  0  0  0  0  0 12  4  8;  0  0 12 12  0 12 12  0;  0  0  0 31  0  0  0  0;  2  4  8  8  8  4  2  0;  8  4  2  2  2  4  8  0
     0  0 31  0 31  0  0  0;  1  2  2  4  8  8 16  0; 24 25  2  4  8 19  3  0];
  text = lower(text);
  ink = zeros(8, 6 * numel(text));
  for k = 1:numel(text)
    g = find(chars == text(k), 1);
    if isempty(g)
      continue;
    end
    code = glyphs(g, :);
    bits = bitand(repmat(code(:), 1, 5), repmat(2 .^ (4:-1:0), 8, 1)) > 0;
    ink(:, 6 * (k - 1) + (1:5)) = bits;
  end
  ink = kron(ink, ones(scale));
end
