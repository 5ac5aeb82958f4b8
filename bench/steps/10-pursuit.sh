#!/usr/bin/env bash
# The shipped pursuit against the straightforward one, and the front end's filtering.
# Usage: BUILD=build bash bench/steps/10-pursuit.sh OUTDIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-$root/out/bench}
build=$root/${BUILD:-build}
mkdir -p "$out"
"$build/strokebench" --csv "$out/scaling.csv" | tee "$out/report.txt"
octave-cli --no-gui --quiet --no-history --eval "addpath('$root/bench'); addpath('$root/toolbox'); addpath('$build/mex'); bench_filtering('$out/report.txt'); plot_scaling('$out/scaling.csv', '$out/scaling.png')"
echo "bench: pursuit report in $out/report.txt, plot in $out/scaling.png (shipped dark, straightforward light)"
