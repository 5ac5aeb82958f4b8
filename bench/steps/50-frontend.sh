#!/usr/bin/env bash
# The front end as a user runs it: peak memory against sketchlearn's estimate,
# and the filtering's time against the pursuit's at 128x128 with every other
# core busy (the default BLAS and FFT threads are then at their worst).
# Usage: BUILD=build bash bench/steps/50-frontend.sh OUTDIR  (BUILD relative to the checkout,
# or absolute)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-$root/out/bench}
build=${BUILD:-build}
[[ $build = /* ]] || build=$root/$build
mkdir -p "$out"
paths="addpath('$root/bench'); addpath('$root/toolbox'); addpath('$build/mex');"
octave-cli --no-gui --quiet --no-history --eval "$paths bench_frontend('$out/report.txt')"
busy=()
stop() { for p in "${busy[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap stop EXIT
for _ in $(seq 2 "$(nproc)"); do
  (timeout 300 sh -c 'while :; do :; done') &
  busy+=("$!")
done
echo "front end with $(( $(nproc) - 1 )) other cores busy:" | tee -a "$out/report.txt"
octave-cli --no-gui --quiet --no-history --eval "$paths bench_filtering('$out/report.txt')"
