#!/usr/bin/env bash
# configure.sh DIR [cmake options…]: configures a build folder with Ninja.
# A folder set up earlier with another generator is set up afresh (its
# objects are rebuilt), since CMake cannot switch the generator in place.
set -euo pipefail
dir=$1; shift
cd "$(dirname "$0")/.."
if [[ -f "$dir/CMakeCache.txt" ]] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$dir/CMakeCache.txt"; then
  rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
fi
exec cmake -S . -B "$dir" -G Ninja "$@"
