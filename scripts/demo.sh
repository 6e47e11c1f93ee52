#!/usr/bin/env bash
# Sets up the machine, builds both trees and shows the programs at work:
# pwscramble; dova and dova.exe on one data root, and dovadb telling what
# they stored and why a message waits; two data roots, as two mail
# servers, sharing one Redis store; the console; the release packages.
set -euo pipefail
here=$(dirname "$(realpath "$0")")
bash "$here/setup.sh"
source "$here/trees.sh"
native=$root/build/native
windows=$root/build/windows

# Only what the demo shows (scripts/test.sh builds the rest), its build
# output in a log rather than on the screen.
mkdir -p "$root/build"
build_log=$root/build/demo-build.log
echo "building the programs (log: build/demo-build.log) ..."
build_for_demo() {
  cmake -S "$root" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$native" -j "$jobs" --target pwscramble dova dovadb dova-migrate
  cmake -S "$root" -B "$windows" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
  # The console's demo registers the tests' service as QelmoMail and QelmoWeb.
  cmake --build "$windows" -j "$jobs" --target pwscramble dova Svcdeck qelmo_test_service
}
if ! build_for_demo >"$build_log" 2>&1; then
  tail -n 20 "$build_log"
  exit 1
fi
prefix=$windows/wineprefix
data=$(mktemp -d)
redis=$data/redis
# Everything the demo started ends with it, also when a step fails.
finish() {
  bash "$here/redis-fixture.sh" down "$redis" || true
  "$here/wine-prefix.sh" down "$prefix" || true
  rm -rf "$data"
}
trap finish EXIT
"$here/wine-prefix.sh" up "$prefix"

# show COMMAND-AS-SHOWN -- PROGRAM ARGS...: prints the command as a
# newcomer would type it, runs the real one, then its exit code.
show() {
  local shown=$1 code=0
  shift 2
  echo "\$ $shown"
  "$@" </dev/null || code=$?
  echo "exit code $code"
}

echo
echo "== pwscramble (Linux) and pwscramble.exe (Windows, under Wine)"
show "pwscramble secret" -- "$native/scrambler/pwscramble" secret
show "pwscramble.exe secret" -- "$windows/wine-run" "$windows/scrambler/pwscramble.exe" secret

echo
echo "== dova.exe (Windows, under Wine) and dova (Linux) sharing one data root"
windows_data="Z:${data//\//\\}"
printf 'root = %s\r\ntimeo = 1\r\n' "$windows_data" >"$data/windows.conf"
printf 'root = %s\ntimeo = 1\n' "$data" >"$data/linux.conf"
envelope="--raddr 192.0.2.1 --sender a@example.org --rcpt b@example.net"
demo_check() {  # linux|windows
  if [ "$1" = windows ]; then
    show "dova.exe --cfg windows.conf $envelope" -- "$windows/wine-run" "$windows/filter/dova.exe" \
      --cfg "$windows_data\\windows.conf" $envelope
  else
    show "dova --cfg linux.conf $envelope" -- "$native/filter/dova" --cfg "$data/linux.conf" $envelope
  fi
}
demo_check windows
demo_check linux
echo "(dova printed the rejection text: the triplet is new, so the mail server must retry)"

echo
echo "== dovadb: what dova stored, and why the message waits"
dovadb() { "$native/filter/dovadb" "$1" --cfg "$data/linux.conf" "${@:2}"; }
show "dovadb list --cfg linux.conf" -- dovadb list
show "dovadb explain --cfg linux.conf $envelope" -- dovadb explain $envelope

sleep 2
echo
echo "(two seconds later, past timeo = 1: the retries pass)"
demo_check linux
demo_check windows
show "dovadb list --cfg linux.conf" -- dovadb list

echo
echo "== two data roots, as two mail servers, sharing one Redis store"
bash "$here/redis-fixture.sh" up "$redis"
store="redis://127.0.0.1:$(cat "$redis/port")/0"
echo "(redis-server on ${store#redis://}, stopped at the end)"
for server in mx1 mx2; do
  mkdir -p "$data/$server"
  printf 'root = %s\ntimeo = 1\nstore = %s\n' "$data/$server" "$store" >"$data/$server.conf"
done
echo "(the first data root's greylist goes into the store: its ripe triplet passes on mx2 at once)"
printf 'root = %s\nstore = %s\n' "$data" "$store" >"$data/migrate.conf"
show "dova-migrate --cfg migrate.conf to-store" -- \
  "$native/filter/migrate/dova-migrate" --cfg "$data/migrate.conf" to-store
show "dova --cfg mx2.conf $envelope" -- "$native/filter/dova" --cfg "$data/mx2.conf" $envelope
newcomer="--raddr 198.51.100.7 --sender c@example.org --rcpt d@example.net"
show "dova --cfg mx1.conf $newcomer" -- "$native/filter/dova" --cfg "$data/mx1.conf" $newcomer
sleep 2
echo "(two seconds later the client retries on the other server, which knows it)"
show "dova --cfg mx2.conf $newcomer" -- "$native/filter/dova" --cfg "$data/mx2.conf" $newcomer

echo
echo "== Svcdeck.exe (Windows, under Wine on a virtual desktop in Xvfb)"
"$here/console-demo.sh" "$windows" "$root/build/demo"

echo
echo "== the release packages (scripts/package.sh; its build log in build/packages/package.log)"
mkdir -p "$root/build/packages"
log=$root/build/packages/package.log
if ! bash "$here/package.sh" >"$log" 2>&1; then
  tail -n 20 "$log"
  exit 1
fi
sed -n 's/^package: //p' "$log" | while read -r package; do
  echo "$(basename "$package")  $(($(stat -c %s "$package") / 1024)) KiB"
done
