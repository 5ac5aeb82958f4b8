#!/usr/bin/env bash
# sketchbatch on Fashion-MNIST with 1, 2 and all workers: wall times, speedup,
# per-task times and a projection for a cluster.
# Usage: BUILD=build bash bench/steps/40-batch.sh OUTDIR  (BUILD relative to the checkout,
# or absolute)
# BATCH_PER_CLASS (training images per class, 25) and BATCH_TEST (test
# images, 10000) make it smaller.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-$root/out/bench}
build=${BUILD:-build}
[[ $build = /* ]] || build=$root/$build
mkdir -p "$out"
: > "$out/batch.txt"
octave-cli --no-gui --quiet --no-history --eval "addpath('$root/bench'); addpath('$root/tests/octave'); addpath('$root/toolbox'); addpath('$build/mex'); bench_batch('$out/batch.txt', ${BATCH_PER_CLASS:-25}, ${BATCH_TEST:-10000})"
echo "bench: batch report in $out/batch.txt"
