#!/usr/bin/env bash
# Installs what is missing, builds Kerbloom and starts it: the window where a
# display exists, otherwise one headless generation with the default
# settings, printing where the sheet was written. Only the two programs and
# the data beside them are built; ./test.sh builds the tests, benchmarks and
# fuzz replays.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh
LAUNCHER=()
if command -v ccache >/dev/null; then
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
./scripts/configure.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${LAUNCHER[@]}" >/dev/null
targets=(kerbloom-cli kerbloom-particles kerbloom-presets)
if grep -q '^KERBLOOM_BUILD_APP:BOOL=ON' build/CMakeCache.txt; then
  targets+=(kerbloom kerbloom-data)
fi
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target "${targets[@]}"

cd build/bin
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" && -x ./kerbloom ]]; then
  exec ./kerbloom "$@"
fi
if [[ -x ./kerbloom-cli ]]; then
  exec ./kerbloom-cli "$@"
fi
echo "Kerbloom is built as far as it goes; the window and the command line are not built yet."
