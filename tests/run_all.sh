#!/usr/bin/env bash
# run_all.sh - every stage of `make test`, each run whatever the others did,
# and a summary that names the stages and tests that passed, failed and were
# skipped (with why). Exits 1 when anything failed.
#
# Environment: BUILD (the build folder, default build), JOBS (build jobs and
# tests run at once; default a job per processor, at most 8), FUZZ_SECONDS
# (default 60), MAKE (default make).
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
BUILD=${BUILD:-build}
if [ -z "${JOBS:-}" ]; then
    JOBS=$(nproc 2>/dev/null || echo 2)
    [ "$JOBS" -gt 8 ] && JOBS=8
fi
export JOBS  # the fuzzers' build reads it too
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
MAKE=${MAKE:-make}
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
start=$(date +%s)

passed=() failed=() skipped=()
# The failing tests of each stage, printed under its line in the summary.
declare -A detail

# stage NAME COMMAND...: runs COMMAND with its output shown and kept.
stage() {
    local name=$1
    shift
    echo "==== $name"
    local t0=$(date +%s)
    "$@" 2>&1 | tee "$logs/$name.log"
    local status=${PIPESTATUS[0]}
    local took=$(( $(date +%s) - t0 ))
    if [ "$status" = 0 ]; then
        passed+=("$name (${took} s)")
    else
        failed+=("$name (${took} s)")
    fi
    return "$status"
}

# Test names a log reports as failed: ctest's list and GoogleTest's lines;
# with none, the first compiler or linker error (the stage did not build).
failures() {
    local named
    named=$(sed -n -e 's/^[[:space:]]*[0-9]* - \(.*\) (\(Failed\|Timeout\|SEGFAULT\|Subprocess aborted\|Exception\|Not Run\))$/\1 (\2)/p' \
                   -e 's/^\[  FAILED  \] \([A-Za-z0-9_/]*\.[A-Za-z0-9_./]*\).*/\1/p' "$1" | sort -u)
    if [ -z "$named" ]; then
        named=$(grep -m 1 -E '(error:|undefined reference|Error [0-9]+)' "$1" | cut -c1-200)
        [ -n "$named" ] && named="did not build: $named"
    fi
    echo "$named"
}

if stage build "$MAKE" --no-print-directory build BUILD="$BUILD" JOBS="$JOBS"; then
    # The tests are independent processes (each its own temporary folder).
    if ! stage tests ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS"; then
        detail[tests]=$(failures "$logs/tests.log")
    fi
    # Skipped ctest tests, with the reason the test printed.
    while read -r name; do
        [ -n "$name" ] || continue
        # ctest keeps every test's output, a skipped one's too, in LastTest.log:
        # the reason is the SKIPPED line within this test's own block.
        why=$(awk -v t="$name" '$0 ~ ("Testing: " t "$") { on = 1; next }
                                on && /Testing: / { on = 0 }
                                on && /SKIPPED: / { sub(/.*SKIPPED: /, "SKIPPED: "); print; exit }' \
              "$BUILD/Testing/Temporary/LastTest.log" 2>/dev/null)
        skipped+=("test $name: ${why:-skipped by the test}")
    done < <(sed -n 's/^.*Test *#[0-9]*: \([^ ]*\) \.*.*Skipped.*$/\1/p' "$logs/tests.log")
else
    skipped+=("tests: not run, the build failed")
fi
stage sanitized "$MAKE" --no-print-directory sanitize JOBS="$JOBS" || detail[sanitized]=$(failures "$logs/sanitized.log")
stage thread-sanitized "$MAKE" --no-print-directory tsan JOBS="$JOBS" || detail[thread-sanitized]=$(failures "$logs/thread-sanitized.log")
stage fuzzers bash fuzz/run.sh "$FUZZ_SECONDS" || true

echo
echo "==== make test summary ($(( $(date +%s) - start )) s)"
for s in "${passed[@]+"${passed[@]}"}"; do echo "  passed   $s"; done
for s in "${skipped[@]+"${skipped[@]}"}"; do echo "  skipped  $s"; done
for s in "${failed[@]+"${failed[@]}"}"; do
    echo "  FAILED   $s"
    name=${s%% (*}
    if [ -n "${detail[$name]+x}" ] && [ -n "${detail[$name]}" ]; then
        echo "${detail[$name]}" | sed 's/^/             /'
    fi
done
if [ ${#failed[@]} -eq 0 ]; then
    echo "make test: PASSED"
    exit 0
fi
echo "make test: FAILED (${#failed[@]} of $(( ${#passed[@]} + ${#failed[@]} )) stages)"
exit 1
