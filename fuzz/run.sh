#!/usr/bin/env bash
# run.sh SECONDS - build the fuzz targets in build-fuzz/ and run each for SECONDS
# (default 60), printing how many inputs each executed.
#
# The seeds in fuzz/corpus/<module>/ are read, never written: what libFuzzer
# finds goes to build-fuzz/corpus/<module>/, and an input that breaks a rule to
# build-fuzz/crashes/<module>-*. Exits non-zero when a target found one.
set -u
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build-fuzz
CXX=${CXX:-clang++}
jobs=${JOBS:-2}

common=(-std=c++17 -O1 -g -fno-omit-frame-pointer -ffp-contract=off -fno-fast-math
        -fsanitize=address,undefined -fno-sanitize-recover=all
        -DSTANDIN_HOST -I"$root" -I"$root/host" -I"$root/tests/standin" -I"$root/tests/cpp")

mkdir -p "$out/obj" "$out/crashes"

# compile SOURCE OBJECT [FLAGS...]: rebuilt when the source or any header is newer.
compile() {
    local src=$1 obj=$2
    shift 2
    if [ -f "$obj" ] && [ ! "$src" -nt "$obj" ] && [ -z "$(find "$root/host" \
            "$root/tests/standin" "$root/tests/cpp" "$root/strokelearn" "$root/sketchscore" \
            "$root/core" "$root/glue" "$root/fuzz" -name '*.h' \
            -newer "$obj" 2>/dev/null | head -n 1)" ]; then
        return 0
    fi
    "$CXX" "${common[@]}" "$@" -c "$src" -o "$obj"
}

build() {
    local pids=() status=0
    compile "$root/tests/standin/standin.cpp" "$out/obj/standin.o" &
    pids+=($!)
    compile "$root/patchplace/patchplace.cpp" "$out/obj/patchplace.o" \
        -fsanitize=fuzzer-no-link -DmexFunction=patchplace_mexFunction &
    pids+=($!)
    wait "${pids[@]}" || status=1
    pids=()
    local objs=() coreObjs=() scoreObjs=()
    for src in "$root"/strokelearn/*.cpp "$root"/core/*.cpp "$root"/sketchscore/*.cpp; do
        local dir
        dir=$(basename "$(dirname "$src")")
        local obj="$out/obj/${dir}_$(basename "${src%.cpp}").o" module=strokelearn
        case $dir in
            strokelearn) objs+=("$obj") ;;
            core) coreObjs+=("$obj") ;;
            sketchscore) scoreObjs+=("$obj"); module=sketchscore ;;
        esac
        compile "$src" "$obj" -fsanitize=fuzzer-no-link -DmexFunction=${module}_mexFunction &
        pids+=($!)
        if [ ${#pids[@]} -ge "$jobs" ]; then wait "${pids[@]}" || status=1; pids=(); fi
    done
    compile "$root/tests/oracle/baseline_strokelearn.cpp" "$out/obj/baseline.o" \
        -fsanitize=fuzzer-no-link -DmexFunction=baseline_strokelearn_mexFunction &
    pids+=($!)
    for t in strokelearn patchplace sketchscore; do
        compile "$root/fuzz/fuzz_$t.cpp" "$out/obj/fuzz_$t.o" -fsanitize=fuzzer-no-link &
        pids+=($!)
    done
    wait "${pids[@]}" || status=1
    [ $status = 0 ] || return 1
    "$CXX" "${common[@]}" -fsanitize=fuzzer "$out/obj/fuzz_strokelearn.o" "${objs[@]}" "${coreObjs[@]}" \
        "$out/obj/baseline.o" "$out/obj/standin.o" -o "$out/fuzz_strokelearn" || return 1
    "$CXX" "${common[@]}" -fsanitize=fuzzer "$out/obj/fuzz_patchplace.o" \
        "$out/obj/patchplace.o" "$out/obj/standin.o" -o "$out/fuzz_patchplace" || return 1
    "$CXX" "${common[@]}" -fsanitize=fuzzer "$out/obj/fuzz_sketchscore.o" "${scoreObjs[@]}" \
        "${coreObjs[@]}" "$out/obj/standin.o" -o "$out/fuzz_sketchscore" || return 1
}

if ! build; then
    echo "fuzz: build failed" >&2
    exit 2
fi

# fuzz TARGET: one target for the given time; its exit status goes to
# $out/fuzz_TARGET.status.
fuzz() {
    local t=$1
    mkdir -p "$out/corpus/$t"
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "$out/fuzz_$t" -max_total_time="$seconds" -max_len=512 -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$out/crashes/$t-" \
        "$out/corpus/$t" "$root/fuzz/corpus/$t" >"$out/fuzz_$t.log" 2>&1
    echo $? >"$out/fuzz_$t.status"
}

# Each target is one process on one core: with a core for each (and one to
# spare) they run side by side, each for the whole time; else one by one.
targets=(strokelearn patchplace sketchscore)
rm -f "$out"/fuzz_*.status
if [ "$(nproc 2>/dev/null || echo 1)" -gt "${#targets[@]}" ]; then
    for t in "${targets[@]}"; do fuzz "$t" & done
    wait
else
    for t in "${targets[@]}"; do fuzz "$t"; done
fi

failed=0
for t in "${targets[@]}"; do
    log="$out/fuzz_$t.log"
    status=$(cat "$out/fuzz_$t.status" 2>/dev/null || echo "no status")
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    if [ $status = 0 ]; then
        echo "fuzz_$t: ${runs:-?} executions in $seconds s, nothing found"
    else
        failed=1
        echo "fuzz_$t: FOUND A PROBLEM after ${runs:-?} executions (exit $status); see $log"
        grep -E 'broken rule|ERROR: |runtime error|SUMMARY' "$log" | head -n 5
        ls -1 "$out"/crashes/"$t"-* 2>/dev/null | tail -n 1
    fi
done
exit $failed
