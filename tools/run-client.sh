#!/usr/bin/env bash
# Opens the client built in the folder given (default: build). When the
# client was built for the demo service's address (a ServiceHost of
# 127.0.0.1 or localhost with a port), the demo service is started on that
# port first and stopped again when the window closes.
set -euo pipefail

build=${1:-build}
client="$build/app/Weighing-client"
demo="$build/demo/weighing-demo-service"
host=$(sed -n 's/^ServiceHost:STRING=//p' "$build/CMakeCache.txt")

# Without a display the window goes to a virtual one.
run=("$client")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  run=(xvfb-run -a "$client")
fi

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

"${run[@]}"
