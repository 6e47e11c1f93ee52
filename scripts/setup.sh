#!/usr/bin/env bash
# Installs every Debian package the project needs and prepares the locale
# Wine uses for code page 936. Quick when everything is already present.
#   setup.sh [native]   native: only what the native tree and its tests need
set -euo pipefail

# The native tree (gcc, under the sanitizers) and its tests.
native=(
  build-essential cmake ninja-build pkg-config git
  libgdbm-dev gdbmtool
  redis-server
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  python3
)
# The fuzzers, the Windows tree under Wine, the packages and the benchmarks.
rest=(
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64 gcc-mingw-w64-x86-64 mingw-w64-tools
  wine wine64 xvfb xdotool x11-apps imagemagick
  fonts-wqy-microhei fonts-wine locales
  dpkg-dev hyperfine time
  lintian man-db
)
packages=("${native[@]}")
[ "${1:-}" = native ] || packages+=("${rest[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

[ "${1:-}" = native ] && { echo "setup: the native tree's packages present"; exit 0; }

# Wine takes its ANSI code page from the locale: zh_CN gives 936.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
  "${sudo_cmd[@]}" localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi
echo "setup: all packages present"
