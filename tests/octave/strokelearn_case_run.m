function [cosMap, sinMap, energyMap, commonSketch, scaleSketch, imageRecon, ...
          imageScaleSketch, imageSketch, outFilter, outX, outY, outCount, text] = ...
    strokelearn_case_run(args)
% STROKELEARN_CASE_RUN  Call the strokelearn module and collect what it wrote.
%   [COSMAP, ..., OUTCOUNT, TEXT] = STROKELEARN_CASE_RUN(ARGS) calls
%   strokelearn(ARGS{:}) with the 32 arguments in the cell ARGS, captures what
%   it prints, and returns the arrays it overwrote in place, in the order of
%   reference_strokelearn's outputs. ARGS must hold storage of its own (see
%   strokelearn_case_make): the module writes into it.
%
%   Example:
%     args = strokelearn_case_make(struct('seed', 7));
%     [c, s, e, cs, ss, r, iss, is, of, ox, oy, n, t] = strokelearn_case_run(args);
  text = evalc('strokelearn(args{:});');
  cosMap = args{5};
  sinMap = args{6};
  energyMap = args{7};
  commonSketch = args{18};
  scaleSketch = args{19};
  imageRecon = args{20};
  imageScaleSketch = args{21};
  imageSketch = args{22};
  outFilter = args{29};
  outX = args{30};
  outY = args{31};
  outCount = args{32};
end
