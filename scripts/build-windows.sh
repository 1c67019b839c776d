#!/usr/bin/env bash
# Cross-builds the player and its engine for 32-bit Windows.
#   build-windows.sh BUILD_DIR [STATION_HOST]
# Without a station host the build uses the default one and fills dist/ for Windows users; either
# way it packs its dist folder as BUILD_DIR/Zvonlet-VERSION-win32.zip and makes the installer
# BUILD_DIR/Zvonlet-VERSION-setup.exe of the same files.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:?build directory}
host_args=()
[ -n "${2:-}" ] && host_args=(-DZVONLET_STATION_HOST="$2" -DZVONLET_DIST_DIR="$PWD/$build_dir/dist")

bash scripts/build-win-deps.sh
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-i686-mingw.cmake" "${host_args[@]}"
cmake --build "$build_dir" -j"$(nproc)"
