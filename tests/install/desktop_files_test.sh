#!/usr/bin/env bash
# Installs into a temporary prefix and checks what desktops and `man` read:
# the desktop entry and the AppStream metadata with their validators, the
# icon at each size, and the manual page rendered without warnings and
# naming every option that `kerbloom-cli --help` lists.
# Usage: desktop_files_test.sh BUILD_DIR
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
id=io.github.kerbloom.Kerbloom

"${CMAKE:-cmake}" --install "$build" --prefix "$tmp/p" >/dev/null
share=$tmp/p/share

desktop-file-validate "$share/applications/$id.desktop" || fail "desktop entry"
grep -qx "Icon=$id" "$share/applications/$id.desktop" || fail "desktop entry names another icon"
appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml" || fail "AppStream metadata"

# PNG width and height are the big-endian words at bytes 16 and 20.
for size in 48 128 256; do
  icon=$share/icons/hicolor/${size}x${size}/apps/$id.png
  [[ -f "$icon" ]] || fail "no ${size}px icon"
  read -r w h < <(od -An -tu1 -j16 -N8 "$icon" |
    awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [[ "$w $h" == "$size $size" ]] || fail "${size}px icon is ${w}x${h}"
done

page=$share/man/man1/kerbloom-cli.1
LC_ALL=C MANWIDTH=100 man --warnings -l "$page" >"$tmp/page.txt" 2>"$tmp/warnings.txt" || fail "man -l failed"
[[ ! -s "$tmp/warnings.txt" ]] || fail "man page warnings: $(cat "$tmp/warnings.txt")"
text=$(col -b <"$tmp/page.txt")
for section in NAME SYNOPSIS OPTIONS "EXIT STATUS" EXAMPLES; do
  grep -q "^$section" <<<"$text" || fail "man page has no $section section"
done
options=$("$tmp/p/bin/kerbloom-cli" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
[[ -n "$options" ]] || fail "no options in --help"
for option in $options; do
  grep -q -- "^ *$option\b" <<<"$text" || fail "the man page does not describe $option"
done
for code in 0 1 2; do
  grep -q "^ *$code  " <<<"$text" || fail "the man page does not explain exit status $code"
done
echo "ok"
