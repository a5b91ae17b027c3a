#!/usr/bin/env bash
# Runs the benchmarks of a built tree (default: build): six repetitions of
# each SOAP figure, interleaved at random so that the machine's drift touches
# a call and its limit alike, with their medians; then the start-ups, likewise. The output ends
# with the lines "call/limit ratio: R", "start-up ratio: R" and
# "peak memory ratio: R". For steady figures, run it on an otherwise idle machine.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
"$build/bench/soap_bench" --benchmark_repetitions=6 --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true
"$build/bench/startup_bench" --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
