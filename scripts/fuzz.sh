#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (in build-fuzz/) and runs each one
# for a fixed time from its seed corpus. New inputs the fuzzer finds go to a
# scratch folder, not into fuzz/corpus; a crash leaves its input in
# build-fuzz/findings/<target>/ and fails the script. Copy such an input into
# fuzz/corpus/<target>/ once the fault is fixed, so ctest replays it.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]     default: 60 seconds, every target
set -euo pipefail

seconds="${1:-60}"
shift || true
cd "$(dirname "$0")/.."
root="$PWD"
build="$root/build-fuzz"

targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  for src in fuzz/fuzz_*.cpp; do
    name="${src#fuzz/fuzz_}"
    targets+=("${name%.cpp}")
  done
fi

launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKERBLOOM_FUZZ=ON -DKERBLOOM_BUILD_APP=OFF -DKERBLOOM_BUILD_BENCH=OFF "${launcher[@]}" > /dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/%/_fuzzer}"

failed=()
for t in "${targets[@]}"; do
  scratch="$build/scratch/$t"
  findings="$build/findings/$t"
  mkdir -p "$scratch" "$findings"
  echo "== $t: ${seconds} s"
  if ! "$build/bin/${t}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
      -artifact_prefix="$findings/" -print_final_stats=1 "$scratch" "$root/fuzz/corpus/$t"; then
    failed+=("$t")
  fi
done

if [[ ${#failed[@]} -gt 0 ]]; then
  echo "findings in: ${failed[*]} (see $build/findings/)" >&2
  exit 1
fi
echo "no findings in: ${targets[*]}"
