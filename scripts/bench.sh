#!/usr/bin/env bash
# Builds a Release tree with the benchmarks and runs them: every goal is
# printed with its ratio against a baseline measured alternately in the
# same run, and whether it is met.
#   BENCH_WORK        folder for the databases (default /tmp/qelmo-bench; each
#                     master database is built once there and reused)
#   BENCH_RECORDS     records in the master database (default 1000000)
#   BENCH_BLOCK_SIZE  block size of the master database (default: the one
#                     dova gives a new database)
#   BENCH_ROUNDS      rounds of each figure (default 3, at least 3)
#   BENCH_ONLY        comma list of start, inlock, throughput, message, cleanup
#                     (default: all)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/trees.sh"
jobs=2
tree="$root/build/bench"
# The build type the packages ship, for which filter/run_path.ld is written.
cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQELMO_BENCH=ON \
  -DQELMO_TESTS=OFF >/dev/null
cmake --build "$tree" -j "$jobs" --target bench_runner
"$tree/bench/bench_runner" \
  --dova "$tree/filter/dova" \
  --dova-timed "$tree/bench/dova_timed" \
  --trivial "$tree/bench/trivial_static" \
  --make-db "$tree/bench/make_bench_db" \
  --peak-memory "$tree/bench/peak_memory" \
  --plain-cleanup "$tree/bench/plain_cleanup" \
  --work "${BENCH_WORK:-/tmp/qelmo-bench}" \
  --records "${BENCH_RECORDS:-1000000}" \
  --block-size "${BENCH_BLOCK_SIZE:-0}" \
  --rounds "${BENCH_ROUNDS:-3}" \
  --only "${BENCH_ONLY:-all}"
