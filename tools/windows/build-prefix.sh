#!/usr/bin/env bash
# Builds the Windows libraries the project needs, from Debian's own source
# packages, into a prefix kept between runs:
#   libxml2 (static), libcurl (a DLL with Schannel: the programs load it at run
#   time), libcsv (static), SQLite (static), cpp-httplib (its header), GoogleTest (static),
#   OpenSSL (static, for the tests' https servers and certificates only: the
#   programs speak https through Schannel) and Qt's base module (shared: Core,
#   Gui, Widgets, Test, the Windows and offscreen platform plugins).
# Each library is rebuilt only when the version of its Debian package (for Qt:
# or the options it is built with) changes; what was built is kept in the
# prefix's stamps/ folder.
#
#   tools/windows/build-prefix.sh            # prefix: ~/.cache/weighing-client/mingw64
#   WINDOWS_PREFIX=/some/folder tools/windows/build-prefix.sh
#
# The source packages need a deb-src entry for the machine's own archive: when
# there is none, the script adds one (said on standard output) and removes it
# again once every source is fetched. All sources are fetched before the first
# build starts, so that apt is left alone during the long builds (.ci/run
# builds the libraries beside other work that installs packages).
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
removeSourceEntry() {
  if [ -f "$sourceEntry" ]; then
    echo "Removing the deb-src entry $sourceEntry"
    $sudo rm -f "$sourceEntry"
    $sudo apt-get update -qq || true
  fi
}
trap 'rm -rf "$work"; removeSourceEntry' EXIT

# Qt's base module with only what the programs and their tests use: Core, Gui, Widgets, Test,
# the Windows and offscreen platform plug-ins and the Windows style. Left out besides the
# modules: the Direct2D platform plug-in (a second build of the Windows one; the DirectWrite
# font engine it shares with Gui stays), JPEG with its bundled library, the GIF and ICO
# plug-ins, PDF, ODF and Markdown documents, animated images, and the widgets and dialogs no
# window here shows (graphics views, MDI areas, wizards, colour and font dialogs and the
# like; file dialogs, date edits and item views stay). Everything is built for
# size (-Os) instead of -O2, and -O3 for Core and Gui: that compiles in a fifth less time
# and gives smaller DLLs; speed is not what these DLLs are chosen for.
qtOptions=(-DBUILD_SHARED_LIBS=ON -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DFEATURE_testlib=ON -DINPUT_opengl=no -DFEATURE_optimize_size=ON)
for feature in sql network dbus printsupport concurrent xml vulkan icu glib zstd opengl tabletevent \
               system_zlib system_pcre2 system_png system_jpeg system_freetype system_harfbuzz \
               system_doubleconversion direct2d1_1 jpeg gif ico pdf textodfwriter textmarkdownreader \
               textmarkdownwriter movie \
               graphicsview mdiarea colordialog fontdialog fontcombobox wizard commandlinkbutton \
               lcdnumber dial splashscreen keysequenceedit toolbox columnview undoview datawidgetmapper; do
  qtOptions+=("-DFEATURE_$feature=OFF")
done

# What each library is built from: the version of the Debian package (its source is fetched
# at the same version) and, where one is fetched, the source package.
versionOf() { dpkg-query -W -f='${source:Version}' "$1"; }
declare -A version=(
  [googletest]=$(versionOf googletest)
  [libxml2]=$(versionOf libxml2-dev)
  [libcsv]=$(versionOf libcsv-dev)
  [sqlite3]=$(versionOf libsqlite3-dev)
  [cpp-httplib]=$(versionOf libcpp-httplib-dev)
  [headers]="$(versionOf nlohmann-json3-dev) $(versionOf libcli11-dev)"
  [curl]=$(versionOf libcurl4-openssl-dev)
  # OpenSSL only makes the tests' certificates and serves their https: any version of
  # Debian 12's series does, and the machine's own is often one the archive no longer serves.
  [openssl]="3.0 series"
  [qtbase]="$(versionOf qt6-base-dev) $(echo "${qtOptions[*]}" | md5sum | cut -c1-12)"
)
declare -A sourcePackage=([libxml2]=libxml2 [libcsv]=libcsv [sqlite3]=sqlite3 [cpp-httplib]=cpp-httplib [curl]=curl [openssl]=openssl [qtbase]=qt6-base)
declare -A source=()

current() { [ "$(cat "$prefix/stamps/$1" 2>/dev/null)" = "${version[$1]}" ]; }
stamp() { echo "${version[$1]}" > "$prefix/stamps/$1"; }

