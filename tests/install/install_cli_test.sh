#!/usr/bin/env bash
# Installs into a temporary prefix and runs the installed kerbloom-cli as an
# ordinary user from a folder of its own: the sheet must land in output/ of
# that folder, and nothing may appear beside the program or in the home
# folder. Then the prefix is moved, and the programs must still find their
# data. Run by root (as CI is), the CLI runs as "nobody".
# Usage: install_cli_test.sh BUILD_DIR
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
fail() { echo "FAIL: $*" >&2; exit 1; }

"${CMAKE:-cmake}" --install "$build" --prefix "$tmp/prefix" >/dev/null
mkdir "$tmp/work" "$tmp/home"
as_user=()
if [[ $(id -u) -eq 0 ]]; then
  chown nobody:nogroup "$tmp/work" "$tmp/home"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi

run_cli() {  # prefix, then arguments
  local prefix=$1; shift
  (cd "$tmp/work" && "${as_user[@]}" env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$tmp/home" \
     "$prefix/bin/kerbloom-cli" "$@")
}

before=$(cd "$tmp/prefix" && find . | sort)
out=$(run_cli "$tmp/prefix" --seed 1 --texture-size 256 --grid 4x4) || fail "kerbloom-cli failed: $out"
[[ "$(tail -n1 <<<"$out")" == "$tmp/work/output/explosion0.png" ]] || fail "printed path: $out"
[[ -s "$tmp/work/output/explosion0.png" ]] || fail "no sheet in output/ of the current folder"
[[ "$(cd "$tmp/prefix" && find . | sort)" == "$before" ]] || fail "files appeared in the install"
[[ -z "$(ls -A "$tmp/home")" ]] || fail "files appeared in the home folder: $(ls -A "$tmp/home")"

# The same seed gives the same sheet, with the installed textures; a moved
# install finds them too.
mv "$tmp/prefix" "$tmp/moved"
out=$(run_cli "$tmp/moved" --seed 1 --texture-size 256 --grid 4x4) || fail "moved install failed: $out"
cmp -s "$tmp/work/output/explosion0.png" "$tmp/work/output/explosion1.png" || fail "moved install drew another sheet"

# Without its textures an install is broken, and says so instead of drawing
# an empty sheet.
rm -r "$tmp/moved/share/kerbloom/particles"
if out=$(run_cli "$tmp/moved" --seed 1 --texture-size 256 --grid 4x4 2>&1); then
  fail "ran without particle textures: $out"
fi
grep -q "particles" <<<"$out" || fail "no word of the missing textures: $out"
[[ ! -e "$tmp/work/output/explosion2.png" ]] || fail "wrote a sheet without textures"
echo "ok"
