#!/usr/bin/env bash
# Shows Svcdeck at work: under Wine on a virtual desktop in Xvfb, with the
# test service registered as "QelmoMail" and "QelmoWeb", the console
# starts both, the mail service is stopped and started from its buttons,
# and screenshots of the window and of the tray menu are saved.
#   console-demo.sh BUILD_DIR OUTPUT_DIR
set -euo pipefail
here=$(dirname "$(realpath "$0")")
build=$(realpath "${1:?windows build tree}")
out=$(realpath -m "${2:?output folder}")
mkdir -p "$out"
source "$here/wine-desktop.sh"

install_dir=$(mktemp -d)
trap 'desktop_down; rm -rf "$install_dir"' EXIT
desktop_up "$build/demo-prefix"

# The console as the installation ships it: bin/Svcdeck.exe beside
# bin/qelmoMail.conf, which records the installation root.
mkdir -p "$install_dir/bin"
cp "$build/console/Svcdeck.exe" "$install_dir/bin/"
root=$(winepath -w "$install_dir" 2>/dev/null | tr '\\' '/')
printf '%s\r\n' "$root" >"$install_dir/bin/qelmoMail.conf"

service=$(winepath -w "$build/tests/console/qelmo_test_service.exe" 2>/dev/null)
for name in QelmoMail QelmoWeb; do
  wine sc stop "$name" </dev/null >/dev/null 2>&1 || true
  wine sc delete "$name" </dev/null >/dev/null 2>&1 || true
  wine sc create "$name" binPath= "$service" </dev/null >/dev/null 2>&1
done

wine "$install_dir/bin/Svcdeck.exe" </dev/null >/dev/null 2>&1 &
for _ in $(seq 100); do
  xdotool search --name 'Qelmo' >/dev/null 2>&1 && break
  sleep 0.2
done
sleep 5  # the first status tick starts both services
echo "services: $(wine sc query QelmoMail </dev/null 2>/dev/null | grep -o 'RUNNING\|STOPPED' | head -1)," \
     "$(wine sc query QelmoWeb </dev/null 2>/dev/null | grep -o 'RUNNING\|STOPPED' | head -1)"

# "停止", then "开始", on the mail row, which is selected from the start.
window=$(xdotool search --name 'Qelmo' | head -1)
eval "$(xdotool getwindowgeometry --shell "$window")"
click_button() {  # dialog units of the button's centre: x y
  # 宋体 9 pt falls back to a font whose dialog units are 7/4 x 15/8 pixels.
  local px=$(( X + $1 * 7 / 4 )) py=$(( Y + 20 + $2 * 15 / 8 ))
  xdotool mousemove "$px" "$py" click 1
}
click_button 319 80   # 停止
sleep 2
click_button 319 63   # 开始
sleep 3
import -window root "$out/svcdeck-window.png"

# The tray menu, opened with the right button on the icon.
xdotool mousemove 1012 758 click 3
sleep 1
import -window root "$out/svcdeck-tray-menu.png"
xdotool key Escape
echo "screenshots: $out/svcdeck-window.png $out/svcdeck-tray-menu.png"
