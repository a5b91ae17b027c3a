#!/usr/bin/env bash
# weighing-cli load beside wrk, h2load and (where it is installed) autocannon,
# on a built tree (default: build). The clients run on one core, the servers
# on others; every figure is the median of ROUNDS interleaved rounds (default
# 3) of RUN seconds each (default 4). Against build/bench/replay_server (one
# captured answer, no SOAP work) at 1 and 16 connections:
#   "load/wrk calls ratio at C connections: R"       calls per second, load's over wrk's
#   "load/wrk client CPU ratio at C connections: R"   client CPU per call, load's over wrk's
#   "load/autocannon calls ratio at 16 connections: R"
# Against the demo service (on two cores where there are three), 16 connections:
#   "demo calls/s at 16 connections: N"
#   "demo/load CPU per call ratio: R"                the demo's CPU per call over load's
# At a fixed rate against the replay server, one connection:
#   "load --rate 2000 p50/h2load p50 ratio: R"       and the p50, p99 and max of both
# load reads and judges every answer; wrk, h2load and autocannon read none.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${ROUNDS:-3}
run=${RUN:-4}
cli=$build/cli/weighing-cli
replay=$build/bench/replay_server
demo=$build/demo/weighing-demo-service
for tool in wrk h2load; do
  command -v $tool >/dev/null || { echo "$tool is missing: tools/setup.sh installs it" >&2; exit 1; }
done

