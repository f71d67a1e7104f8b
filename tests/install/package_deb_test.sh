#!/usr/bin/env bash
# Builds the .deb from the build folder with cpack and checks it without
# installing it: its name, its fields, Depends computed from the programs
# plus the libraries they open at run time, and the files it holds.
# Usage: package_deb_test.sh BUILD_DIR CPACK_COMMAND VERSION
set -euo pipefail
build=$1 cpack=$2 version=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$tmp" && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log" 2>&1) ||
  fail "cpack: $(cat "$tmp/cpack.log")"
arch=$(dpkg --print-architecture)
deb=$tmp/kerbloom_${version}_${arch}.deb
[[ -f "$deb" ]] || fail "no $(basename "$deb"); made: $(ls "$tmp")"

field() { dpkg-deb -f "$deb" "$1"; }
[[ "$(field Package)" == kerbloom ]] || fail "Package: $(field Package)"
[[ "$(field Version)" == "$version" ]] || fail "Version: $(field Version)"
[[ "$(field Architecture)" == "$arch" ]] || fail "Architecture: $(field Architecture)"
depends=$(field Depends)
# From the programs' own links (dpkg-shlibdeps) and from what they dlopen.
for package in libc6 libstdc++6 libqt6widgets6 libegl1 libspng0 libjpeg62-turbo libfreetype6 \
               libglu1-mesa libgl1-mesa-dri libegl-mesa0; do
  sed 's/ *([^)]*)//g; s/ *[,|] */\n/g' <<<"$depends" | grep -qxF "$package" || fail "Depends lacks $package: $depends"
done

dpkg-deb -c "$deb" | awk '{print $6}' >"$tmp/files"
for file in usr/bin/kerbloom usr/bin/kerbloom-cli \
            usr/share/kerbloom/particles/particle_default.dds usr/share/kerbloom/particles/spark_default.dds \
            usr/share/doc/kerbloom/readme.html usr/share/applications/io.github.kerbloom.Kerbloom.desktop \
            usr/share/metainfo/io.github.kerbloom.Kerbloom.metainfo.xml \
            usr/share/icons/hicolor/256x256/apps/io.github.kerbloom.Kerbloom.png \
            usr/share/man/man1/kerbloom-cli.1; do
  grep -qx "\./$file" "$tmp/files" || fail "the package lacks /$file"
done
# Nothing of the build or the tests goes along.
if grep -E 'test_|bench|/include/|\.a$|settings\.cfg|/output/' "$tmp/files"; then
  fail "the package holds files it should not"
fi
echo "ok"
