#!/usr/bin/env bash
# Localisation: sketch templates against normalised cross-correlation with the
# class mean, on the same cluttered canvases and pyramid levels. The templates
# are learned rigid (locShift 0, orientShift 0, threshold 1) with small filters
# (half sizes 2 and 4): measured on 200 canvases with trained weights, that
# finds 52% of the items against 42% with the default filters (half sizes 5
# and 7) and about 22% with the default perturbation ranges too, whose
# tolerance leaves score maps flat in position and scale. Levels are compared
# after sketchdetect's defaults 'levelNorm' 'zscore', 'scalePenalty' 0.6 and
# 'scaleSmoothing' 0.25, chosen on canvases built from training items only
# (the third row shows the raw level scores). Then the detection speed rows:
# sketchdetect per 112x112 canvas (4 threads and 1) and on a 512x512 image,
# split into filtering, scorer map and the rest, beside match_template and a
# dense HOG window over the same pyramid levels on one thread.
# Usage: BUILD=build bash bench/steps/30-localisation.sh OUTDIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-$root/out/bench}
build=$root/${BUILD:-build}
mkdir -p "$out"
octave-cli --no-gui --quiet --no-history --eval "addpath('$root/bench'); addpath('$root/toolbox'); addpath('$build/mex'); localisation_bench('$out', 10, {{'saturate 8, trained weights', 'weights', 'trained'}, {'saturate 8, plain weights'}, {'trained, raw level scores', 'weights', 'trained', 'levelNorm', 'none', 'scalePenalty', 0, 'scaleSmoothing', 0}, {'plain sum', 'transform', 'plain'}}, {'threshold', 1, 'locShift', 0, 'orientShift', 0}, {'halfSizes', [2 4]})"
/usr/bin/python3 "$root/bench/localisation_ncc.py" "$out"
octave-cli --no-gui --quiet --no-history --eval "addpath('$root/bench'); addpath('$root/toolbox'); addpath('$build/mex'); scorer_speed('$out/localisation.txt')"
echo "bench: localisation table, detection speed and scorer speed in $out/localisation.txt, examples in $out/localisation.png (truth white, sketch red, NCC cyan)"
