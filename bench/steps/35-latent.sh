#!/usr/bin/env bash
# Learning without alignment: sketchlearn 'search' on Fashion-MNIST training items pasted at
# random places (+-8 px) and sizes (0.8-1.25) into cluttered 48x48 canvases (25 per class):
# the share of canvases placed within 2 px and one scale step, and the templates'
# localisation on test canvases beside templates learned from the aligned items (last run:
# 70% placed, 80% of the test items found against 87% aligned; 62% and 78% when the rounds
# searched with the 40-element template instead of 160 elements; the aligned crops' template
# places 70% of the canvases it was not learned from, as many as the search, and 77% of those
# it was learned from, 79% without the clutter: see sketchlearn's help for the diagnosis and
# what was tried). Then
# 'mixture' with k = 3 on sandals, sneakers and ankle boots merged, its purity against
# k-means on HOG features of the same images (scikit-image, scikit-learn).
# Usage: BUILD=build bash bench/steps/35-latent.sh OUTDIR  (BUILD relative to the checkout,
# or absolute)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-$root/out/bench}
build=${BUILD:-build}
[[ $build = /* ]] || build=$root/$build
mkdir -p "$out"
start=$(date +%s)
octave-cli --no-gui --quiet --no-history --eval "addpath('$root/bench'); addpath('$root/toolbox'); addpath('$build/mex'); latent_bench('$out', 0:9, 20, 60)"
if /usr/bin/python3 -c 'import skimage, sklearn, scipy' 2>/dev/null; then
  /usr/bin/python3 "$root/bench/latent_kmeans.py" "$out"
else
  echo "bench: /usr/bin/python3 lacks scikit-image, scikit-learn or scipy: no k-means row" | tee -a "$out/latent.txt"
fi
echo "bench: latent learning in $out/latent.txt ($(( $(date +%s) - start )) s), examples in $out/latent.png (truth white, found red, then the template)"