cores=$(nproc)
client=0
server=1
servers=$([ "$cores" -ge 3 ] && echo 1,2 || echo 1)
work=$(mktemp -d)
pids=()
cleanup() {
  exec 3>&-
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

"$replay" --request >"$work/request.xml"
action=$("$replay" --action)
cat >"$work/post.lua" <<EOF
wrk.method = "POST"
wrk.body = io.open("$work/request.xml"):read("*a")
wrk.headers["Content-Type"] = 'text/xml; charset="utf-8"'
wrk.headers["SOAPAction"] = '$action'
EOF

# The replay server, serving until the script ends and its standard input with it.
mkfifo "$work/replay.in"
taskset -c $server "$replay" 0 >"$work/port" <"$work/replay.in" &
pids+=($!)
exec 3>"$work/replay.in"
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
url="http://127.0.0.1:$(cat "$work/port")/TALUN_0602/TALUN_0602.asmx"

# CPU seconds (user and system) of a client run: `timed FILE COMMAND...`.
timed() {
  local out=$1
  shift
  /usr/bin/time -f "%U %S" -o "$out.cpu" taskset -c $client "$@" >"$out" 2>/dev/null
  # The last line: GNU time says first when the command exits with another status than 0.
  tail -1 "$out.cpu" | awk '{ print $1 + $2 }'
}
# The first value of KEY in the JSON of FILE: `json FILE KEY` (the summary's own come before the per-second ones).
json() { grep -o "\"$2\":[0-9.e+-]*" "$1" | head -1 | cut -d: -f2; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

declare -A calls cpu
for round in $(seq "$rounds"); do
  for c in 1 16; do
    t=$(timed "$work/wrk" wrk -t1 -c$c -d${run}s -s "$work/post.lua" "$url")
    n=$(sed -n 's/^ *\([0-9]*\) requests in.*/\1/p' "$work/wrk")
    calls[wrk$c]+="$(awk -v n="$n" -v s="$run" 'BEGIN { print n / s }') "
    cpu[wrk$c]+="$(awk -v t="$t" -v n="$n" 'BEGIN { print t / n * 1e6 }') "

    t=$(timed "$work/load" "$cli" load --endpoint "$url" --duration ${run}s --concurrency $c --json)
    n=$(json "$work/load" calls)
    calls[load$c]+="$(json "$work/load" rate) "
    cpu[load$c]+="$(awk -v t="$t" -v n="$n" 'BEGIN { print t / n * 1e6 }') "
  done
  if command -v autocannon >/dev/null; then
    autocannon -c 16 -d $run -m POST -H "Content-Type=text/xml; charset=\"utf-8\"" -H "SOAPAction=$action" \
        -b "$(cat "$work/request.xml")" -j "$url" >"$work/autocannon" 2>/dev/null
    calls[autocannon]+="$(sed -n 's/.*"requests":{[^}]*"average":\([0-9.]*\).*/\1/p' "$work/autocannon") "
  fi
done
for c in 1 16; do
  l=$(echo ${calls[load$c]} | tr ' ' '\n' | median)
  w=$(echo ${calls[wrk$c]} | tr ' ' '\n' | median)
  lc=$(echo ${cpu[load$c]} | tr ' ' '\n' | median)
  wc=$(echo ${cpu[wrk$c]} | tr ' ' '\n' | median)
  printf "load %.0f calls/s, wrk %.0f at %d connections; client CPU per call: load %.1f µs, wrk %.1f µs\n" \
      "$l" "$w" $c "$lc" "$wc"
  echo "load/wrk calls ratio at $c connections: $(ratio "$l" "$w")"
  echo "load/wrk client CPU ratio at $c connections: $(ratio "$lc" "$wc")"
done
if [ -n "${calls[autocannon]:-}" ]; then
  a=$(echo ${calls[autocannon]} | tr ' ' '\n' | median)
  printf "autocannon %.0f calls/s at 16 connections\n" "$a"
  echo "load/autocannon calls ratio at 16 connections: $(ratio "$(echo ${calls[load16]} | tr ' ' '\n' | median)" "$a")"
fi

# The demo service: its CPU per call beside load's, from the process's own counters.
taskset -c $servers "$demo" 0 >"$work/demo" 2>/dev/null </dev/null &
demoPid=$!
pids+=($demoPid)
for _ in $(seq 50); do [ -s "$work/demo" ] && break; sleep 0.1; done
demoUrl=$(sed -n 's/.* at \(http[^ ]*\) .*/\1/p' "$work/demo")
ticks=$(getconf CLK_TCK)
demoCpu() { awk '{ print $14 + $15 }' /proc/$demoPid/stat; }
rates="" demoCosts="" loadCosts=""
for round in $(seq "$rounds"); do
  before=$(demoCpu)
  t=$(timed "$work/load" "$cli" load --endpoint "$demoUrl" --duration ${run}s --concurrency 16 --json)
  after=$(demoCpu)
  n=$(json "$work/load" calls)
  rates+="$(json "$work/load" rate) "
  demoCosts+="$(awk -v d=$((after - before)) -v k="$ticks" -v n="$n" 'BEGIN { print d / k / n * 1e6 }') "
  loadCosts+="$(awk -v t="$t" -v n="$n" 'BEGIN { print t / n * 1e6 }') "
done
d=$(echo $demoCosts | tr ' ' '\n' | median)
l=$(echo $loadCosts | tr ' ' '\n' | median)
printf "demo calls/s at 16 connections: %.0f\n" "$(echo $rates | tr ' ' '\n' | median)"
printf "CPU per call: demo %.1f µs on cores %s, load %.1f µs\n" "$d" "$servers" "$l"
echo "demo/load CPU per call ratio: $(ratio "$d" "$l")"

# A fixed rate: latency from each call's scheduled start (load) and from its send (h2load).
p50s="" p99s="" maxes="" h50s="" h99s=""
for round in $(seq "$rounds"); do
  taskset -c $client "$cli" load --endpoint "$url" --duration ${run}s --concurrency 1 --rate 2000 --json >"$work/rate"
  p50s+="$(json "$work/rate" p50) "
  p99s+="$(json "$work/rate" p99) "
  maxes+="$(json "$work/rate" max) "
  taskset -c $client h2load --h1 -c1 -D $run --rps 2000 --log-file="$work/h2load.log" -d "$work/request.xml" \
      -H 'Content-Type: text/xml; charset="utf-8"' -H "SOAPAction: $action" "$url" >/dev/null 2>&1
  h50s+="$(awk '{ print $3 / 1000 }' "$work/h2load.log" | sort -g | awk '{ v[NR] = $1 } END { print v[int(NR * 0.5 + 0.5)] }') "
  h99s+="$(awk '{ print $3 / 1000 }' "$work/h2load.log" | sort -g | awk '{ v[NR] = $1 } END { print v[int(NR * 0.99 + 0.5)] }') "
done
p50=$(echo $p50s | tr ' ' '\n' | median)
h50=$(echo $h50s | tr ' ' '\n' | median)
printf "load --rate 2000: p50 %.3f ms, p99 %.3f ms, max %.3f ms; h2load --rps 2000: p50 %.3f ms, p99 %.3f ms\n" \
    "$p50" "$(echo $p99s | tr ' ' '\n' | median)" "$(echo $maxes | tr ' ' '\n' | median)" "$h50" \
    "$(echo $h99s | tr ' ' '\n' | median)"
echo "load --rate 2000 p50/h2load p50 ratio: $(ratio "$p50" "$h50")"
