#!/usr/bin/env bash
# One data root used in turn from Linux and from Windows under Wine:
# dovadb.exe lists, explains, passes and deletes what Linux dova stored,
# Linux dovadb does the same with what dova.exe stored, each side's dova
# then acts on the other's changes, and both listings agree.
#   dovadb_interop.sh LINUX-DIR WINE-RUN WINDOWS-DIR WORK-DIR
# LINUX-DIR holds dova and dovadb, WINDOWS-DIR dova.exe and dovadb.exe.
set -uo pipefail
linux=$1 wine_run=$2 windows=$3 work=$4
# The data root holds nothing but what the programs put there; the test's
# own files stay beside it.
data=$work/root
rm -rf "$work" && mkdir -p "$data" || exit 1

windows_path() { local p="Z:$1"; echo "${p//\//\\}"; }
printf 'root = %s\n' "$data" >"$work/linux.conf"
printf 'root = %s\r\n' "$(windows_path "$data")" >"$work/windows.conf"
wcfg=$(windows_path "$work/windows.conf")

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Each runs one program with the settings file of its side; standard output
# goes to $work/out (line ends made "\n"), standard error to $work/err.
ldova() { "$linux/dova" --cfg "$work/linux.conf" "$@" >"$work/out" 2>"$work/err"; }
wdova() {
  "$wine_run" "$windows/dova.exe" --cfg "$wcfg" "$@" </dev/null >"$work/out" 2>"$work/err"
}
ldovadb() { "$linux/dovadb" "$1" --cfg "$work/linux.conf" "${@:2}" >"$work/out" 2>"$work/err"; }
wdovadb() {
  "$wine_run" "$windows/dovadb.exe" "$1" --cfg "$wcfg" "${@:2}" </dev/null >"$work/raw" 2>"$work/err"
  local code=$?
  tr -d '\r' <"$work/raw" >"$work/out"
  return $code
}
# expect CODE RUNNER ARGS...: the exit code, and nothing on standard error
# but what dova itself says about a rejection.
expect() {
  local want=$1 got=0
  shift
  "$@" || got=$?
  [ "$got" = "$want" ] || fail "$* exited $got, not $want: $(cat "$work/err")"
  [ -s "$work/err" ] && fail "$* wrote: $(cat "$work/err")"
}
expect_out() { [ "$(cat "$work/out")" = "$1" ] || fail "expected '$1', got '$(cat "$work/out")'"; }

expect 2 ldova --raddr 192.0.2.1 --sender a@x --rcpt l1@x
expect 2 ldova --raddr '[2001:db8::9]:25' --sender a@x --rcpt l2@x
expect 2 wdova --raddr 192.0.2.2 --sender b@x --rcpt w1@x

# Both listings agree field by field but for the local times, which each
# side takes from its own time zone rules.
expect 0 ldovadb list --csv
cut -d, -f1-5,8- "$work/out" | sort >"$work/linux.csv"
expect 0 wdovadb list --csv
cut -d, -f1-5,8- "$work/out" | sort >"$work/windows.csv"
[ "$(wc -l <"$work/linux.csv")" = 4 ] || fail "Linux listing: $(cat "$work/linux.csv")"
cmp -s "$work/linux.csv" "$work/windows.csv" ||
  fail "listings differ: $(diff "$work/linux.csv" "$work/windows.csv")"

# Explained on Windows, done on Linux.
expect 0 wdovadb explain --raddr 192.0.2.1 --sender a@x --rcpt l1@x --timeo -1
[ "$(tail -1 "$work/out")" = "decision: pass, exit 0" ] || fail "explain: $(cat "$work/out")"
expect 0 ldova --raddr 192.0.2.1 --sender a@x --rcpt l1@x --timeo -1

# Passed from one side, let through by the other side's dova.
expect 0 wdovadb pass --client 2001:db8::/32
expect_out "made ripe: '2001:db8::9,a@x,l2@x' (was waiting)"
expect 0 ldova --raddr '[2001:db8::9]:25' --sender a@x --rcpt l2@x
expect 0 ldovadb pass --raddr 192.0.2.2 --sender b@x --rcpt w1@x
expect_out "made ripe: '192.0.2.2,b@x,w1@x' (was waiting)"
expect 0 wdova --raddr 192.0.2.2 --sender b@x --rcpt w1@x

# Deleted on Windows, gone on Linux.
expect 0 wdovadb delete --raddr 192.0.2.1 --sender a@x --rcpt l1@x
expect_out "deleted: '192.0.2.1,a@x,l1@x' (waiting)"
expect 2 ldovadb list --rcpt l1@x

# A lame triplet made on Windows, tallied by Linux cleanup, seen on Windows.
expect 2 wdova --raddr 192.0.2.3 --sender c@x --rcpt lame@x
expect 0 ldova --cleanup --lametimeo -1
expect 0 wdovadb list --lame --csv
[ "$(cut -d, -f1,2 "$work/out" | tail -1)" = "192.0.2.3,1" ] || fail "lame: $(cat "$work/out")"
expect 0 wdovadb stats --json
python3 - "$work/out" <<'PY' || fail "stats: $(cat "$work/out")"
import json, sys
s = json.load(open(sys.argv[1]))
assert s["greylist"]["records"] == 2 and s["greylist"]["ripe"] == 2, s
assert s["lame"]["clients"] == 1 and s["lame"]["top"][0]["client"] == "192.0.2.3", s
PY

# Nothing is left beside the databases: the snapshots went with their readers.
leftovers=$(ls "$data" | grep -v -E '^(dova\.dbm|dova-lame\.dbm)(\.lock)?$')
[ -z "$leftovers" ] || fail "left in the data root: $leftovers"

[ $failures -eq 0 ] && echo "dovadb_interop: all passed"
exit $((failures > 0))
