#!/usr/bin/env bash
# The shared greylist store on a local Redis server against the gdbm
# files: a check run beside the trivial static start, messages per second
# at 32 runs at once, and cleanup of a tenth of the records. Builds a
# Release tree with the benchmarks and runs them; every figure is printed
# beside its baseline, measured in the same run, and the run ends with each
# goal, its ratio and "met" or "not met".
#   BENCH_WORK     folder for the databases and the server (default
#                  /tmp/qelmo-bench-redis; the master database is built once
#                  there and reused)
#   BENCH_RECORDS  records in the master database (default 1000000)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/trees.sh"
tree="$root/build/bench"
configure_and_build build/bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQELMO_BENCH=ON -DQELMO_TESTS=OFF
"$tree/bench/bench_store" \
  --dova "$tree/filter/dova" \
  --trivial "$tree/bench/trivial_static" \
  --make-db "$tree/bench/make_bench_db" \
  --migrate "$tree/filter/migrate/dova-migrate" \
  --redis-server "$(command -v redis-server)" \
  --work "${BENCH_WORK:-/tmp/qelmo-bench-redis}" \
  --records "${BENCH_RECORDS:-1000000}"
