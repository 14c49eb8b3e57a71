#!/usr/bin/env bash
# Builds the program and rova-bench for Windows with MinGW-w64 (windows-build.sh [DIR], DIR defaults to
# build-win): Boost.Thread for MinGW into DIR/boost (once); the host tool that compiles the raw
# references' shaders to SPIR-V with our layer's HLSL front end into DIR/host-shaders; then the Windows
# configuration of the project into DIR (ROVA_TARGET_WINDOWS with cmake/mingw-w64.cmake): DIR/bin/rova.exe,
# DIR/bin/rova-bench.exe, the shim check and the Wine tests (ctest --test-dir DIR).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build-win}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

"$top/scripts/windows/build-boost.sh" "$dir/boost"
cmake -S "$top/cmake/windows/host-shaders" -B "$dir/host-shaders" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir/host-shaders" -j "${ROVA_BUILD_JOBS:-$(nproc)}" >"$dir/host-shaders.log" 2>&1 ||
    { tail -n 40 "$dir/host-shaders.log"; exit 1; }
cmake -S "$top" --preset windows -B "$dir" -DROVA_BOOST_ROOT="$dir/boost/install" \
    -DROVA_EMBED_SHADERS="$dir/host-shaders/rova-embed-shaders" >/dev/null
cmake --build "$dir" -j "${ROVA_BUILD_JOBS:-$(nproc)}"
