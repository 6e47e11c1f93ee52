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

echo "== Svcdeck.exe (Windows, under Wine on a virtual desktop in Xvfb)"
"$here/console-demo.sh" "$root/build/windows" "$root/build/demo"
