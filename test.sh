#!/usr/bin/env bash
# Installs what is missing, builds Kerbloom twice (a plain build and one with
# AddressSanitizer + UndefinedBehaviorSanitizer) and runs every test in both,
# the window's tests under Xvfb.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh --test

JOBS=$(nproc 2>/dev/null || echo 2)
# A second run on the same machine recompiles only what changed.
LAUNCHER=()
if command -v ccache >/dev/null; then
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${LAUNCHER[@]}" "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
  # The sanitizer build's tests carry their own options (LeakSanitizer on,
  # system libraries suppressed by tests/lsan.supp): see tests/CMakeLists.txt.
  xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$dir" --output-on-failure -j "$JOBS"
}

echo "== plain build =="
run_suite build
echo "== sanitizer build (ASan + UBSan) =="
run_suite build-asan -DKERBLOOM_SANITIZE=ON -DKERBLOOM_BUILD_BENCH=OFF
