#!/usr/bin/env bash
# Builds static Boost.Thread for MinGW-w64 into DIR/install (build-boost.sh DIR), from Debian's source
# package of the Boost whose headers are installed on this machine. The package index and the source
# come through a private deb-src list derived from the machine's own apt sources, with apt state kept
# under DIR; nothing outside DIR is written. A finished DIR/install is reused as it is.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
dir=$(mkdir -p "$1" && cd "$1" && pwd)
stamp="$dir/install/.complete"

# The source package and version of the installed Boost headers, e.g. boost1.74 1.74.0+ds1-21.
owner=$(dpkg-query -S /usr/include/boost/version.hpp | cut -d: -f1)
read -r source version < <(dpkg-query -W -f='${source:Package} ${source:Version}\n' "$owner")
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$source $version" ]; then
    exit 0
fi
echo "windows: building Boost.Thread for MinGW-w64 from $source $version"

apt="$dir/apt"
mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d" "$dir/download"
: >"$apt/sources.list"
python3 "$here/deb-src-list.py" "$apt/sources.list.d/deb-src.sources"
aptOptions=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
            -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o "APT::Sandbox::User=root"
            -o "Debug::NoLocking=1" -q)
dsc="$dir/download/${source}_${version#*:}.dsc"
if [ ! -f "$dsc" ]; then
    apt-get "${aptOptions[@]}" update >"$dir/apt-update.log"
    (cd "$dir/download" && apt-get "${aptOptions[@]}" source --download-only "$source=$version" >"$dir/apt-source.log")
fi

rm -rf "$dir/download/src" "$dir/build" "$dir/install"
# apt has checked the files against the signed index; the maintainer's own signature needs keys we lack.
(cd "$dir/download" && dpkg-source --no-check -x "$dsc" "$dir/download/src" >"$dir/unpack.log")
cmake -S "$top/cmake/windows/boost-thread" -B "$dir/build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBOOST_SOURCE_DIR="$dir/download/src" -DCMAKE_INSTALL_PREFIX="$dir/install" >"$dir/configure.log"
cmake --build "$dir/build" -j "${ROVA_BUILD_JOBS:-$(nproc)}" >"$dir/build.log" 2>&1 || { tail -n 40 "$dir/build.log"; exit 1; }
cmake --install "$dir/build" >"$dir/install.log"
rm -rf "$dir/download/src" "$dir/build"
echo "$source $version" >"$stamp"
