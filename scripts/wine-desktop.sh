# Sourced: a Wine virtual desktop (with its taskbar and notification area)
# in a private Xvfb display, for the console's window tests and the demo.
#   desktop_up PREFIX   starts Xvfb, exports DISPLAY and WINEPREFIX, and
#                       brings the prefix up on its virtual desktop
#   desktop_down        ends the prefix's wineserver and the display
desktop_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
desktop_xvfb_pid=

desktop_up() {
  export WINEPREFIX=$(realpath -m "$1")
  source "$desktop_scripts/wine-env.sh"
  local display_file
  display_file=$(mktemp)
  # Xvfb picks a free display number and writes it to the descriptor.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  desktop_xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
  if [ ! -s "$display_file" ]; then
    echo "wine-desktop: Xvfb did not start" >&2
    rm -f "$display_file"
    return 1
  fi
  export DISPLAY=":$(cat "$display_file")"
  rm -f "$display_file"

  if [ ! -f "$WINEPREFIX/.desktop-ready" ]; then
    "$desktop_scripts/wine-prefix.sh" up "$WINEPREFIX"
    wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f </dev/null >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f </dev/null >/dev/null 2>&1
    # Caption buttons are drawn with this font.
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp -f /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
    # The desktop setting is read when the prefix starts: start it anew.
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    touch "$WINEPREFIX/.desktop-ready"
  fi
  "$desktop_scripts/wine-prefix.sh" up "$WINEPREFIX"
}

desktop_down() {
  wineserver -k 2>/dev/null || true
  if [ -n "$desktop_xvfb_pid" ]; then
    kill "$desktop_xvfb_pid" 2>/dev/null || true
    wait "$desktop_xvfb_pid" 2>/dev/null || true
    desktop_xvfb_pid=
  fi
}
