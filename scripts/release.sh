#!/bin/bash
# SPDX-License-Identifier: MIT
# Builds the release from the checked-out commit and writes into dist/:
#   recomp-installer-<version>-windows-x86_64.exe   the static Windows program
#   recomp-installer-<version>-linux-x86_64.tar.gz  the Linux program, its desktop entry and icons
#   recomp-installer_<debversion>_amd64.deb         the same for Debian and Ubuntu
#   SHA256SUMS                                      the three's, as sha256sum -c reads them
# Usage: scripts/release.sh [--manifest FILE] [--commit HEX]
# The version is the commit's tag, else INSTALLER_VERSION's default plus the
# short commit. The files are the same bytes wherever and whenever they are
# built from the same commit: every time in them is the commit's
# (SOURCE_DATE_EPOCH), no path of the build machine goes in, archive members
# are sorted with fixed owners and modes.
set -euo pipefail
cd "$(dirname "$0")/.."
export PATH="/usr/sbin:/usr/bin:/sbin:/bin:$PATH"

manifest=game/launcher.json
# Without --commit, the default of CMakeLists.txt, even where an earlier run
# left another in the build's cache.
commit_args=(-URECOMP_COMMIT)
while [ $# -gt 0 ]; do
  case "$1" in
    --manifest) manifest=$2; shift 2 ;;
    --commit) commit_args=(-DRECOMP_COMMIT="$2"); shift 2 ;;
    *) echo "usage: scripts/release.sh [--manifest FILE] [--commit HEX]" >&2; exit 2 ;;
  esac
done
manifest=$(realpath "$manifest")

./scripts/setup.sh --release >&2

if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "release.sh: uncommitted changes: the files will not be the commit's" >&2
fi
head=$(git rev-parse HEAD)
# Fixed length: git's own abbreviation grows with the clone's object count.
short=${head:0:8}
if tag=$(git describe --tags --exact-match 2>/dev/null); then
  version=$tag
else
  base=$(sed -n 's/^set(INSTALLER_VERSION "\([^"]*\)".*/\1/p' CMakeLists.txt)
  [ -n "$base" ] || { echo "release.sh: no INSTALLER_VERSION default in CMakeLists.txt" >&2; exit 1; }
  version=$base-$short
fi
# Debian's versions start with a digit, and a hyphen would start a Debian
# revision: v0.1.0-1a2b3c4d is 0.1.0+1a2b3c4d.
debversion=${version#v}
debversion=${debversion//-/+}
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct HEAD)
export SOURCE_DATE_EPOCH
# Files this script writes get the same modes whatever the caller's umask.
umask 022

title=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["title"])' "$manifest")
echo "release.sh: $version ($head), $title, time $SOURCE_DATE_EPOCH" >&2

settings=(-DINSTALLER_VERSION="$version" -DGAME_MANIFEST="$manifest" "${commit_args[@]}")
for preset in release-linux release-windows; do
  cmake --preset "$preset" "${settings[@]}" >&2
  cmake --build --preset "$preset" -j "$(nproc 2>/dev/null || echo 2)" --target recomp-installer >&2
done

name=recomp-installer
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf dist
mkdir dist

# Every file and folder in the archives: the commit's time.
stamp() { find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +; }
desktop_entry() {
  sed -e '/^#/d' -e "s/@TITLE@/$(printf '%s' "$title" | sed 's/[\/&]/\\&/g')/" packaging/recomp-installer.desktop.in >"$1"
}
icons() {  # the hicolor theme's folders under $1
  for png in packaging/icons/$name-*.png; do
    s=${png##*-}
    s=${s%.png}
    install -D -m 644 "$png" "$1/hicolor/${s}x${s}/apps/$name.png"
  done
}

# Windows.
cp build-release-windows/$name.exe "dist/$name-$version-windows-x86_64.exe"
chmod 644 "dist/$name-$version-windows-x86_64.exe"

# The archive: one folder named like it.
folder=$name-$version-linux-x86_64
t=$work/tar/$folder
install -D -m 755 build-release-linux/$name "$t/$name"
desktop_entry "$t/$name.desktop"
chmod 644 "$t/$name.desktop"
icons "$t/icons"
install -m 644 README.md "$t/README"
install -m 644 LICENSE THIRD_PARTY.md "$t/"
stamp "$t"
tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner --format=gnu \
  -C "$work/tar" -cf - "$folder" | gzip -9 -n >"dist/$folder.tar.gz"

# The Debian package, staged where dpkg-shlibdeps looks for a package's
# files (debian/<package>/), beside the debian/control it reads.
d=$work/pkg/debian/$name
install -D -m 755 build-release-linux/$name "$d/usr/bin/$name"
mkdir -p "$d/usr/share/applications"
desktop_entry "$d/usr/share/applications/$name.desktop"
chmod 644 "$d/usr/share/applications/$name.desktop"
icons "$d/usr/share/icons"
doc=$d/usr/share/doc/$name
mkdir -p "$doc"
# Debian's machine-readable form; the licence texts after the copyright
# lines, as its continuation lines (" ." for an empty one).
licence() {
  echo
  echo "License: $1"
  sed -n '/^Copyright/,$p' "$2" | sed -e '1d' -e '/./,$!d' -e 's/^$/./' -e 's/^/ /'
}
{
  sed '/^#/d' packaging/deb/copyright.in
  licence Expat LICENSE
  licence OFL-1.1 third_party/fonts/NotoSans-OFL.txt
} >"$doc/copyright"
maintainer=$(sed -n 's/^Maintainer: //p' packaging/deb/control.in)
{
  echo "$name ($debversion) unstable; urgency=medium"
  echo
  echo "  * Built from commit $head."
  echo
  echo " -- $maintainer  $(date -u -R -d "@$SOURCE_DATE_EPOCH")"
} | gzip -9 -n >"$doc/changelog.gz"
chmod 644 "$doc/copyright" "$doc/changelog.gz"
# The dependencies are the binary's libraries' packages. dpkg-shlibdeps
# knows the package's folder by its DEBIAN folder.
mkdir -p "$d/DEBIAN"
printf 'Source: %s\n\nPackage: %s\nArchitecture: amd64\n' "$name" "$name" >"$work/pkg/debian/control"
depends=$(cd "$work/pkg" && dpkg-shlibdeps -O "debian/$name/usr/bin/$name" | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "release.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
# Loaded when first needed (dlopen), so dpkg-shlibdeps does not see them:
# libcurl.so.4 by the first transfer (its curl_multi_wakeup came with 7.68),
# libcrypto.so.3 by the first SHA-256, libfontconfig.so.1 by the first
# fallback font (FC_COLOR came with 2.12).
depends="$depends, libcurl4 (>= 7.68.0), libssl3 (>= 3.0.0), libfontconfig1 (>= 2.12)"
size=$(du -k -s --apparent-size --exclude=DEBIAN "$d" | cut -f1)
sed -e '/^#/d' -e "s/@VERSION@/$debversion/" -e "s/@DEPENDS@/$depends/" -e "s/@SIZE@/$size/" \
  -e "s/@TITLE@/$(printf '%s' "$title" | sed 's/[\/&]/\\&/g')/" packaging/deb/control.in >"$d/DEBIAN/control"
chmod 644 "$d/DEBIAN/control"
stamp "$d"
deb=dist/${name}_${debversion}_amd64.deb
dpkg-deb --root-owner-group --threads-max=1 -Zxz --build "$d" "$deb" >&2
lintian --fail-on error "$deb" >&2

(cd dist && sha256sum -- *.exe *.tar.gz *.deb >SHA256SUMS)
cat dist/SHA256SUMS
