#!/usr/bin/env bash
# Builds the window, weighing-cli and the demo service for 64-bit Windows,
# runs every test under Wine, packs the Windows folder and its installer:
#   build-windows/weighing-client-<version>-windows-x64.zip
#   build-windows/weighing-client-<version>-windows-x64.exe
# and checks the installer: a silent install, the installed programs, a
# silent removal (tools/windows/check-installer.sh).
#
#   tools/windows/build.sh
#
# The Windows libraries (libxml2, libcurl, libcsv, GoogleTest, Qt's base
# module) are built first when they are missing or their Debian version has
# changed: about 20 minutes on 2 idle cores the first time, nothing after that
# (tools/windows/build-prefix.sh; WINDOWS_PREFIX says where they are kept).
set -euo pipefail
cd "$(dirname "$0")/../.."
tools/setup.sh --windows
export WINDOWS_PREFIX=${WINDOWS_PREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/weighing-client/mingw64}
tools/windows/build-prefix.sh

# The Wine prefix is made once, before tests may start programs side by side.
export WINEPREFIX=${WINEPREFIX:-$WINDOWS_PREFIX/wine}
tools/windows/wine-run.sh wineboot.exe --init >/dev/null 2>&1 || true
# Wine keeps its own background programs only while a Windows program runs;
# stopped and started again around each test program, they would add about
# 3 seconds to each. A program that waits for the end of its input keeps
# them for the whole run.
keepAlive=$(mktemp -u "${TMPDIR:-/tmp}/wine-keep-alive.XXXXXX")
mkfifo "$keepAlive"
tools/windows/wine-run.sh cmd.exe /c more <"$keepAlive" >/dev/null 2>&1 &
keeper=$!
exec 3>"$keepAlive"
rm -f "$keepAlive"
trap 'exec 3>&-; wait $keeper || true' EXIT

# -O2 as on Linux: -O3 takes a tenth longer to compile, for nothing these programs would notice.
cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/tools/windows/mingw64.cmake" \
  -DWINDOWS_PREFIX="$WINDOWS_PREFIX" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG"
cmake --build build-windows -j"$(nproc)"
ctest --test-dir build-windows --output-on-failure --timeout 300
(cd build-windows && cpack -G ZIP >/dev/null && cpack -G NSIS >/dev/null && ls -l ./*.zip ./*-x64.exe)
tools/windows/check-installer.sh
