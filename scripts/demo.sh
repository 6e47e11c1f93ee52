#!/usr/bin/env bash
# Sets up the machine, builds both trees and shows the programs at work.
set -euo pipefail
here=$(dirname "$(realpath "$0")")
bash "$here/setup.sh"
source "$here/trees.sh"
build_native
build_windows

prefix="$root/build/windows/wineprefix"
"$here/wine-prefix.sh" up "$prefix"
trap '"$here/wine-prefix.sh" down "$prefix"' EXIT

echo
echo "== pwscramble (Linux)"
echo "\$ pwscramble secret"
"$root/build/native/scrambler/pwscramble" secret
echo "== pwscramble.exe (Windows, under Wine)"
echo "\$ pwscramble.exe secret"
"$root/build/windows/wine-run" "$root/build/windows/scrambler/pwscramble.exe" secret

echo "== dova.exe (Windows, under Wine) and dova (Linux) sharing one data root"
data=$(mktemp -d)
trap 'rm -rf "$data"; "$here/wine-prefix.sh" down "$prefix"' EXIT
windows_data="Z:${data//\//\\}"
printf 'root = %s\r\ntimeo = 1\r\n' "$windows_data" >"$data/windows.conf"
printf 'root = %s\ntimeo = 1\n' "$data" >"$data/linux.conf"
demo_check() {  # linux|windows
  local code=0
  if [ "$1" = windows ]; then
    echo "\$ dova.exe --cfg windows.conf --raddr 192.0.2.1 --sender a@example.org --rcpt b@example.net"
    "$root/build/windows/wine-run" "$root/build/windows/filter/dova.exe" --cfg "$windows_data\\windows.conf" \
      --raddr 192.0.2.1 --sender a@example.org --rcpt b@example.net </dev/null || code=$?
  else
    echo "\$ dova --cfg linux.conf --raddr 192.0.2.1 --sender a@example.org --rcpt b@example.net"
    "$root/build/native/filter/dova" --cfg "$data/linux.conf" \
      --raddr 192.0.2.1 --sender a@example.org --rcpt b@example.net || code=$?
  fi
  echo "exit code $code"
}
demo_check windows
demo_check linux
sleep 2
echo "(two seconds later, past timeo = 1)"
demo_check linux
demo_check windows

echo "== Svcdeck.exe (Windows, under Wine on a virtual desktop in Xvfb)"
"$here/console-demo.sh" "$root/build/windows" "$root/build/demo"
