#!/usr/bin/env bash
# Templates against pixel baselines on Fashion-MNIST: accuracy, times, confusion matrix.
# Usage: BUILD=build bash bench/steps/20-classification.sh OUTDIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-$root/out/bench}
build=$root/${BUILD:-build}
data=/usr/share/datasets/fashion-mnist
mkdir -p "$out"
start=$(date +%s)
# The baselines first: they write the lists of training images the templates use too.
/usr/bin/python3 "$root/bench/classify_baselines.py" "$out" "$data"
octave-cli --no-gui --quiet --no-history --eval "addpath('$root/bench'); addpath('$root/toolbox'); addpath('$root/tests/octave'); addpath('$build/mex'); classify_bench('$out', '$data')"
/usr/bin/python3 "$root/bench/classify_report.py" "$out"
echo "bench: classification in $(( $(date +%s) - start )) s: $out/classification.txt, classification.png, classification_confusion.png"
