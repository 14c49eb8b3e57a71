#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test, in stages:
#   fast      the plain build, and the tests that need no display, rova-bench run or device profile
#   plain     the rest of the plain build's tests (end to end, profiles, rova-bench)
#   tsan      the threaded suites under ThreadSanitizer
#   asan      the whole suite under AddressSanitizer
#   windows   the Windows build, checked under Wine
#   release, debug   the other build types, built only
# `fast` runs first and alone; when it fails, nothing else runs. The others then run side by side (at most
# ROVA_TEST_STAGES at once: 3 on a machine of 6 CPUs or more, else 1), each into test-logs/STAGE.log, printed
# whole when the stage ends. `test.sh --fast` runs the first stage only. Starts its own X server when there is
# no display, on a number of ROVA_TEST_DISPLAYS (FIRST-LAST) when that is set.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top" # the presets are read from here
only_fast=false
case "${1:-}" in
"") ;;
--fast) only_fast=true ;;
*)
    echo "usage: scripts/test.sh [--fast]" >&2
    exit 2
    ;;
esac
"$top/scripts/install-deps.sh"

cpus=$(nproc)
logs="$top/test-logs"
rm -rf "$logs"
mkdir -p "$logs"

start_x_server() {
    local first=90 last=189
    if [ -n "${ROVA_TEST_DISPLAYS:-}" ]; then
        if ! [[ $ROVA_TEST_DISPLAYS =~ ^([0-9]+)-([0-9]+)$ ]] || ((BASH_REMATCH[1] > BASH_REMATCH[2])); then
            echo "ROVA_TEST_DISPLAYS=$ROVA_TEST_DISPLAYS: give the display numbers as FIRST-LAST, e.g. 300-399" >&2
            exit 2
        fi
        first=${BASH_REMATCH[1]} last=${BASH_REMATCH[2]}
    fi
    local number
    for _ in $(seq 20); do
        number=$((first + RANDOM % (last - first + 1)))
        [ -e "/tmp/.X$number-lock" ] && continue
        Xvfb ":$number" -screen 0 1280x1100x24 -nolisten tcp >/dev/null 2>&1 &
        xvfb=$!
        for _ in $(seq 50); do
            kill -0 "$xvfb" 2>/dev/null || break
            if DISPLAY=":$number" xdpyinfo >/dev/null 2>&1; then
                export DISPLAY=":$number"
                return
            fi
            sleep 0.1
        done
        kill "$xvfb" 2>/dev/null || true
    done
    echo "test.sh: no X server could be started on a display from $first to $last" >&2
    exit 1
}

xvfb=""
stage_pids=()
cleanup() {
    for pid in "${stage_pids[@]}"; do
        kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true
    done
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT # the stages run in process groups of their own: the EXIT trap ends them
trap 'exit 143' TERM
[ -n "${DISPLAY:-}" ] || start_x_server

# Any message of the Khronos validation layer fails the Vulkan tests (they install a callback).
export ROVA_VULKAN_VALIDATION=1

# ---- the stages ------------------------------------------------------------------------------------
# The builds and test runs are CMakePresets.json's.
build() {
    cmake -S "$top" --preset "$1" >/dev/null
    cmake --build --preset "$1" -j "$build_jobs"
}
test_with() { ctest --preset "$1" -j "$cpus" "${@:2}"; }

stage_fast() {
    build plain
    test_with fast
}
stage_plain() { test_with plain -LE fast; }
stage_tsan() {
    build tsan
    test_with tsan
}
stage_asan() {
    build asan
    test_with asan
}
# The same system code built for Windows with MinGW-w64 against the real Windows headers and libraries
# (the build also fails where the shim headers differ from them), then under Wine: the program end to
# end, the platform's HLSL compiler on the shader file, the picture beside the Linux build's (build/).
stage_windows() {
    ROVA_BUILD_JOBS=$build_jobs "$top/scripts/windows-build.sh" "$top/build-win"
    test_with windows
}
# Every other build type compiles too (built only; the stages above cover the code).
stage_release() { build release; }
stage_debug() { build debug; }

declare -A seconds result
passed=0
failed=0

# Runs a stage into its log, in its own process group (so that an interrupt ends its builds and tests).
run_stage() {
    local name=$1
    local begin=$SECONDS
    set +e
    (set -euo pipefail; "stage_$name") >"$logs/$name.log" 2>&1
    local code=$?
    set -e
    echo "$code $((SECONDS - begin))" >"$logs/$name.result"
    return "$code"
}

# Prints a finished stage's log and adds up its tests.
report_stage() {
    local name=$1 code elapsed
    read -r code elapsed <"$logs/$name.result"
    seconds[$name]=$elapsed
    result[$name]=$([ "$code" -eq 0 ] && echo passed || echo "FAILED ($code)")
    echo "==== stage $name: ${result[$name]} in ${elapsed} s ======================================"
    cat "$logs/$name.log"
    local line
    while read -r line; do
        [[ $line =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]] || continue
        failed=$((failed + BASH_REMATCH[1]))
        passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
    done < <(grep -E "tests passed, [0-9]+ tests failed out of" "$logs/$name.log" || true)
}

# The stages' times and results, then the count of tests; fails when a stage failed.
summary() {
    echo "==== stages =========================================================================="
    local name all=0
    for name in "$@"; do
        printf '  %-8s %-12s %5s s\n' "$name" "${result[$name]}" "${seconds[$name]}"
        [ "${result[$name]}" = passed ] || all=1
    done
    echo "  all      $((SECONDS - started)) s on $cpus CPUs"
    echo "total: $passed passed, $failed failed"
    return "$all"
}

started=$SECONDS
build_jobs=$cpus
run_stage fast || true
report_stage fast
if $only_fast || [ "${result[fast]}" != passed ]; then
    summary fast
    exit
fi

# Longest first. Side by side, each build takes half the CPUs: the tests beside it need some.
stages=(tsan asan windows plain release debug)
parallel=${ROVA_TEST_STAGES:-$([ "$cpus" -ge 6 ] && echo 3 || echo 1)}
[ "$parallel" -gt 1 ] && build_jobs=$(((cpus + 1) / 2))
declare -A pid_of
pending=("${stages[@]}")
running=0
while [ ${#pending[@]} -gt 0 ] || [ "$running" -gt 0 ]; do
    while [ ${#pending[@]} -gt 0 ] && [ "$running" -lt "$parallel" ]; do
        name=${pending[0]}
        pending=("${pending[@]:1}")
        echo "==== stage $name started"
        set -m
        run_stage "$name" &
        set +m
        pid_of[$name]=$!
        stage_pids+=("$!")
        running=$((running + 1))
    done
    wait -n || true
    for name in "${!pid_of[@]}"; do
        if ! kill -0 "${pid_of[$name]}" 2>/dev/null; then
            wait "${pid_of[$name]}" || true
            unset "pid_of[$name]"
            running=$((running - 1))
            report_stage "$name"
        fi
    done
done
stage_pids=()
summary fast "${stages[@]}"
