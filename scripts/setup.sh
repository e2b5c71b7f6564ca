#!/bin/bash
# SPDX-License-Identifier: MIT
# Shared set-up for run.sh, test.sh and release.sh: installs the Debian
# packages that are missing (apt-get update only when something is missing),
# then configures and builds the given preset.
# Usage: scripts/setup.sh [--run] [--windows] [--release] PRESET...
# --run adds what the program needs as it runs on a desktop (run.sh), and
# leaves out what only the tests need; --release installs what the release
# command builds and packs with (release.sh), without the tests' either;
# --windows adds the Windows cross build and Wine for its tests.
set -euo pipefail
cd "$(dirname "$0")/.."
# The tools the build and the tests run (python3, unzip, zip, curl, ...) are
# the Debian packages' that setup.sh installs, even where another copy comes
# first on the caller's PATH.
export PATH="/usr/sbin:/usr/bin:/sbin:/bin:$PATH"

# What the program is built from (the program preset, with BUILD_TESTING off).
linux_packages=(
  g++ cmake ninja-build pkg-config
  libsdl2-dev libx11-dev libcurl4-openssl-dev libssl-dev zlib1g-dev libstb-dev nlohmann-json3-dev libfontconfig-dev
  libatk1.0-dev libatk-bridge2.0-dev libdbus-1-dev  # the accessibility bridge's headers; libdbus to ask for it
  gettext  # msgfmt compiles po/*.po into the program; xgettext and msgmerge keep them in step
)
# What the tests, the benchmarks and the fuzz targets add.
check_packages=(
  git python3 curl
  openssl  # a TLS 1.1 server (s_server) that the HTTP client must refuse
  fonts-noto-core  # Noto Sans Thai: a system font the fallback tests find for Thai
  googletest libgtest-dev libbenchmark-dev libre2-dev libcpp-httplib-dev libzip-dev
  zip unzip libarchive-tools xvfb xdotool imagemagick desktop-file-utils x11-utils procps
  x11-xserver-utils libglib2.0-bin  # xrdb for the desktop-scale test; gio launches the shortcuts
  clang libclang-rt-14-dev llvm  # the clang and fuzz presets; llvm-symbolizer for sanitizer traces
  icoutils librsvg2-bin  # scripts/icons.sh: the icons from their drawing
  strace  # holds a build at the moment its state file is written (the leftovers test)
  cmake ninja-build gcc  # the toolchain tests build a C project with them, whatever the build itself uses
)
windows_packages=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev)
# The Windows build's tests run under Wine; locales has the sources of the
# host locales that Wine takes the display language from (made by localedef
# in the test).
wine_packages=(wine64 locales)
# The release command: the version from git, the title from the manifest
# (python3), the Debian package's dependencies (dpkg-shlibdeps) and its
# check (lintian).
release_packages=(git python3 dpkg-dev lintian)
# A font with Chinese, Japanese and Korean glyphs for the tests of the
# fallback fonts (Debian's Droid Sans Fallback has only three Hangul
# syllables); a small TrueType collection, so a font's index in its file is
# tested too. A user's machine without such a font shows boxes instead.
# Then, for the screen reader's walk: a private session bus, the
# accessibility bus's launcher and registry, and the AT-SPI client library
# for Python.
test_packages=(fonts-wqy-microhei dbus-daemon dbus-bin at-spi2-core python3-gi gir1.2-atspi-2.0)
# The folder dialog (the game's and the build's folders), the opener of
# folders, logs and web pages, and the bridge that screen readers reach the
# window through (loaded when the desktop's accessibility is on).
run_packages=(zenity xdg-utils libatk-bridge2.0-0)

want=("${linux_packages[@]}")
presets=()
checks=true
for arg in "$@"; do
  case "$arg" in
    --windows) want+=("${windows_packages[@]}" "${wine_packages[@]}") ;;
    --run)
      checks=false
      want+=("${run_packages[@]}")
      ;;
    --release)
      checks=false
      want+=("${windows_packages[@]}" "${release_packages[@]}")
      ;;
    *) presets+=("$arg") ;;
  esac
done
$checks && want+=("${check_packages[@]}" "${test_packages[@]}")

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Installing: ${missing[*]}" >&2
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq >&2
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

jobs=$(nproc 2>/dev/null || echo 2)
for preset in "${presets[@]}"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
