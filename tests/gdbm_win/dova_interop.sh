#!/usr/bin/env bash
# One data root used in turn by Linux dova and by dova.exe under Wine: each
# finds, updates and prunes what the other wrote, and each one's compaction
# (gdbm_reorganize on Linux, copy and replace on Windows) leaves a file the
# other reads.
#   dova_interop.sh LINUX-DOVA WINE-RUN DOVA-EXE GDBM-PEER WORK-DIR
set -uo pipefail
linux_dova=$1 wine_run=$2 dova_exe=$3 peer=$4 work=$5
rm -rf "$work" && mkdir -p "$work" || exit 1

windows_path() { local p="Z:$1"; echo "${p//\//\\}"; }
printf 'root = %s\n' "$work" >"$work/linux.conf"
printf 'root = %s\r\n' "$(windows_path "$work")" >"$work/windows.conf"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# expect CODE linux|windows ARGS...: one run, its exit code, nothing on stderr.
expect() {
  local want=$1 side=$2 got=0
  shift 2
  if [ "$side" = linux ]; then
    "$linux_dova" --cfg "$work/linux.conf" "$@" >/dev/null 2>"$work/err" || got=$?
  else
    "$wine_run" "$dova_exe" --cfg "$(windows_path "$work/windows.conf")" "$@" \
      >/dev/null 2>"$work/err" </dev/null || got=$?
  fi
  if [ "$got" != "$want" ] || [ -s "$work/err" ]; then
    fail "$side $* exited $got, not $want; stderr: $(cat "$work/err")"
  fi
}
check() { expect "$1" "$2" --raddr 192.0.2.1 --sender a@x --rcpt "${@:3}"; }

# The records of a database without their times, as "KEY FIELDS" lines.
records() { "$peer" list "$work/$1" | sed -E 's/rtime=[0-9a-f]+,mtime=[0-9a-f]+,//'; }
expect_records() {
  local db=$1 got
  shift
  got=$(records "$db")
  [ "$got" = "$(printf '%s\n' "$@")" ] || fail "$db holds:"$'\n'"$got"
}

check 2 linux l@x                  # new on Linux: greylisted
check 0 windows l@x --timeo -1     # Linux's record found: passes
check 2 windows w@x                # new on Windows
check 0 linux w@x --timeo -1       # Windows' record found
check 0 linux l@x --timeo -1
expect_records dova.dbm "192.0.2.1,a@x,l@x mcnt=2,acnt=1" "192.0.2.1,a@x,w@x mcnt=1,acnt=1"

# A lame triplet made on Windows, pruned and compacted by Linux.
check 2 windows lame1@x
expect 0 linux --cleanup --lametimeo -1
expect_records dova.dbm "192.0.2.1,a@x,l@x mcnt=2,acnt=1" "192.0.2.1,a@x,w@x mcnt=1,acnt=1"
check 0 windows l@x --timeo -1

# A lame triplet made on Linux, pruned and compacted by Windows, tallied
# into the lame database that Linux started.
check 2 linux lame2@x
expect 0 windows --cleanup --lametimeo -1
expect_records dova.dbm "192.0.2.1,a@x,l@x mcnt=3,acnt=1" "192.0.2.1,a@x,w@x mcnt=1,acnt=1"
expect_records dova-lame.dbm "192.0.2.1 cnt=2"
check 0 linux w@x --timeo -1
expect_records dova.dbm "192.0.2.1,a@x,l@x mcnt=3,acnt=1" "192.0.2.1,a@x,w@x mcnt=2,acnt=1"
# dova.exe's compaction wrote dova.dbm anew and Linux dova made
# dova-lame.dbm, each read above by the other side: both sides make new
# files with one block size.
blocks_windows=$("$peer" blocksize "$work/dova.dbm")
blocks_linux=$("$peer" blocksize "$work/dova-lame.dbm")
[ -n "$blocks_windows" ] && [ "$blocks_windows" = "$blocks_linux" ] ||
  fail "new files have blocks of '$blocks_windows' bytes on Windows, '$blocks_linux' on Linux"
for copy in "$work"/dova.dbm.??????; do
  [ -e "$copy" ] && fail "a compaction copy was left behind: $copy"
done

[ $failures -eq 0 ] && echo "dova_interop: all passed"
exit $((failures > 0))
