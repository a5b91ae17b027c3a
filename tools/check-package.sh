#!/usr/bin/env bash
# Builds the Debian package from the build in build/, checks it with lintian,
# installs it as a user would (apt-get install ./FILE.deb), tries the
# installed programs, and removes the package again.
set -euo pipefail
cd "$(dirname "$0")/.."
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

(cd build && rm -f weighing-client_*.deb && cpack -G DEB >/dev/null)
deb=$(ls build/weighing-client_*.deb)
echo "package: $deb ($(du -k "$deb" | cut -f1) KB)"
lintian --fail-on error "$deb"

export DEBIAN_FRONTEND=noninteractive
$sudo apt-get install -y -qq "./$deb" >/dev/null
work=$(mktemp -d)
demo=""
cleanup() {
  [ -n "$demo" ] && kill "$demo" 2>/dev/null && wait "$demo" 2>/dev/null
  rm -rf "$work"
  $sudo apt-get remove -y -qq weighing-client >/dev/null
}
trap cleanup EXIT

weighing-cli --help >/dev/null
man -w weighing-cli weighing-demo-service weighing-client weighing-workbench >/dev/null
desktop-file-validate /usr/share/applications/org.example.WeighingClient.desktop
desktop-file-validate /usr/share/applications/org.example.WeighingWorkbench.desktop
appstreamcli validate --no-net /usr/share/metainfo/org.example.WeighingClient.metainfo.xml >/dev/null
appstreamcli validate --no-net /usr/share/metainfo/org.example.WeighingWorkbench.metainfo.xml >/dev/null

# The installed demo on a free port, and the installed weighing-cli against it.
weighing-demo-service 0 > "$work/demo.out" 2>/dev/null &
demo=$!
until [ -s "$work/demo.out" ]; do sleep 0.1; done
endpoint=$(awk '{ print $5; exit }' "$work/demo.out")
[ "$(weighing-cli submit --endpoint "$endpoint" | head -1)" = "0" ]
weighing-cli check /usr/share/doc/weighing-client/examples/records.csv --endpoint "$endpoint" >/dev/null
weighing-cli --version | grep -q '^weighing-cli [0-9]'
weighing-cli inspect --operations --wsdl "$endpoint?wsdl" | grep -q 'operation SubmitDocument_0602'
weighing-cli load --duration 1s --rate 50 --concurrency 2 --endpoint "$endpoint" --threshold 'errors<1%' --json |
  grep -q '"held":true'

# The window and the workbench, each started by the Exec line of its menu
# entry, run until they are closed; the workbench keeps its settings and
# history in the work folder here.
for entry in org.example.WeighingClient org.example.WeighingWorkbench; do
  exec_line=$(sed -n '/^Exec=/{s/^Exec=//; s/ %[fFuU]//; p}' /usr/share/applications/$entry.desktop)
  XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
    xvfb-run -a sh -c "$exec_line & pid=\$!; sleep 3; kill -0 \$pid || exit 1; kill \$pid; wait \$pid; exit 0"
done
[ -d "$work/data/weighing-client/weighing-workbench" ]
echo "installed package checked"
