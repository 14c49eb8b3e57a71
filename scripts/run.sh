#!/usr/bin/env bash
# Installs what is missing, builds the program, and runs it from the folder that holds its shader file.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j "$(nproc)" --target rova
cd "$top/shaders"
exec "$top/build/app/rova"
