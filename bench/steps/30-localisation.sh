#!/usr/bin/env bash
# Localisation: sketch templates against normalised cross-correlation with the
# class mean, on the same cluttered canvases and pyramid levels.
# Usage: BUILD=build bash bench/steps/30-localisation.sh OUTDIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-$root/out/bench}
build=$root/${BUILD:-build}
mkdir -p "$out"
octave-cli --no-gui --quiet --no-history --eval "addpath('$root/bench'); addpath('$root/toolbox'); addpath('$build/mex'); localisation_bench('$out', 8, {{'saturate 4, trained weights', 'weights', 'trained'}, {'saturate 4, plain weights'}, {'plain sum', 'transform', 'plain'}}, {'threshold', 1})"
/usr/bin/python3 "$root/bench/localisation_ncc.py" "$out"
echo "bench: localisation table in $out/localisation.txt, examples in $out/localisation.png (truth white, sketch red, NCC cyan)"
