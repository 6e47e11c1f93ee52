#!/usr/bin/env bash
# Runs a Windows program under Wine on a Wine virtual desktop (with its
# taskbar and notification area) in a private Xvfb display, in the given
# prefix, and ends the prefix's wineserver and the display afterwards.
#   run-on-desktop.sh PREFIX PROGRAM.exe [ARGS...]
set -euo pipefail
here=$(dirname "$(realpath "$0")")
scripts=$(realpath "$here/../../scripts")
export WINEPREFIX=$(realpath -m "${1:?prefix}")
shift
source "$scripts/wine-env.sh"

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display number and writes it to the descriptor.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "run-on-desktop: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"

if [ ! -f "$WINEPREFIX/.desktop-ready" ]; then
  "$scripts/wine-prefix.sh" up "$WINEPREFIX"
  wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f </dev/null >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f </dev/null >/dev/null 2>&1
  fonts="$WINEPREFIX/drive_c/windows/Fonts"
  mkdir -p "$fonts" && cp -f /usr/share/wine/fonts/marlett.ttf "$fonts/" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  touch "$WINEPREFIX/.desktop-ready"
fi
# A persistent server, and the desktop up before the program starts.
"$scripts/wine-prefix.sh" up "$WINEPREFIX"
status=0
wine "$@" || status=$?
exit $status
