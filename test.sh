#!/usr/bin/env bash
# Installs what is missing, builds Kerbloom twice (a plain build and one with
# AddressSanitizer + UndefinedBehaviorSanitizer) and runs every test in both,
# the window's tests under Xvfb.
#
# Most of a fresh run is compiling, so both builds are set up for a cold
# compile: Ninja, the test files in unity batches (fewer parses of GoogleTest), line
# tables rather than full debug information (enough for backtraces and
# sanitizer reports), a fast linker (see CMakeLists.txt), and -O1 for the
# sanitizer build, the level its runtime is made for.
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
  local dir=$1 flags=$2; shift 2
  ./scripts/configure.sh "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" "${LAUNCHER[@]}" "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
  # The sanitizer build's tests carry their own options (LeakSanitizer on,
  # system libraries suppressed by tests/lsan.supp): see tests/CMakeLists.txt.
  xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$dir" --output-on-failure -j "$JOBS"
}

start=$SECONDS
echo "== plain build =="
run_suite build "-O2 -g1 -DNDEBUG"
echo "== sanitizer build (ASan + UBSan) =="
run_suite build-asan "-O1 -g1 -DNDEBUG" -DKERBLOOM_SANITIZE=ON -DKERBLOOM_BUILD_BENCH=OFF
echo "== all tests passed in both builds, $((SECONDS - start)) s after the install =="
