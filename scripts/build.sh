#!/usr/bin/env bash
# Configures and builds one build tree: build.sh DIR [extra cmake arguments...]. Warnings are errors here;
# a later -DCMAKE_BUILD_TYPE among the extra arguments overrides the default type.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROVA_WERROR=ON "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
