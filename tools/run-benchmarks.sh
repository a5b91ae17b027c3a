#!/usr/bin/env bash
# Runs the benchmarks of a built tree (default: build): six repetitions of
# each SOAP figure, interleaved at random so that the machine's drift touches
# a call and its limit alike, with their medians; then the start-ups, likewise;
# then the instructions of each piece of a call, counted by callgrind. The
# output holds the lines "call/limit ratio: R", "start-up ratio: R",
# "peak memory ratio: R" and "instructions call/limit ratio: R", and ends
# with the workbench's four ratios, the mock's beside the demo, and the load generator's beside wrk, h2load
# and the demo service (tools/load-beside-wrk.sh). For steady real times, run
# it on an otherwise idle machine; instruction counts do not depend on it.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
"$build/bench/soap_bench" --benchmark_repetitions=6 --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true
"$build/bench/startup_bench" --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true

# Instructions of the calling thread for `call_loop PIECE COUNT`.
instructions() {
  local dir
  dir=$(mktemp -d)
  valgrind --tool=callgrind --separate-threads=yes --callgrind-out-file="$dir/out" \
      "$build/bench/call_loop" "$1" "$2" 2>/dev/null
  sed -n 's/^totals: //p' "$dir/out-01"
  rm -rf "$dir"
}

# Per piece: the difference of a loop of 150 and one of 50, over 100, so
# that start-up, the first connection and caches warming up cancel out.
declare -A per
for piece in write read call limit; do
  per[$piece]=$(( ($(instructions "$piece" 150) - $(instructions "$piece" 50)) / 100 ))
  echo "instructions per $piece: ${per[$piece]}"
done
awk -v call="${per[call]}" -v limit="${per[limit]}" \
    'BEGIN { printf "instructions call/limit ratio: %.2f\n", call / limit }'

# The workbench's record run beside weighing-cli check (the demo service,
# 10,000 records over 4 connections), its event loop, its history and its
# memory: ends with "workbench/check calls ratio: R", "event-loop gap/limit
# ratio: R", "history open/limit ratio: R" and "workbench/window memory ratio: R".
"$build/bench/workbench_run"

# The demo service as a mock back end with 100 rules beside the demo: ends with
# "mock/demo calls ratio: R" (at least 0.9).
"$build/bench/mock_run"

# weighing-cli load beside wrk and h2load against a replay server, and the
# demo service's CPU per call beside load's: see tools/load-beside-wrk.sh.
tools/load-beside-wrk.sh "$build"
