# SPDX-License-Identifier: MIT
# Cross-compiles for Windows x86-64 with mingw-w64 (posix threads flavour).
# The folders below are Debian's, the only place that names them: on another
# system, give yours on the command line (cmake --preset windows
# -DMINGW_SYSROOT=... -DSTB_INCLUDE_DIR=...) instead of editing the build files.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

# The target's headers and libraries (zlib's among them: libz-mingw-w64-dev).
set(MINGW_SYSROOT "/usr/${triple}" CACHE PATH "the mingw-w64 headers and libraries, zlib's among them")
set(CMAKE_FIND_ROOT_PATH "${MINGW_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The header-only libraries serve every target: the build machine's copies
# (nlohmann-json3-dev, libstb-dev), which sit outside the sysroot.
set(NLOHMANN_JSON_HEADERS "/usr/include/nlohmann" CACHE PATH "nlohmann/json's header folder (the one holding json.hpp)")
set(STB_INCLUDE_DIR "/usr/include/stb" CACHE PATH "stb's header folder (the one holding stb_truetype.h)")
# GoogleTest has no Windows build in Debian: its sources (googletest) are
# built with the tests.
set(GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest's sources, built with the tests")

# Tests run under Wine through this wrapper (scripts/wine-run.sh).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
