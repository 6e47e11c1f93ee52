#!/usr/bin/env bash
# Builds the relocation benchmark (native, Release) and runs it: the
# relocation of an installation tree against grep + sed on the same files
# (goal: <= 0.8 x, printed "met" or "not met"), and one long line against
# grep and grep + sed; rounds interleaved, min and median, load average.
#   scripts/bench-relocation.sh [FILES [ONE-IN-N-HOLDS-OLD-ROOT [ROUNDS [LONG-LINE-MB]]]]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQELMO_BENCH=ON -DQELMO_TESTS=OFF >/dev/null
cmake --build "$root/build/bench" -j 2 --target bench_relocation
"$root/build/bench/bench/bench_relocation" "$@"
