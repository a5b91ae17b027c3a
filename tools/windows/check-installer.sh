#!/usr/bin/env bash
# Installs the Windows installer from build-windows/ silently under Wine, as a
# deployment tool would, tries the installed programs (weighing-cli.exe submit
# against the installed demo service, then the window and the workbench),
# removes it silently and checks that nothing is left: the folder, the Start
# menu entries and the entry under installed programs.
#
#   tools/windows/check-installer.sh      # after tools/windows/build.sh
#
# The installed programs run with nothing on Wine's path, so that a DLL the
# installer lacks is missed as it would be on a Windows machine.
set -euo pipefail
cd "$(dirname "$0")/../.."
prefix=${WINDOWS_PREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/weighing-client/mingw64}
export WINEPREFIX=${WINEPREFIX:-$prefix/wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
unset QT_PLUGIN_PATH QT_QPA_PLATFORM
bare() { WINEPATH="" /usr/lib/wine/wine64 "$@"; }

installer=$(ls build-windows/weighing-client-*-windows-x64.exe)
folder="$WINEPREFIX/drive_c/Program Files/Weighing Client"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Weighing Client"
uninstallKey='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Weighing Client'
installed='C:\Program Files\Weighing Client'
registered() { bare reg.exe query "$uninstallKey" >/dev/null 2>&1; }

work=$(mktemp -d)
demo=""
cleanup() {
  [ -n "$demo" ] && { exec 4>&-; wait "$demo" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT

echo "installer: $installer ($(du -k "$installer" | cut -f1) KB)"
bare "$installer" /S
for file in Weighing-client.exe weighing-workbench.exe weighing-cli.exe weighing-demo-service.exe Uninstall.exe \
            platforms/qwindows.dll libcurl.dll; do
  [ -f "$folder/$file" ] || { echo "not installed: $file" >&2; exit 1; }
done
for entry in "Weighing Client" "Weighing Workbench" Uninstall; do
  [ -f "$menu/$entry.lnk" ] || { echo "no Start menu entry: $entry" >&2; exit 1; }
done
registered || { echo "no entry under installed programs" >&2; exit 1; }
bare reg.exe query "$uninstallKey" /v QuietUninstallString | grep -q 'Uninstall.exe" /S'

# The installed demo on a free port until its input ends, and the installed weighing-cli against it.
mkfifo "$work/demo.in"
bare "$installed\\weighing-demo-service.exe" --until-input-ends 0 <"$work/demo.in" >"$work/demo.out" 2>&1 &
demo=$!
exec 4>"$work/demo.in"
until [ -s "$work/demo.out" ]; do
  kill -0 "$demo" 2>/dev/null || { cat "$work/demo.out" >&2; echo "the installed demo service did not start" >&2; exit 1; }
  sleep 0.1
done
endpoint=$(awk '{ print $5; exit }' "$work/demo.out")
[ "$(bare "$installed\\weighing-cli.exe" submit --endpoint "$endpoint" | head -1)" = "0" ]
# The end of its input stops it, so that the uninstaller finds none of its files in use.
exec 4>&-
wait "$demo"
demo=""

# The window and the workbench from the installed folder, on Wine's own display driver: each
# must still run after a few seconds (a missing DLL or platform plug-in ends it at once).
for program in Weighing-client weighing-workbench; do
  xvfb-run -a sh -c "WINEPATH= /usr/lib/wine/wine64 '$installed\\$program.exe' & pid=\$!
    sleep 5; kill -0 \$pid || exit 1; kill \$pid; wait \$pid 2>/dev/null; exit 0" ||
    { echo "$program.exe did not stay up" >&2; exit 1; }
done

# The uninstaller hands its work to a copy of itself and returns at once: wait for the folder and
# then the Start menu entries, which it removes last, to go.
bare "$installed\\Uninstall.exe" /S
for _ in $(seq 1 100); do [ -e "$folder" ] || [ -e "$menu" ] || break; sleep 0.2; done
[ ! -e "$folder" ] || { echo "the folder is still there after uninstalling" >&2; exit 1; }
[ ! -e "$menu" ] || { echo "the Start menu entries are still there after uninstalling" >&2; exit 1; }
! registered || { echo "still listed under installed programs after uninstalling" >&2; exit 1; }
echo "installer checked"
