#!/usr/bin/env bash
# Builds everything and runs every test: the native unit tests, short fuzz runs, and the Windows
# build end to end under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/install-deps.sh

echo "== native build and unit tests"
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/native -j"$jobs"
ctest --test-dir build/native --output-on-failure -j"$jobs"

echo "== fuzz targets, briefly"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZVONLET_FUZZ=ON
cmake --build build/fuzz -j"$jobs" --target fuzzers
ctest --test-dir build/fuzz -L fuzz --output-on-failure -j"$jobs"

echo "== Windows build for users (dist/)"
bash scripts/build-windows.sh build/win32

echo "== Windows build against local peers, end to end under Wine"
bash scripts/build-windows.sh build/win32-test 127.0.0.1
ctest --test-dir build/win32-test --output-on-failure
