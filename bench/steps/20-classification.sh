#!/usr/bin/env bash
# Templates against HOG + SVM and pixel baselines on Fashion-MNIST: n = 10, 25, 100 random
# training items per class (seeds 1 and 2, the same items for every method), the whole test
# set as given, shifted 2 px diagonally and with noise (sigma 0.1); accuracy, training and
# prediction times, confusion matrix. The baselines run on one core, the modules on their
# default threads.
# Usage: BUILD=build bash bench/steps/20-classification.sh OUTDIR  (BUILD relative to the
# checkout, or absolute)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-$root/out/bench}
build=${BUILD:-build}
[[ $build = /* ]] || build=$root/$build
data=/usr/share/datasets/fashion-mnist
mkdir -p "$out"
start=$(date +%s)
# The noisy test images pass through here (63 MB), not the report folder.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The baselines first: they draw the training items and the noise the templates use too.
/usr/bin/python3 "$root/bench/classify_baselines.py" "$out" "$data" "$work"
octave-cli --no-gui --quiet --no-history --eval "addpath('$root/bench'); addpath('$root/toolbox'); addpath('$root/tests/octave'); addpath('$build/mex'); classify_bench('$out', '$data', '$work')"
/usr/bin/python3 "$root/bench/classify_report.py" "$out" "$(( $(date +%s) - start ))"
echo "bench: classification in $(( $(date +%s) - start )) s: $out/classification.txt, classification.csv, classification.png, classification_confusion.png"
