#!/usr/bin/env bash
# Opens the client (or, with --workbench, the workbench) built in the folder
# given (default: build). It builds nothing: the programs must have been built
# first, and when they are missing it says which command builds them. When the
# build is for the demo service's address (a ServiceHost of 127.0.0.1 or
# localhost with a port), the demo service is started on that port first and
# stopped again when the window closes.
#
# Without a display the window would open where nobody sees it: the script
# refuses, unless --virtual-screen asks for a virtual X server (Xvfb) all the
# same; it then says which screen that is and how to look at it.
set -euo pipefail

usage="usage: tools/run-client.sh [--workbench] [--virtual-screen] [BUILD_FOLDER]"
workbench=false
virtual=false
build=build
for arg in "$@"; do
  case "$arg" in
    --workbench) workbench=true ;;
    --virtual-screen) virtual=true ;;
    -h|--help) echo "$usage"; exit 0 ;;
    -*) echo "run-client: unknown option $arg" >&2; echo "$usage" >&2; exit 2 ;;
    *) build=$arg ;;
  esac
done

if $workbench; then
  program="$build/workbench/weighing-workbench"
  targets="weighing-workbench weighing-demo-service"
  ending="Ctrl+Q or closing the window"
else
  program="$build/app/Weighing-client"
  targets="Weighing-client weighing-demo-service"
  ending="Escape or closing the window"
fi
demo="$build/demo/weighing-demo-service"
building="cmake -S . -B $build && cmake --build $build -j2 --target $targets"

if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "run-client: $build holds no build; make one first: $building" >&2
  exit 1
fi
for needed in "$program" "$demo"; do
  if [ ! -x "$needed" ]; then
    echo "run-client: $needed is not built; build it first: $building" >&2
    exit 1
  fi
done

run=("$program")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  if ! $virtual; then
    echo "run-client: there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window would open where nobody sees it." >&2
    echo "Run this on a desktop or over 'ssh -X', or add --virtual-screen to open it on a virtual X server (Xvfb) all the same." >&2
    exit 2
  fi
  # The screen's name is known only inside xvfb-run: the program is started from a shell there that says it.
  run=(xvfb-run -a sh -c 'echo "run-client: the window is on the virtual screen $DISPLAY, which nobody sees; look at it with: xwd -display $DISPLAY -root -silent | convert xwd:- window.png (packages x11-apps and imagemagick). Ctrl+C here ends it."; exec "$0"' "$program")
fi

host=$(sed -n 's/^ServiceHost:STRING=//p' "$build/CMakeCache.txt")
port=$(printf '%s\n' "$host" | sed -n 's/^\(127\.0\.0\.1\|localhost\):\([0-9][0-9]*\)$/\2/p')
if [ -z "$port" ]; then
  # A real deployment: nothing to start.
  exec "${run[@]}"
fi

log=$(mktemp)
# Its first line goes to the log, its request log to the terminal.
"$demo" "$port" >"$log" &
demo_pid=$!
stop_demo() {
  kill "$demo_pid" 2>/dev/null || true
  wait "$demo_pid" 2>/dev/null || true
  rm -f "$log"
}
trap stop_demo EXIT

# The service says where it listens once it does; if it ends first, it says why.
for _ in $(seq 100); do
  if grep -q "^Weighing demo service at" "$log"; then
    break
  fi
  if ! kill -0 "$demo_pid" 2>/dev/null; then
    echo "run-client: the demo service could not start on 127.0.0.1:$port; stop what uses that port, or configure another ServiceHost (see the README)." >&2
    exit 1
  fi
  sleep 0.05
done
head -n 1 "$log"
if $workbench; then
  echo "run-client: the workbench's built-in endpoint is the demo's; a profile or an endpoint on its Connection page sends elsewhere."
fi
echo "run-client: $ending ends the window and the demo service."

"${run[@]}"
