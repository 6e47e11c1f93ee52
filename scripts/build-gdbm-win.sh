#!/usr/bin/env bash
# Builds gdbm for Windows (mingw-w64) from Debian's gdbm source package,
# with the project's compatibility layer in third_party/gdbm-win.
#   build-gdbm-win.sh WORK-DIR
# Leaves WORK-DIR/install/{lib/libgdbm.a,include/gdbm.h}. The source is
# fetched once into WORK-DIR/gdbm-src; the library is rebuilt only when the
# layer or this script changed.
set -euo pipefail
work=$(realpath -m "$1")
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
shim="$root/third_party/gdbm-win"
host=x86_64-w64-mingw32
jobs=2

# fetch_source (gdbm-source.sh) puts Debian's gdbm source into WORK-DIR/gdbm-src.
source "$root/scripts/gdbm-source.sh"

build_library() {
  local src build="$work/build" out="$work/install"
  src=$(ls -d "$work"/gdbm-src/gdbm-*/ | head -n1)
  local stamp="$out/.stamp" key
  key=$(cat "$0" "$shim"/gdbm_win_shim.[ch] "$shim"/include/*.h "$shim"/include/*/*.h | sha256sum)
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key" ] && [ -f "$out/lib/libgdbm.a" ]; then
    return 0
  fi
  rm -rf "$build" "$out"
  mkdir -p "$build" "$out/lib" "$out/include"
  # A 64-bit off_t gives the same file layout as Linux gdbm on x86_64.
  local cppflags="-include $shim/gdbm_win_shim.h -I$shim/include -D_FILE_OFFSET_BITS=64"
  # The layer supplies fsync (the Windows flush) and flock (LockFileEx);
  # ftruncate is there under its 64-bit name, which configure's link test
  # cannot see.
  (cd "$build" && "$src/configure" --host=$host --disable-shared --enable-static \
      --disable-nls --without-readline --disable-gdbmtool-debug \
      CC=$host-gcc-posix AR=$host-ar RANLIB=$host-ranlib CFLAGS="-O2" \
      ac_cv_func_fsync=yes ac_cv_func_flock=yes ac_cv_func_ftruncate=yes >configure.out 2>&1) \
    || { tail -n 30 "$build/configure.out" "$build/config.log" >&2; return 1; }
  make -C "$build/src" -j $jobs CPPFLAGS="$cppflags" libgdbm.la >"$build/make.out" 2>&1 \
    || { tail -n 40 "$build/make.out" >&2; return 1; }
  $host-gcc-posix -O2 -Wall -Wextra $cppflags -c "$shim/gdbm_win_shim.c" -o "$build/gdbm_win_shim.o"
  cp "$build/src/.libs/libgdbm.a" "$out/lib/libgdbm.a"
  $host-ar rs "$out/lib/libgdbm.a" "$build/gdbm_win_shim.o" 2>/dev/null
  cp "$build/src/gdbm.h" "$out/include/gdbm.h"
  echo "$key" > "$stamp"
}

fetch_source
build_library
