# Sourced: configures and builds the project's build trees.
#   build/native       Linux (gcc), the programs as shipped
#   build/native-asan  Linux (gcc) under ASan + UBSan, where the tests run
#   build/windows      Windows (mingw-w64), tests under Wine
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)

configure_and_build() {  # DIR CMAKE-ARGS...
  local dir=$1; shift
  cmake -S "$root" -B "$root/$dir" -G Ninja "$@" >/dev/null
  cmake --build "$root/$dir" -j "$jobs"
}

build_native() {  # extra cmake args
  configure_and_build build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
}

build_native_asan() {
  configure_and_build build/native-asan -DCMAKE_BUILD_TYPE=Debug -DQELMO_SANITIZE=ON "$@"
}

windows_args=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake")

# Configuring the Windows tree builds gdbm for Windows first, once.
configure_windows() {
  cmake -S "$root" -B "$root/build/windows" -G Ninja "${windows_args[@]}" "$@" >/dev/null
}

build_windows() {
  configure_and_build build/windows "${windows_args[@]}" "$@"
}

# build/fuzz: clang, the libFuzzer targets of tests/fuzz under ASan + UBSan.
build_fuzz() {
  CC=clang CXX=clang++ cmake -S "$root" -B "$root/build/fuzz" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQELMO_FUZZ=ON "$@" >/dev/null
  cmake --build "$root/build/fuzz" -j "$jobs" --target fuzzers
}
