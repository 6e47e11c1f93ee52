#!/usr/bin/env bash
# Runs each libFuzzer target of build/fuzz for a while (seconds: $1, default
# 20) from its seed corpus (and its dictionary, if it has one) and prints how
# many inputs it ran.
set -euo pipefail
here=$(dirname "$(realpath "$0")")
root=$(cd "$here/.." && pwd)
seconds=${1:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One target per core at a time: each still gets its seconds of a whole
# core, and the run takes a fraction of the time.
fuzz_one() {  # NAME: runs one target, prints its result line; fails on a finding
  local name=$1 log="$work/$1.log" dict=()
  mkdir -p "$work/$name"
  if [ -f "$root/tests/fuzz/$name.dict" ]; then dict=(-dict="$root/tests/fuzz/$name.dict"); fi
  if "$root/build/fuzz/tests/fuzz/${name}_fuzz" -max_total_time="$seconds" -max_len=4096 \
      "${dict[@]}" "$work/$name" "$root/tests/fuzz/corpus/$name" >"$log" 2>&1; then
    echo "fuzz $name: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$log")" >"$work/$name.result"
  else
    { echo "fuzz $name: FAILED"; tail -n 40 "$log"; } >"$work/$name.result"
    return 1
  fi
}

names=(settings envelope address netentry record reply dns layout)
at_once=$(nproc)
status=0
pids=()
for name in "${names[@]}"; do
  fuzz_one "$name" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$at_once" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
for name in "${names[@]}"; do cat "$work/$name.result"; done
exit $status
