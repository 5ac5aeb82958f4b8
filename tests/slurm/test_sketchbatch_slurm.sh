#!/usr/bin/env bash
# sketchbatch's Slurm engine on a one-node Slurm started here: the merged
# model and scores equal a serial run's, an array element cancelled with
# scancel is reported by task id with Slurm's state and leaves no Octave
# workspace dump, and the rerun submits only what is left.
# Skips (exit 77) when not root or when Slurm cannot be installed or started.
# Usage: bash tests/slurm/test_sketchbatch_slurm.sh [MEXDIR]
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
mex=${1:-$root/build/mex}
skip() { echo "test_sketchbatch_slurm: SKIPPED: $*"; exit 77; }

[ "$(id -u)" = 0 ] || skip "needs root to start munged, slurmctld and slurmd"
tools="munged slurmctld slurmd sbatch squeue scancel sinfo"
missing() { for t in $tools; do command -v "$t" >/dev/null || return 0; done; return 1; }
if missing; then
  echo "test_sketchbatch_slurm: installing Debian's slurmctld, slurmd, slurm-client and munge"
  timeout 600 apt-get install -y -qq --no-install-recommends slurmctld slurmd slurm-client munge \
    >/dev/null 2>&1 || skip "could not install slurmctld, slurmd, slurm-client and munge"
  missing && skip "$tools are not all on the PATH"
fi

work=$(mktemp -d /tmp/sketchslurm.XXXXXX)
. "$here/onenode.sh"
# Whatever outlived its job (it would name the work folder) ends with the test.
finish() { slurm_stop; for p in $(pgrep -f "$work"); do kill -9 "$p"; done; rm -rf "$work"; }
trap finish EXIT
trap 'exit 1' INT TERM
if ! slurm_start "$work/slurm"; then
  tail -n 5 "$work"/slurm/log/*.log 2>/dev/null
  skip "the one-node Slurm did not start (logs above)"
fi
echo "test_sketchbatch_slurm: one-node Slurm up ($(sinfo -h -o '%c CPUs, %m MB'))"
timeout 240 octave-cli --no-gui --quiet --no-history --eval \
  "addpath('$here'); addpath('$root/tests/octave'); addpath('$root/toolbox'); addpath('$mex'); slurm_batch('$work')"
status=$?
[ $status = 0 ] && echo "test_sketchbatch_slurm: PASSED" || echo "test_sketchbatch_slurm: FAILED ($status)"
exit $status
