#!/usr/bin/env bash
# Builds the Windows libraries the project needs, from Debian's own source
# packages, into a prefix kept between runs:
#   libxml2 (static), libcurl (a DLL with Schannel: the programs load it at run
#   time), libcsv (static), cpp-httplib (its header), GoogleTest (static) and
#   Qt's base module (shared: Core, Gui, Widgets, Test, the Windows and
#   offscreen platform plugins).
# Each library is rebuilt only when the version of its Debian package changes;
# the version built is kept in the prefix's stamps/ folder.
#
#   tools/windows/build-prefix.sh            # prefix: ~/.cache/weighing-client/mingw64
#   WINDOWS_PREFIX=/some/folder tools/windows/build-prefix.sh
#
# The source packages need a deb-src entry for the machine's own archive: when
# there is none, the script adds one (said on standard output) and removes it
# again when done.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=${WINDOWS_PREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/weighing-client/mingw64}
toolchain=$here/mingw64.cmake
jobs=${JOBS:-$(nproc)}
mkdir -p "$prefix/stamps" "$prefix/include" "$prefix/lib" "$prefix/bin"
work=$(mktemp -d "${TMPDIR:-/tmp}/windows-prefix.XXXXXX")

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
sourceEntry=/etc/apt/sources.list.d/weighing-client-deb-src.sources
cleanup() {
  rm -rf "$work"
  if [ -f "$sourceEntry" ]; then
    echo "Removing the deb-src entry $sourceEntry"
    $sudo rm -f "$sourceEntry"
    $sudo apt-get update -qq || true
  fi
}
trap cleanup EXIT

# The version of the Debian package a library is built from; its source is
# fetched at the same version.
versionOf() { dpkg-query -W -f='${source:Version}' "$1"; }
current() { [ "$(cat "$prefix/stamps/$1" 2>/dev/null)" = "$2" ]; }
stamp() { echo "$2" > "$prefix/stamps/$1"; }

sourcesReady=""
# Unpacks Debian's source package $1 at version $2 (its patches applied) in $work and prints its folder.
unpackSource() {
  if [ -z "$sourcesReady" ]; then
    if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
      echo "Adding a deb-src entry for the machine's own archive: $sourceEntry" >&2
      sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $sudo tee "$sourceEntry" >/dev/null
    fi
    $sudo apt-get update -qq
    sourcesReady=yes
  fi
  (cd "$work" && apt-get source -qq --download-only "$1=$2" >/dev/null &&
     dpkg-source -x "$1"_*.dsc "$1-src" >/dev/null)
  echo "$work/$1-src"
}

# Configures, builds and installs the CMake project in folder $3 as library $1
# at version $2, with the options that follow, and notes the version.
buildWithCMake() {
  local name=$1 version=$2 source=$3
  shift 3
  cmake -G Ninja -S "$source" -B "$work/$name" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DWINDOWS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >/dev/null
  cmake --build "$work/$name" -j"$jobs" >/dev/null
  cmake --install "$work/$name" >/dev/null
  stamp "$name" "$version"
}

buildGoogleTest() {
  local version; version=$(versionOf googletest)
  current googletest "$version" && return
  echo "GoogleTest $version"
  buildWithCMake googletest "$version" /usr/src/googletest -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF
}

buildLibxml2() {
  local version; version=$(versionOf libxml2-dev)
  current libxml2 "$version" && return
  echo "libxml2 $version"
  local src; src=$(unpackSource libxml2 "$version")
  local off=""
  for option in PYTHON ICONV LZMA ZLIB PROGRAMS TESTS HTTP FTP MODULES; do off+=" -DLIBXML2_WITH_$option=OFF"; done
  # shellcheck disable=SC2086
  buildWithCMake libxml2 "$version" "$src" -DBUILD_SHARED_LIBS=OFF $off
}

buildCurl() {
  local version; version=$(versionOf libcurl4-openssl-dev)
  current curl "$version" && return
  echo "libcurl $version"
  local src; src=$(unpackSource curl "$version")
  buildWithCMake curl "$version" "$src" -DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_LIBSSH2=OFF \
    -DUSE_NGHTTP2=OFF -DCURL_DISABLE_LDAP=ON -DCURL_USE_LIBPSL=OFF -DCMAKE_SHARED_LINKER_FLAGS="-static-libgcc"
}

# libcsv is one C file: built as a static library as its own build would.
buildLibcsv() {
  local version; version=$(versionOf libcsv-dev)
  current libcsv "$version" && return
  echo "libcsv $version"
  local src; src=$(unpackSource libcsv "$version")
  x86_64-w64-mingw32-gcc-posix -O2 -c "$src/libcsv.c" -o "$work/libcsv.o"
  x86_64-w64-mingw32-ar rcs "$prefix/lib/libcsv.a" "$work/libcsv.o"
  cp "$src/csv.h" "$prefix/include/"
  stamp libcsv "$version"
}

# On Windows cpp-httplib is used as the single header its source ships.
buildHttplib() {
  local version; version=$(versionOf libcpp-httplib-dev)
  current cpp-httplib "$version" && return
  echo "cpp-httplib $version"
  local src; src=$(unpackSource cpp-httplib "$version")
  cp "$src/httplib.h" "$prefix/include/"
  stamp cpp-httplib "$version"
}

# Header-only libraries: Debian's own headers serve every target.
copyHeaderLibraries() {
  local version; version="$(versionOf nlohmann-json3-dev) $(versionOf libcli11-dev)"
  current headers "$version" && return
  cp -r /usr/include/nlohmann /usr/include/CLI "$prefix/include/"
  mkdir -p "$prefix/share/cmake"
  cp -r /usr/share/cmake/nlohmann_json /usr/share/cmake/CLI11 "$prefix/share/cmake/"
  stamp headers "$version"
}

buildQt() {
  local version; version=$(versionOf qt6-base-dev)
  current qtbase "$version" && return
  echo "Qt base $version (about 25 minutes on 2 cores)"
  local src; src=$(unpackSource qt6-base "$version")
  local off=""
  for feature in sql network dbus printsupport concurrent xml vulkan icu glib zstd opengl tabletevent \
                 system_zlib system_pcre2 system_png system_jpeg system_freetype system_harfbuzz \
                 system_doubleconversion; do
    off+=" -DFEATURE_$feature=OFF"
  done
  # shellcheck disable=SC2086
  buildWithCMake qtbase "$version" "$src" -DBUILD_SHARED_LIBS=ON \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DFEATURE_testlib=ON -DINPUT_opengl=no $off
}

buildGoogleTest
buildLibxml2
buildLibcsv
buildHttplib
copyHeaderLibraries
buildCurl
buildQt
echo "Windows libraries ready in $prefix"
