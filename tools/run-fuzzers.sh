#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer and runs each for a bounded
# time (seconds, default 60): first over the inputs that once failed
# (tests/fuzz/regressions/<target>), then from the seed corpus. Fails on a
# crash, a leak, a sanitizer report, a slow input or too much memory; the
# input that did it is left in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

cmake -S . -B build-fuzz -DWITH_FUZZERS=ON -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j2
mkdir -p build-fuzz/artifacts

for target in answer wsdl url_header writer demo records; do
  fuzzer=build-fuzz/tests/fuzz/fuzz_$target
  options=(-timeout=10 -rss_limit_mb=2048 -artifact_prefix="build-fuzz/artifacts/$target-")
  regressions=tests/fuzz/regressions/$target
  if compgen -G "$regressions/*" >/dev/null; then
    "$fuzzer" "${options[@]}" -runs=0 "$regressions"/*
  fi
  # The corpus grows in a copy, so that the repository keeps the seeds only.
  corpus=build-fuzz/corpus/$target
  mkdir -p "$corpus"
  cp tests/fuzz/corpus/$target/* "$corpus"/
  echo "fuzz_$target: $seconds s"
  "$fuzzer" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1 "$corpus" 2>&1 |
    grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)|ERROR|SUMMARY|Test unit written" || true
  test "${PIPESTATUS[0]}" -eq 0
done
