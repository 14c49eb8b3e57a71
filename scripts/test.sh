#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the plain build, then the threaded suites under
# ThreadSanitizer and the whole suite under AddressSanitizer. Starts its own X server when there is none.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"

if [ -z "${DISPLAY:-}" ]; then
    export DISPLAY=:$((90 + RANDOM % 100))
    Xvfb "$DISPLAY" -screen 0 1280x1100x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    trap 'kill $xvfb 2>/dev/null || true' EXIT
    for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi
# Any message of the Khronos validation layer fails the Vulkan tests (they install a callback).
export ROVA_VULKAN_VALIDATION=1
jobs=$(nproc)

"$top/scripts/build.sh" "$top/build"
ctest --test-dir "$top/build" --output-on-failure -j "$jobs"

"$top/scripts/build.sh" "$top/build-tsan" -DROVA_SANITIZER=thread
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir "$top/build-tsan" --output-on-failure -j "$jobs" -L threads

"$top/scripts/build.sh" "$top/build-asan" -DROVA_SANITIZER=address
ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1" \
    ctest --test-dir "$top/build-asan" --output-on-failure -j "$jobs" -LE no-asan

# Every other build type compiles too (built only; the suites above cover the code).
for type in Release Debug; do
    "$top/scripts/build.sh" "$top/build-$(echo "$type" | tr '[:upper:]' '[:lower:]')" -DCMAKE_BUILD_TYPE="$type"
done

# ---- Windows build, checked under Wine ------------------------------------------------------------
# The same system code built for Windows with MinGW-w64 against the real Windows headers and libraries
# (the build also fails where the shim headers differ from them), then under Wine: the program end to
# end, the platform's HLSL compiler on the shader file, the picture beside the Linux build's (build/).
"$top/scripts/windows-build.sh" "$top/build-win"
ctest --test-dir "$top/build-win" --output-on-failure -j "$jobs"
