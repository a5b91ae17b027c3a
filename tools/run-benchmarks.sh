#!/usr/bin/env bash
# Runs the benchmarks of a built tree (default: build), three repetitions of
# each SOAP figure with their medians, then the start-ups. The output ends
# with the lines "call/limit ratio: R", "start-up ratio: R" and
# "peak memory ratio: R". For steady figures, run it on an otherwise idle machine.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
"$build/bench/soap_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
"$build/bench/startup_bench"
