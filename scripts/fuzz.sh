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

status=0
for name in settings envelope address netentry record reply layout; do
  mkdir -p "$work/$name"
  log="$work/$name.log"
  dict=()
  if [ -f "$root/tests/fuzz/$name.dict" ]; then dict=(-dict="$root/tests/fuzz/$name.dict"); fi
  if "$root/build/fuzz/tests/fuzz/${name}_fuzz" -max_total_time="$seconds" -max_len=4096 \
      "${dict[@]}" "$work/$name" "$root/tests/fuzz/corpus/$name" >"$log" 2>&1; then
    echo "fuzz $name: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$log")"
  else
    echo "fuzz $name: FAILED"
    tail -n 40 "$log"
    status=1
  fi
done
exit $status
