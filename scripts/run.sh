#!/usr/bin/env bash
# Builds Zvonlet for Windows users (dist/: Zvonlet.exe and fmodex.dll) and starts it under Wine:
# on your display, or on a virtual one (Xvfb) when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build-windows.sh build/win32
dist_dir=$(sed -n 's/^ZVONLET_DIST_DIR:PATH=//p' build/win32/CMakeCache.txt)
exec /usr/bin/python3 tests/e2e/wine_bench.py play "${dist_dir:-dist}"
