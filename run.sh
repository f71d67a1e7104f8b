#!/usr/bin/env bash
# Installs what is missing, builds Kerbloom and starts it: the window where a
# display exists, otherwise one headless generation with the default
# settings, printing where the sheet was written.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)"

cd build/bin
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" && -x ./kerbloom ]]; then
  exec ./kerbloom "$@"
fi
if [[ -x ./kerbloom-cli ]]; then
  exec ./kerbloom-cli "$@"
fi
echo "Kerbloom is built as far as it goes; the window and the command line are not built yet."
