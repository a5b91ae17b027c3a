#!/usr/bin/env bash
# Runs a Windows program under Wine, in a Wine prefix of the cross prefix's and
# quietly, with the cross prefix's DLLs (Qt, libcurl) and the mingw runtime on
# its path.
set -euo pipefail
prefix=${WINDOWS_PREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/weighing-client/mingw64}
export WINEPREFIX=${WINEPREFIX:-$prefix/wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
windowsPath() { local p=${1//\//\\}; echo "Z:$p"; }
runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
export WINEPATH="$(windowsPath "$prefix/bin");$(windowsPath "$runtime");$(windowsPath /usr/x86_64-w64-mingw32/lib)"
exec /usr/lib/wine/wine64 "$@"
