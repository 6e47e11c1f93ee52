#!/usr/bin/env bash
# Brings the project's private Wine prefix up (creating it on first use) or
# ends its wineserver. Never touches the user's own ~/.wine.
#   wine-prefix.sh up PREFIX     create if needed, start and keep the server up
#   wine-prefix.sh down PREFIX   end every process of that prefix
set -euo pipefail
action=${1:?up or down}
export WINEPREFIX=$(realpath -m "${2:?prefix}")
here=$(dirname "$(realpath "$0")")
source "$here/wine-env.sh"

case "$action" in
  up)
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      mkdir -p "$WINEPREFIX"
      wineboot --init </dev/null >/dev/null 2>&1
      wineserver -w </dev/null >/dev/null 2>&1
      fonts="$WINEPREFIX/drive_c/windows/Fonts"
      mkdir -p "$fonts"
      cp -f /usr/share/wine/fonts/marlett.ttf "$fonts/" 2>/dev/null || true
    fi
    # A persistent server, started before any piped program, so that the
    # prefix's system processes never hold a test's pipes open.
    wineserver -p </dev/null >/dev/null 2>&1 || true  # already up: keep it
    wine wineboot </dev/null >/dev/null 2>&1
    ;;
  down)
    wineserver -k 2>/dev/null || true
    ;;
  *) echo "usage: $0 up|down PREFIX" >&2; exit 2 ;;
esac
