#!/usr/bin/env bash
# Installs what is missing, builds Kerbloom twice (a plain build and one with
# AddressSanitizer + UndefinedBehaviorSanitizer) and runs every test in both,
# the window's tests under Xvfb.
#
# Most of a fresh run is compiling, so both builds are set up for a cold
# compile: Ninja, every target's files in unity batches (fewer parses of the
# same headers), line tables rather than full debug information (enough for
# backtraces and sanitizer reports), a fast linker (see CMakeLists.txt), -O1
# for the sanitizer build, the level its runtime is made for, and the tests'
# own code left uninstrumented there (see tests/CMakeLists.txt).
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh --test

JOBS=$(nproc 2>/dev/null || echo 2)
# A second run on the same machine recompiles only what changed.
LAUNCHER=()
if command -v ccache >/dev/null; then
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

configure() {
  local dir=$1 flags=$2; shift 2
  ./scripts/configure.sh "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" "${LAUNCHER[@]}" "$@" >/dev/null
}

# The sanitizer build's tests carry their own options (LeakSanitizer on,
# system libraries suppressed by tests/lsan.supp): see tests/CMakeLists.txt.
# Tests wait on the processes and files they start, so one more test than
# cores keeps both cores busy.
run_tests() {
  xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$1" --output-on-failure -j "$((JOBS + 1))"
}

start=$SECONDS
configure build "-O2 -g1 -DNDEBUG"
configure build-asan "-O1 -g1 -DNDEBUG" -DKERBLOOM_SANITIZE=ON -DKERBLOOM_BUILD_BENCH=OFF
echo "== plain build =="
cmake --build build -j "$JOBS"
plain_built=$SECONDS
# The plain tests leave a core idle half the time: the sanitizer build
# compiles beside them, and their report is printed once it is done.
echo "== plain build's tests (beside the sanitizer build) =="
plain_log=$(mktemp)
trap 'rm -f "$plain_log"' EXIT
run_tests build >"$plain_log" 2>&1 &
plain_tests=$!
echo "== sanitizer build (ASan + UBSan) =="
build_status=0
cmake --build build-asan -j "$JOBS" || build_status=$?
asan_built=$SECONDS
plain_status=0
wait "$plain_tests" || plain_status=$?
both_done=$SECONDS
echo "== plain build's tests =="
cat "$plain_log"
if ((plain_status != 0 || build_status != 0)); then
  exit 1
fi
echo "== sanitizer build's tests =="
run_tests build-asan
# Where the time went, for comparing one run with another.
echo "== all tests passed in both builds, $((SECONDS - start)) s after the install:" \
  "plain build $((plain_built - start)) s, sanitizer build $((asan_built - plain_built)) s" \
  "(the plain tests beside it, done $((both_done - plain_built)) s after the plain build)," \
  "sanitizer tests $((SECONDS - both_done)) s =="
