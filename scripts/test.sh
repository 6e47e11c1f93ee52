#!/usr/bin/env bash
# Sets up the machine, builds and runs every test of both trees, and runs
# each fuzzer of the clang tree for a short while.
set -euo pipefail
here=$(dirname "$(realpath "$0")")
bash "$here/setup.sh"
source "$here/trees.sh"

status=0
echo "== native tree (ASan + UBSan)"
build_native_asan
(cd "$root/build/native-asan" && ctest --output-on-failure -j "$jobs") || status=1

echo "== fuzzers (clang, ASan + UBSan)"
build_fuzz
bash "$here/fuzz.sh" 20 || status=1

echo "== windows tree (under Wine)"
build_windows
(cd "$root/build/windows" && ctest --output-on-failure) || status=1

exit $status
