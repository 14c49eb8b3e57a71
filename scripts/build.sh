#!/usr/bin/env bash
# Configures and builds one build tree: build.sh DIR [extra cmake arguments...], from the preset `plain`
# (CMakePresets.json: RelWithDebInfo, warnings as errors) with the extra arguments on top, e.g.
# -DCMAKE_BUILD_TYPE=Release. ROVA_BUILD_JOBS: the compile jobs at once (default: every CPU).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
cmake -S "$top" --preset plain -B "$dir" "$@" >/dev/null
cmake --build "$dir" -j "${ROVA_BUILD_JOBS:-$(nproc)}"
