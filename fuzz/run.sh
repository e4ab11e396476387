#!/bin/sh
# Builds the fuzz targets with clang and runs each for a fixed time; exits non-zero when one of them
# finds something (the input is kept under $build/artifacts).
#
#   fuzz/run.sh [seconds-per-target] [target...]
#
# Defaults: 60 seconds, every target, all at once (LVR_FUZZ_JOBS=1 runs them one after another).
# The build goes to $LVR_FUZZ_BUILD (default build/fuzz). Each target starts from its seeds in
# fuzz/corpus/<target> and keeps what it learns in $build/corpus/<target>, so later runs go on from
# there; the seeds in the repository are never written.
set -eu

src=$(cd "$(dirname "$0")/.." && pwd)
build=${LVR_FUZZ_BUILD:-$src/build/fuzz}
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=${*:-"unicode_fuzz config_fuzz expand_fuzz trailer_fuzz split_fuzz message_fuzz javaopts_fuzz manifest_fuzz package_fuzz cds_fuzz release_fuzz userfile_fuzz classpath_fuzz archive_fuzz inflate_fuzz instance_fuzz"}

if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
        -DCMAKE_CXX_COMPILER=clang++ -DLVR_FUZZ=ON -DLVR_TESTS=OFF >/dev/null
fi
mkdir -p "$build/logs"
# Quiet when it builds, the whole compiler output when it does not.
# shellcheck disable=SC2086
if ! ninja -C "$build" $targets >"$build/logs/build.log" 2>&1; then
    cat "$build/logs/build.log" >&2
    echo "fuzz targets do not build" >&2
    exit 1
fi

mkdir -p "$build/artifacts" "$build/logs"
# While fuzzing, AddressSanitizer records no stack for each allocation and release: that is a sixth of
# config_fuzz's time, and it finds exactly the same faults. A replay of a finding (below) runs with the
# default options and prints where the block was allocated and released. ASAN_OPTIONS of the caller's
# own come after this and win.
ASAN_OPTIONS="malloc_context_size=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export ASAN_OPTIONS
run_one() {
    t=$1
    mkdir -p "$build/corpus/$t"
    "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$t-" "$build/corpus/$t" "$src/fuzz/corpus/$t" \
        >"$build/logs/$t.log" 2>&1
}

failed=0
if [ "${LVR_FUZZ_JOBS:-0}" = 1 ]; then
    for t in $targets; do run_one "$t" || failed=1; done
else
    pids=
    for t in $targets; do
        run_one "$t" &
        pids="$pids $!"
    done
    for p in $pids; do wait "$p" || failed=1; done
fi

for t in $targets; do
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$t.log")
    if grep -q "Test unit written to" "$build/logs/$t.log"; then
        echo "$t: FINDING after ${runs:-?} runs, see $build/logs/$t.log"
        grep -E "property does not hold|ERROR:|SUMMARY:|Test unit written to" "$build/logs/$t.log" | sed 's/^/    /'
        echo "    for the full report, replay the unit written above: $build/fuzz/$t <that file>"
        failed=1
    else
        echo "$t: ${runs:-?} runs in ${seconds}s, nothing found"
    fi
done
exit $failed
