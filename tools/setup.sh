#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the client need;
# with --windows also those of the Windows build (tools/windows/build.sh).
# Safe to run again: when everything is installed it does nothing and prints nothing.
set -euo pipefail

packages=(
  g++ make cmake pkg-config
  qt6-base-dev qt6-base-dev-tools
  libcurl4-openssl-dev libxml2-dev
  libgtest-dev libbenchmark-dev libcpp-httplib-dev nlohmann-json3-dev libcli11-dev libcsv-dev libsqlite3-dev
  fonts-wine
  xvfb xauth
  ca-certificates openssl libssl-dev
  clang-14 libfuzzer-14-dev
  valgrind linux-perf time wrk nghttp2-client
  dpkg-dev file lintian scdoc desktop-file-utils appstream
  libjs-chart.js chromium
)
if [ "${1:-}" = "--windows" ]; then
  # The cross compiler, Wine to run what it builds, what the Windows libraries are built
  # with (Tcl makes SQLite's one-file source), and NSIS for the installer.
  packages+=(g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 googletest ninja-build perl tcl nsis)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
