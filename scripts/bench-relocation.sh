#!/usr/bin/env bash
# Builds the relocation benchmark (native, Release) and runs it:
#   scripts/bench-relocation.sh [FILES [ONE-IN-N-HOLDS-OLD-ROOT [ROUNDS]]]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQELMO_BENCH=ON -DQELMO_TESTS=OFF >/dev/null
cmake --build "$root/build/bench" -j 2 --target bench_relocation
"$root/build/bench/bench/bench_relocation" "$@"
