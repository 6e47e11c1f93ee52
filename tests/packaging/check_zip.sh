#!/usr/bin/env bash
# The Windows zip as an administrator uses it: unpacked into an empty
# installation folder under Wine, its programs run from where the zip put
# them. pwscramble.exe scrambles; dova.exe, called as the mail server calls
# it, greylists a message and passes its retry; dovadb.exe lists what dova
# stored, also started through PATH from another folder; dova-migrate.exe
# gives its usage; every program's file properties carry the version. The
# programs are stripped, and the symbols zip beside the zip holds the debug
# information each one names.
#   check_zip.sh ZIP VERSION WINDOWS-TREE WORK-DIR
# WINDOWS-TREE gives wine-run, its prefix and tests/packaging/version_info.exe.
set -uo pipefail
zip=$(realpath "$1") version=$2 tree=$(realpath "$3") work=$(realpath -m "$4")
here=$(dirname "$(realpath "$0")")
wine_run=$tree/wine-run
install=$work/Qelmo
rm -rf "$work" && mkdir -p "$install" || exit 1

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
windows_path() { local p="Z:$1"; echo "${p//\//\\}"; }

bash "$here/../../scripts/wine-prefix.sh" up "$tree/wineprefix" || exit 1
trap 'bash "$here/../../scripts/wine-prefix.sh" down "$tree/wineprefix"' EXIT

# wrun EXE ARGS...: standard output in $work/out with line ends made "\n",
# standard error in $work/err; returns the program's exit code.
wrun() {
  "$wine_run" "$@" </dev/null >"$work/raw" 2>"$work/err"
  local code=$?
  tr -d '\r' <"$work/raw" >"$work/out"
  return $code
}
expect_code() {  # WANT COMMAND...
  local want=$1 got=0
  shift
  "$@" || got=$?
  [ "$got" = "$want" ] || fail "$* exited $got, not $want: $(cat "$work/out" "$work/err")"
}

(cd "$install" && cmake -E tar xf "$zip") || fail "the zip does not unpack"
for file in bin/Svcdeck.exe bin/pwscramble.exe filters/dova.exe filters/dovadb.exe \
  filters/dova-migrate.exe filters/dova.conf.sample doc/qelmo-companions.txt; do
  [ -f "$install/$file" ] || fail "the zip lacks $file"
done
# Shipped programs carry no debug sections and no symbol table; each names
# its .debug file, which the symbols zip holds at the same place.
symbols_zip=${zip%.zip}-symbols.zip
mkdir -p "$work/symbols"
(cd "$work/symbols" && cmake -E tar xf "$symbols_zip") || fail "no symbols zip $symbols_zip"
for exe in "$install"/bin/*.exe "$install"/filters/*.exe; do
  program=${exe#"$install"/}
  x86_64-w64-mingw32-objdump -h "$exe" >"$work/sections" || fail "objdump $program"
  grep -q ' \.debug_' "$work/sections" && fail "$program carries debug sections"
  [ "$(x86_64-w64-mingw32-nm "$exe" 2>&1)" = "x86_64-w64-mingw32-nm: $exe: no symbols" ] ||
    fail "$program carries a symbol table"
  x86_64-w64-mingw32-objdump --dwarf=links "$exe" 2>/dev/null |
    grep -q "Separate debug info file: ${program##*/}\.debug\$" ||
    fail "$program names no ${program##*/}.debug"
  x86_64-w64-mingw32-objdump -h "$work/symbols/$program.debug" 2>/dev/null |
    grep -q ' \.debug_info' || fail "the symbols zip lacks the debug information of $program"
done

# Unpacking over an installation must never replace its settings.
[ -e "$install/filters/dova.conf" ] && fail "the zip holds filters/dova.conf"
grep -q $'\r$' "$install/doc/qelmo-companions.txt" || fail "the text's lines do not end in CR LF"

expect_code 0 wrun "$tree/tests/packaging/version_info.exe" "$version" \
  "$install"/bin/*.exe "$install"/filters/*.exe

expect_code 0 wrun "$install/bin/pwscramble.exe" secret
grep -qx '[0-9a-f]\{12\}' "$work/out" || fail "pwscramble.exe printed '$(cat "$work/out")'"
expect_code 1 wrun "$install/bin/pwscramble.exe"

# The sample as the administrator's dova.conf, with a delay of 0 s so that
# a retry a second later passes.
cp "$install/filters/dova.conf.sample" "$install/filters/dova.conf"
printf 'timeo = 0\r\n' >>"$install/filters/dova.conf"
message=$install/queue/msg0001.tmp
mkdir -p "$install/queue"
printf '%s\r\n' '192.0.2.10:25;203.0.113.1:25' 'MAIL FROM:<alice@example.org>' \
  'RCPT TO:<bob@example.net>' '<<MAIL-DATA>>' >"$message"
expect_code 2 wrun "$install/filters/dova.exe" --mfile "$(windows_path "$message")"
[ "$(tr -d '\r' <"$message.rej")" = "451 4.7.1 Please try again later" ] ||
  fail "rejection file: '$(cat "$message.rej" 2>/dev/null)'"
[ -f "$install/filters/dova.dbm" ] || fail "dova.exe kept no dova.dbm beside itself"
sleep 1
rm -f "$message.rej"
expect_code 0 wrun "$install/filters/dova.exe" --mfile "$(windows_path "$message")"
[ -e "$message.rej" ] && fail "the retry was rejected"

expect_code 0 wrun "$install/filters/dovadb.exe" list --csv
grep -q '^192\.0\.2\.10,alice@example\.org,bob@example\.net,ripe,' "$work/out" ||
  fail "dovadb.exe list: $(cat "$work/out")"
expect_code 0 wrun "$install/filters/dovadb.exe" --version
[ "$(cat "$work/out")" = "dovadb $version" ] || fail "dovadb.exe --version: $(cat "$work/out")"

# Started by their bare names from another folder, as a command prompt
# starts what it finds through PATH, dovadb.exe and dova-migrate.exe read
# the dova.conf beside them and make nothing where they started. A store
# nobody answers on shows that dova-migrate.exe read it: the copy fails,
# naming that store, and prints no counts.
elsewhere=$work/elsewhere
mkdir -p "$elsewhere"
through_path() {  # PROGRAM ARGS...
  (cd "$elsewhere" && export WINEPATH="$(windows_path "$install/filters")" && wrun cmd /c "$@")
}
expect_code 0 through_path dovadb.exe list --csv
grep -q '^192\.0\.2\.10,alice@example\.org,bob@example\.net,ripe,' "$work/out" ||
  fail "dovadb.exe through PATH: $(cat "$work/out" "$work/err")"
printf 'store = redis://127.0.0.1:1/0\r\n' >>"$install/filters/dova.conf"
expect_code 3 through_path dova-migrate.exe to-store
[ -s "$work/out" ] && fail "dova-migrate.exe printed counts of a failed copy: $(cat "$work/out")"
grep -q "store='redis://127.0.0.1:1/0'" "$work/err" ||
  fail "dova-migrate.exe through PATH: $(cat "$work/err")"
[ -z "$(ls -A "$elsewhere")" ] || fail "programs made files where they started: $(ls -A "$elsewhere")"

expect_code 0 wrun "$install/filters/dova-migrate.exe" --help
grep -q 'to-store|to-files' "$work/out" || fail "dova-migrate.exe --help: $(cat "$work/out")"

[ $failures -eq 0 ] && echo "zip: unpacked and working"
[ $failures -eq 0 ]
