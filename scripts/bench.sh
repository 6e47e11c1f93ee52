#!/usr/bin/env bash
# Builds a Release tree with the benchmarks and runs them; every figure is
# printed beside its baseline, measured in the same run.
#   BENCH_WORK     folder for the databases (default /tmp/qelmo-bench; the
#                  1M-record master is built once there and reused)
#   BENCH_RECORDS  records in the master database (default 1000000)
#   BENCH_ONLY     start | inlock | throughput | message | cleanup (default: all)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/trees.sh"
tree="$root/build/bench"
configure_and_build build/bench -DCMAKE_BUILD_TYPE=Release -DQELMO_BENCH=ON -DQELMO_TESTS=OFF
"$tree/bench/bench_runner" \
  --dova "$tree/filter/dova" \
  --trivial "$tree/bench/trivial_static" \
  --make-db "$tree/bench/make_bench_db" \
  --peak-memory "$tree/bench/peak_memory" \
  --plain-cleanup "$tree/bench/plain_cleanup" \
  --work "${BENCH_WORK:-/tmp/qelmo-bench}" \
  --records "${BENCH_RECORDS:-1000000}" \
  --only "${BENCH_ONLY:-all}"
