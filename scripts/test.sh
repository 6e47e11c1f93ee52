#!/usr/bin/env bash
# Sets up the machine, builds and runs every test of both trees, runs
# each fuzzer of the clang tree for a short while, and makes the release
# packages and checks them as installed.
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

echo "== packages (made, then checked as an administrator installs them)"
version=$(head -n 1 "$root/VERSION")
packages=$root/build/packages
bash "$here/package.sh" || status=1
bash "$root/tests/packaging/check_zip.sh" "$packages/qelmo-companions-$version-win64.zip" \
  "$version" "$root/build/windows" "$packages/zip-check" || status=1
bash "$root/tests/packaging/check_deb.sh" "$packages/qelmo-companions_${version}_amd64.deb" \
  "$version" "$packages/deb-check" || status=1

exit $status
