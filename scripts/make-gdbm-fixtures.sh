#!/usr/bin/env bash
# Writes the gdbm files of other formats that dova's tests read
# (tests/filter/gdbm-formats/*.dbm), each made by a real gdbm:
#   native.dbm        the system's gdbm (x86_64): 64-bit offsets, the format dova writes
#   i386.dbm          Debian's gdbm source built for 32 bits without large files:
#                     32-bit offsets, as 32-bit Windows builds of gdbm write them
#   i386-numsync.dbm  the same with gdbm's numsync header
#   i386-lfs.dbm      built for 32 bits with large files, as Debian's i386 gdbm:
#                     64-bit offsets laid out with 4-byte alignment
#   s390x.dbm         built for s390x: 64-bit offsets, big-endian, and keys hashed
#                     as unsigned chars
# All hold the same records (make_fixture.c). The same formats, with a few
# records each, seed the layout fuzz target (tests/fuzz/corpus/layout). The programs are linked
# statically and run under qemu's user-mode emulation, since this kernel
# runs no 32-bit programs. Installs the cross compilers and qemu if
# missing; not run by the tests.
#   make-gdbm-fixtures.sh WORK-DIR
set -euo pipefail
work=$(realpath -m "$1")
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out="$root/tests/filter/gdbm-formats"
seeds="$root/tests/fuzz/corpus/layout"
jobs=2

packages=(gcc-i686-linux-gnu libc6-dev-i386-cross gcc-s390x-linux-gnu libc6-dev-s390x-cross
          qemu-user-static)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

source "$root/scripts/gdbm-source.sh"

build_gdbm() {  # NAME HOST CC CONFIGURE-ARGS...
  local name=$1 host=$2 cc=$3; shift 3
  local src build="$work/$name/build" inst="$work/$name/install"
  src=$(ls -d "$work"/gdbm-src/gdbm-*/ | head -n1)
  [ -f "$inst/lib/libgdbm.a" ] && return 0
  rm -rf "$build" "$inst"
  mkdir -p "$build"
  (cd "$build" && "$src/configure" --host="$host" --disable-shared --enable-static \
      --disable-nls --without-readline CC="$cc" "$@" >configure.out 2>&1) \
    || { tail -n 30 "$build/configure.out" >&2; return 1; }
  make -C "$build/src" -j $jobs libgdbm.la >"$build/make.out" 2>&1 \
    || { tail -n 40 "$build/make.out" >&2; return 1; }
  mkdir -p "$inst/lib" "$inst/include"
  cp "$build/src/.libs/libgdbm.a" "$inst/lib/"
  cp "$build/src/gdbm.h" "$inst/include/"
}

make_with() {  # NAME CC QEMU FILE [numsync]
  local inst="$work/$1/install"
  $2 -static -O2 -I"$inst/include" "$out/make_fixture.c" "$inst/lib/libgdbm.a" \
    -o "$work/$1/make_fixture"
  rm -f "$out/$4" "$seeds/$4"
  "$3" "$work/$1/make_fixture" "$out/$4" 700 ${5:-}
  "$3" "$work/$1/make_fixture" "$seeds/$4" 12 ${5:-}
}

mkdir -p "$work" "$seeds"
fetch_source
build_gdbm gdbm32 i686-linux-gnu i686-linux-gnu-gcc --disable-largefile
build_gdbm gdbm32-lfs i686-linux-gnu i686-linux-gnu-gcc
build_gdbm s390x s390x-linux-gnu s390x-linux-gnu-gcc
make_with gdbm32 i686-linux-gnu-gcc qemu-i386-static i386.dbm
make_with gdbm32 i686-linux-gnu-gcc qemu-i386-static i386-numsync.dbm numsync
make_with gdbm32-lfs i686-linux-gnu-gcc qemu-i386-static i386-lfs.dbm
make_with s390x s390x-linux-gnu-gcc qemu-s390x-static s390x.dbm
gcc -O2 "$out/make_fixture.c" -lgdbm -o "$work/make_fixture"
rm -f "$out/native.dbm" "$seeds/native.dbm"
"$work/make_fixture" "$out/native.dbm" 700
"$work/make_fixture" "$seeds/native.dbm" 12
ls -l "$out"/*.dbm "$seeds"
