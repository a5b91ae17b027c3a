#!/usr/bin/env bash
# The record run against the demo service beside the load command: calls per
# second of `weighing-cli check` over a file of 100,000 records and of
# `load` with as many calls and the same concurrency, and the peak memory of
# `check` over 10,000 and 100,000 records (it reads the file as a stream, so
# the two should be alike). Run after the build:
#   tools/check-throughput.sh [CONCURRENCY]
set -euo pipefail
cd "$(dirname "$0")/.."
concurrency=${1:-4}
cli=build/cli/weighing-cli
work=$(mktemp -d)
trap 'kill "$demo" 2>/dev/null; wait "$demo" 2>/dev/null; rm -rf "$work"' EXIT

for rows in 10000 100000; do
  {
    head -1 examples/records.csv
    awk -v n="$rows" 'BEGIN { for (i = 0; i < n; i++)
      printf "%d,I,1,0001000473,5600,20061031,114449,23000,20061031,114608,17400,20061031,114608,0,accepted,record %d\n", i, i }'
  } > "$work/$rows.csv"
done

build/demo/weighing-demo-service 0 > "$work/demo.out" 2>/dev/null &
demo=$!
until [ -s "$work/demo.out" ]; do sleep 0.1; done
endpoint=$(awk '{ print $5; exit }' "$work/demo.out")

rate() { sed -n 's/.* \([0-9.]*\) calls\/s$/\1/p' | tail -1; }
load_rate=$("$cli" load --calls 100000 --concurrency "$concurrency" --endpoint "$endpoint" |
  sed -n 's/^as expected: [0-9]* (\([0-9.]*\) calls\/s).*/\1/p')
/usr/bin/time -f '%M' -o "$work/mem100k" "$cli" check "$work/100000.csv" --concurrency "$concurrency" \
  --endpoint "$endpoint" > "$work/check100k"
check_rate=$(rate < "$work/check100k")
/usr/bin/time -f '%M' -o "$work/mem10k" "$cli" check "$work/10000.csv" --concurrency "$concurrency" \
  --endpoint "$endpoint" > /dev/null

echo "load, 100000 calls over $concurrency connections: $load_rate calls/s"
echo "check, 100000 records over $concurrency connections: $check_rate calls/s"
echo "check/load calls ratio: $(awk -v c="$check_rate" -v l="$load_rate" 'BEGIN { printf "%.2f", c / l }')"
echo "check peak memory: $(cat "$work/mem10k") KB for 10000 records, $(cat "$work/mem100k") KB for 100000"
