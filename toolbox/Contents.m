% strokebox: sketch templates learned from sets of aligned images.
% Version 0.1.0
%
% Learning a template
%   sketchlearn      - Learn a shared sketch template from a set of aligned images.
%   sketchbank       - Bank of paired cosine/sine filters for sketch learning.
%   sketchresponses  - Cosine, sine and energy maps of images under a filter bank.
%   sketchcorr       - Filter-pair kernels that carry one filter's coefficient onto another.
%
% Using templates
%   sketchscoremap   - Score every placement of a sketch template in images.
%   sketchscoreweights - Per-element weights that make a template's score peak sharply.
%   sketchdetect     - Find a sketch template's object in a larger image.
%   sketchtrain      - Learn one sketch template per class and a read-out that tells them apart.
%   sketchclassify   - Classify images with the templates and read-out of SKETCHTRAIN.
%   sketchbatch      - Learn class templates and score images as independent tasks.
%
% Drawing
%   sketchrender     - Draw sketch elements onto a canvas of any size.
%   sketchdrawdetections - Draw detections and their deformed templates on an image.
%   sketchstroke     - Centred picture of one stroke: an antialiased bar or a disc.
%   sketchmontage    - Arrange equally sized pictures in a grid, ready for imwrite.
%
% Data and demo
%   sketchreadidx    - Read an IDX file (images or labels), gzip-compressed or not.
%   strokedemo       - Learn sketch templates of Fashion-MNIST classes and draw them.
%   sketchdetectdemo - Detect Fashion-MNIST items in a canvas and draw them.
%   sketchclassifydemo - Classify Fashion-MNIST items with sketch templates; draw the confusion matrix.
%
% Compiled modules (each has its help: help strokelearn, help sketchscore, ...)
%   strokelearn      - Learn a shared sketch template by greedy pursuit.
%   patchplace       - Paste a single-precision patch into a zero canvas.
%   sketchscore      - Score placements of sketch templates in images.
%   sketchmtimes     - Matrix product summed in one fixed order (the read-out's).
%   sketchfilter     - Cosine, sine and energy maps under a filter bank, in one fixed order.
%   sketchsoftmax    - Penalised softmax regression fit, summed in one fixed order (the read-out's).
%   build_modules    - Compile every module above from its C++ sources with mex.
%
% Start with:  t = sketchlearn(images);  imwrite(1 - sketchrender(t), 'template.png');
