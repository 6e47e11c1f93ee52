#!/usr/bin/env bash
# Sets up the machine, builds and runs every test of both trees, runs
# each fuzzer of the clang tree for a short while, and makes the release
# packages and checks them as installed.
#
# The shipped Linux programs are built before the Windows tree, whose
# interop tests use them rather than building Linux dova once more.
set -euo pipefail
here=$(dirname "$(realpath "$0")")
source "$here/trees.sh"
# What the native tree needs first; the rest (Wine, mingw-w64, clang, the
# packaging tools) is fetched and installed while that tree builds.
bash "$here/setup.sh" native
mkdir -p "$root/build"
bash "$here/setup.sh" >"$root/build/setup.log" 2>&1 &
setting_up=$!

status=0
phase_start=$SECONDS
phase_name=""
phase() {  # NAME: prints how long the phase before took, then the next's name
  if [ -n "$phase_name" ]; then
    echo "== $phase_name: $((SECONDS - phase_start)) s"
  fi
  phase_name=$1
  phase_start=$SECONDS
  [ -n "$phase_name" ] && echo "== $phase_name"
  return 0
}

phase "native tree (ASan + UBSan)"
build_native_asan
# The tests run once the machine is no longer busy installing.
if ! wait "$setting_up"; then
  cat "$root/build/setup.log"
  echo "setup failed" >&2
  exit 1
fi
cat "$root/build/setup.log"
(cd "$root/build/native-asan" && ctest --output-on-failure -j "$jobs") || status=1

phase "fuzzers (clang, ASan + UBSan)"
build_fuzz
# Each fuzzer runs for a fixed time: meanwhile the Windows tree is
# configured, which builds gdbm for Windows, mostly one process at a time.
windows_filter_args=(-DQELMO_LINUX_FILTER_DIR="$root/build/native/filter")
configure_windows "${windows_filter_args[@]}" &
configuring=$!
bash "$here/fuzz.sh" 10 || status=1
wait "$configuring" || status=1

version=$(head -n 1 "$root/VERSION")
packages=$root/build/packages
phase "shipped Linux programs and the Debian package"
bash "$here/package.sh" deb || status=1
# The Windows tree's interop tests run this dova with the dovadb beside it.
cmake --build "$root/build/native" -j "$jobs" --target dovadb || status=1
(cd "$root/build/native" && ctest --output-on-failure -R '^run_path_layout$') || status=1
bash "$root/tests/packaging/check_deb.sh" "$packages/qelmo-companions_${version}_amd64.deb" \
  "$version" "$packages/deb-check" || status=1

phase "windows tree (under Wine)"
build_windows "${windows_filter_args[@]}"
(cd "$root/build/windows" && ctest --output-on-failure -j "$jobs") || status=1

phase "windows package (made, then checked as an administrator installs it)"
bash "$here/package.sh" zip || status=1
bash "$root/tests/packaging/check_zip.sh" "$packages/qelmo-companions-$version-win64.zip" \
  "$version" "$root/build/windows" "$packages/zip-check" || status=1
phase ""

exit $status
