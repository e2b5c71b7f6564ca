#!/bin/bash
# SPDX-License-Identifier: MIT
# The release's check (test.sh's release stage): builds the release of the
# committed HEAD twice, from two clones in two folders of different names
# and depths, one after the other, and requires the same SHA256SUMS; then
# checks that the .exe imports only KnownDLLs eagerly, unpacks the archive
# and takes its screenshots, installs the Debian package into a throwaway
# root and checks its files, and takes the screenshots of the .exe under Wine
# (in $WINEPREFIX when set, else a fresh prefix).
# Uncommitted changes are not in the release: this checks the commit.
set -euo pipefail
cd "$(dirname "$0")/.."
export PATH="/usr/sbin:/usr/bin:/sbin:/bin:$PATH"
# Xvfb, Wine and desktop-file-validate, when this runs by itself.
./scripts/setup.sh --windows

tmp=$(mktemp -d /tmp/recomp-release.XXXXXX)
own_prefix=false
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  if $own_prefix; then
    timeout 30 "$(command -v wineserver || echo /usr/lib/wine/wineserver)" -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "release-check: $*" >&2
  exit 1
}

# Two builds. A path of either folder in a file would differ between them.
first=$tmp/a/recomp-installer
second=$tmp/second-build/somewhere/deeper/src
for dir in "$first" "$second"; do
  git clone -q --no-hardlinks . "$dir"
  (cd "$dir" && ./scripts/release.sh >"$tmp/release.log" 2>&1) || {
    tail -40 "$tmp/release.log" >&2
    fail "scripts/release.sh failed in $dir"
  }
done
echo "SHA256SUMS of the two builds:"
paste "$first/dist/SHA256SUMS" "$second/dist/SHA256SUMS" | awk '{ printf "  %s\n    %s  %s\n", $2, $1, $3 }'
cmp -s "$first/dist/SHA256SUMS" "$second/dist/SHA256SUMS" || fail "the two builds differ"
dist=$first/dist
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the files"
ls -l "$dist"

exe=$(echo "$dist"/recomp-installer-*-windows-x86_64.exe)
tarball=$(echo "$dist"/recomp-installer-*-linux-x86_64.tar.gz)
deb=$(echo "$dist"/recomp-installer_*_amd64.deb)
for f in "$exe" "$tarball" "$deb"; do [ -f "$f" ] || fail "missing: $f"; done
# Only KnownDLLs imported eagerly: nothing beside the .exe loads before main.
./scripts/check-imports.sh "$exe" || fail "the .exe imports a DLL that is not a KnownDLL"

# The program takes its six screenshots as a fresh user without a display.
shots_ok() {
  local n
  n=$(find "$1" -name 'screen-*.png' | wc -l)
  [ "$n" -eq 6 ] || fail "$2: $n screenshots in $1, not 6"
  echo "$2: six screenshots"
}
linux_shots() {
  local home=$tmp/user-$1
  mkdir -p "$home/config" "$home/tmp"
  env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/config" TMPDIR="$home/tmp" \
    SDL_VIDEODRIVER=dummy timeout 120 "$2" -shots "$home/shots" || fail "$2 -shots failed"
  shots_ok "$home/shots" "$1"
}

# The archive: one folder, named like the archive.
folder=$(basename "$tarball" .tar.gz)
mkdir "$tmp/unpacked"
tar -C "$tmp/unpacked" -xzf "$tarball"
[ "$(ls "$tmp/unpacked")" = "$folder" ] || fail "the archive does not unpack into $folder alone"
for f in recomp-installer recomp-installer.desktop README LICENSE THIRD_PARTY.md \
  icons/hicolor/16x16/apps/recomp-installer.png icons/hicolor/256x256/apps/recomp-installer.png; do
  [ -f "$tmp/unpacked/$folder/$f" ] || fail "the archive lacks $f"
done
desktop-file-validate "$tmp/unpacked/$folder/recomp-installer.desktop" || fail "the desktop entry is not valid"
linux_shots archive "$tmp/unpacked/$folder/recomp-installer"

# The Debian package, installed into an empty root: its files where Debian
# puts them, the same program as the archive's, dependencies from the binary.
root=$tmp/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# The empty root has none of the dependencies: dpkg says so, and goes on.
dpkg --root="$root" --force-depends -i "$deb" >"$tmp/dpkg.log" 2>&1 || {
  cat "$tmp/dpkg.log" >&2
  fail "dpkg -i into $root failed"
}
dpkg --root="$root" -L recomp-installer >"$tmp/installed"
for f in /usr/bin/recomp-installer /usr/share/applications/recomp-installer.desktop \
  /usr/share/icons/hicolor/48x48/apps/recomp-installer.png /usr/share/doc/recomp-installer/copyright \
  /usr/share/doc/recomp-installer/changelog.gz; do
  grep -qx "$f" "$tmp/installed" || fail "the package does not install $f"
  [ -f "$root$f" ] || fail "$root$f is missing"
done
cmp -s "$root/usr/bin/recomp-installer" "$tmp/unpacked/$folder/recomp-installer" ||
  fail "the package's program is not the archive's"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libsdl2 "libcurl4 (>= 7.68.0)" "libssl3 (>= 3.0.0)" "libfontconfig1 (>= 2.12)"; do
  [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
# libcurl, libcrypto and fontconfig are loaded when first needed, not linked.
if readelf -d "$root/usr/bin/recomp-installer" | grep -E -q 'NEEDED.*(libcurl|libcrypto|libfontconfig)'; then
  fail "the program links libcurl, libcrypto or fontconfig: they are to be loaded when first needed"
fi
echo "package: installs $(wc -l <"$tmp/installed") paths; Depends: $depends"

# The .exe under Wine, on a display of its own.
if [ -z "${WINEPREFIX:-}" ]; then
  WINEPREFIX=$(mktemp -d /tmp/recomp-wine-prefix.XXXXXX)
  own_prefix=true
  export WINEPREFIX WINEDEBUG=-all
  ./scripts/wine-prefix.sh
fi
# Xvfb picks a free display and writes its number into a FIFO (opened
# both ways here, so neither side waits for the other to open it).
mkfifo "$tmp/display"
exec {displayfd}<>"$tmp/display"
Xvfb -displayfd "$displayfd" -nolisten tcp -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb=$!
read -r -t 20 -u "$displayfd" display || fail "Xvfb did not report its display"
shots=$tmp/user-windows/shots
mkdir -p "$shots"
DISPLAY=:$display WINE_TIMEOUT=120 ./scripts/wine-run.sh "$exe" -shots "Z:${shots//\//\\}" ||
  fail "$exe -shots failed under Wine"
shots_ok "$shots" "windows"
echo "release-check: the two builds agree, and every artifact works"