# Unpacks the source of every library to be built (Debian's patches applied) in $work.
fetchSources() {
  local name wanted=()
  for name in "${!sourcePackage[@]}"; do current "$name" || wanted+=("$name"); done
  [ ${#wanted[@]} -eq 0 ] && return
  if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
    echo "Adding a deb-src entry for the machine's own archive: $sourceEntry"
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $sudo tee "$sourceEntry" >/dev/null
  fi
  $sudo apt-get update -qq
  for name in "${wanted[@]}"; do
    local package=${sourcePackage[$name]} candidates=${version[$name]%% *}
    [ "$name" = openssl ] && candidates=$(apt-cache showsrc openssl | sed -n 's/^Version: 3\.0\./&/p' | sed 's/^Version: //' | sort -rV)
    for candidate in $candidates; do
      (cd "$work" && apt-get source -qq --download-only "$package=$candidate" >/dev/null 2>&1) && break
    done
    (cd "$work" && dpkg-source -x "$package"_*.dsc "$package-src" >/dev/null 2>&1)
    source[$name]=$work/$package-src
  done
  removeSourceEntry
}

# Configures, builds and installs the CMake project in folder $2 as library $1,
# with the options that follow, and notes its version.
buildWithCMake() {
  local name=$1 folder=$2
  shift 2
  cmake -G Ninja -S "$folder" -B "$work/$name" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DWINDOWS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >/dev/null
  cmake --build "$work/$name" -j"$jobs" >/dev/null
  cmake --install "$work/$name" >/dev/null
  stamp "$name"
}

buildGoogleTest() {
  current googletest && return
  echo "GoogleTest ${version[googletest]}"
  buildWithCMake googletest /usr/src/googletest -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF
}

buildLibxml2() {
  current libxml2 && return
  echo "libxml2 ${version[libxml2]}"
  local off=()
  for option in PYTHON ICONV LZMA ZLIB PROGRAMS TESTS HTTP FTP MODULES; do off+=("-DLIBXML2_WITH_$option=OFF"); done
  buildWithCMake libxml2 "${source[libxml2]}" -DBUILD_SHARED_LIBS=OFF "${off[@]}"
}

buildCurl() {
  current curl && return
  echo "libcurl ${version[curl]}"
  buildWithCMake curl "${source[curl]}" -DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_LIBSSH2=OFF \
    -DUSE_NGHTTP2=OFF -DCURL_DISABLE_LDAP=ON -DCURL_USE_LIBPSL=OFF -DCMAKE_SHARED_LINKER_FLAGS="-static-libgcc"
}

# libcsv is one C file: built as a static library as its own build would.
buildLibcsv() {
  current libcsv && return
  echo "libcsv ${version[libcsv]}"
  x86_64-w64-mingw32-gcc-posix -O2 -c "${source[libcsv]}/libcsv.c" -o "$work/libcsv.o"
  x86_64-w64-mingw32-ar rcs "$prefix/lib/libcsv.a" "$work/libcsv.o"
  cp "${source[libcsv]}/csv.h" "$prefix/include/"
  stamp libcsv
}

# SQLite as its one-file form, which its source tree makes (with Tcl), built as a static library.
buildSqlite() {
  current sqlite3 && return
  echo "SQLite ${version[sqlite3]}"
  mkdir -p "$work/sqlite3"
  (cd "$work/sqlite3" && "${source[sqlite3]}/configure" --disable-tcl >/dev/null && make sqlite3.c >/dev/null)
  x86_64-w64-mingw32-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION -c "$work/sqlite3/sqlite3.c" \
    -o "$work/sqlite3.o"
  x86_64-w64-mingw32-ar rcs "$prefix/lib/libsqlite3.a" "$work/sqlite3.o"
  cp "$work/sqlite3/sqlite3.h" "$prefix/include/"
  stamp sqlite3
}

# On Windows cpp-httplib is used as the single header its source ships.
buildHttplib() {
  current cpp-httplib && return
  echo "cpp-httplib ${version[cpp-httplib]}"
  cp "${source[cpp-httplib]}/httplib.h" "$prefix/include/"
  stamp cpp-httplib
}

# Header-only libraries: Debian's own headers serve every target.
copyHeaderLibraries() {
  current headers && return
  cp -r /usr/include/nlohmann /usr/include/CLI "$prefix/include/"
  mkdir -p "$prefix/share/cmake"
  cp -r /usr/share/cmake/nlohmann_json /usr/share/cmake/CLI11 "$prefix/share/cmake/"
  stamp headers
}

# Only the libraries and their headers: no programs, tests or manuals. The tests make their
# certificates and run their servers with it; how fast it is does not matter there, so no
# assembly (which would need its own tools).
buildOpenssl() {
  current openssl && return
  echo "OpenSSL ${version[openssl]}"
  # Its build warns at length about Windows sockets: shown only when it fails.
  if ! (cd "${source[openssl]}" &&
          ./Configure mingw64 --cross-compile-prefix=x86_64-w64-mingw32- CC=gcc-posix --prefix="$prefix" \
            --libdir=lib no-shared no-tests no-asm no-engine && make -j"$jobs" build_libs && make install_dev) \
       >"$work/openssl.log" 2>&1; then
    tail -50 "$work/openssl.log"
    return 1
  fi
  stamp openssl
}

buildQt() {
  current qtbase && return
  echo "Qt base ${version[qtbase]} (about 15 minutes on 2 idle cores)"
  buildWithCMake qtbase "${source[qtbase]}" "${qtOptions[@]}"
}

fetchSources
buildGoogleTest
buildLibxml2
buildLibcsv
buildSqlite
buildHttplib
copyHeaderLibraries
buildCurl
buildOpenssl
buildQt
echo "Windows libraries ready in $prefix"
