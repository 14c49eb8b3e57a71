#!/usr/bin/env bash
# Installs what is missing, builds, and runs the program from the folder that holds its shader file.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" "$top/build"
cd "$top/shaders"
exec "$top/build/app/rova"
