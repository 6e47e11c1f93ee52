#!/usr/bin/env bash
# The Debian package as it installs: lintian finds no error in it and no
# program built without Debian's hardening flags, and, unpacked into a
# scratch root with dpkg -x, its programs run from where the package puts
# them: pwscramble scrambles, dova started through /usr/sbin/dova reads
# /etc/dova/dova.conf, greylists a message and passes its retry, dovadb
# lists what it stored (also started through PATH from another folder),
# dova-migrate gives its usage and finds its settings through PATH too, a
# cleanup run finishes, the manual pages format without a warning, a store
# named by a host name resolves without the C library's name service, and
# the maintainer script keeps the data root on remove and deletes it on
# purge.
#   check_deb.sh DEB VERSION WORK-DIR
set -uo pipefail
deb=$(realpath "$1") version=$2 work=$(realpath -m "$3")
scratch=$work/root
rm -rf "$work" && mkdir -p "$scratch" || exit 1

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# run COMMAND...: standard output in $work/out, standard error in $work/err.
run() { "$@" </dev/null >"$work/out" 2>"$work/err"; }
expect_code() {  # WANT COMMAND...
  local want=$1 got=0
  shift
  "$@" || got=$?
  [ "$got" = "$want" ] || fail "$* exited $got, not $want: $(cat "$work/out" "$work/err")"
}

lintian --fail-on error --display-info \
  "$deb" >"$work/lintian" 2>&1 || fail "lintian: $(cat "$work/lintian")"
grep -E 'hardening-no-(bindnow|fortify-functions|relro|pie)' "$work/lintian" &&
  fail "lintian: programs built without the hardening flags"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version)"
dpkg-deb -x "$deb" "$scratch" || exit 1

for file in usr/sbin/dova usr/sbin/dovadb usr/sbin/dova-migrate usr/bin/pwscramble \
  usr/lib/dova/dova usr/lib/dova/dovadb usr/lib/dova/dova-migrate etc/dova/dova.conf \
  lib/systemd/system/dova-cleanup.service lib/systemd/system/dova-cleanup.timer \
  usr/share/man/man8/dova.8.gz usr/share/man/man8/dovadb.8.gz \
  usr/share/man/man8/dova-migrate.8.gz \
  usr/share/man/man1/pwscramble.1.gz usr/share/man/man7/qelmo-companions.7.gz; do
  [ -e "$scratch/$file" ] || fail "the package lacks /$file"
done
[ -d "$scratch/var/lib/dova" ] || fail "the package lacks /var/lib/dova"
[ "$(readlink "$scratch/usr/lib/dova/dova.conf")" = /etc/dova/dova.conf ] ||
  fail "/usr/lib/dova/dova.conf does not lead to /etc/dova/dova.conf"
exec_start=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$scratch/lib/systemd/system/dova-cleanup.service")
[ -x "$scratch$exec_start" ] || fail "the cleanup unit starts '$exec_start', not in the package"
for page in "$scratch"/usr/share/man/man*/*.gz; do
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" >/dev/null 2>"$work/err"
  [ -s "$work/err" ] && fail "$(basename "$page"): $(cat "$work/err")"
done

expect_code 0 run "$scratch/usr/bin/pwscramble" secret
grep -qx '[0-9a-f]\{12\}' "$work/out" || fail "pwscramble printed '$(cat "$work/out")'"

# As installed, with the scratch root standing for /: the link leads to the
# scratch's /etc, whose root line names the scratch's /var/lib/dova; a
# delay of 0 s lets a retry a second later pass.
ln -sfn "$scratch/etc/dova/dova.conf" "$scratch/usr/lib/dova/dova.conf"
grep -qx 'root = /var/lib/dova' "$scratch/etc/dova/dova.conf" || fail "dova.conf names no /var/lib/dova"
sed -i "s|^root = /var/lib/dova\$|root = $scratch/var/lib/dova|" "$scratch/etc/dova/dova.conf"
echo 'timeo = 0' >>"$scratch/etc/dova/dova.conf"
envelope=(--raddr 192.0.2.10 --sender alice@example.org --rcpt bob@example.net)
expect_code 2 run "$scratch/usr/sbin/dova" "${envelope[@]}"
[ "$(cat "$work/out")" = "451 4.7.1 Please try again later" ] || fail "dova printed '$(cat "$work/out")'"
[ -f "$scratch/var/lib/dova/dova.dbm" ] || fail "dova kept no dova.dbm in /var/lib/dova"
sleep 1
expect_code 0 run "$scratch/usr/sbin/dova" "${envelope[@]}"
expect_code 0 run "$scratch/usr/sbin/dovadb" list --csv
grep -q '^192\.0\.2\.10,alice@example\.org,bob@example\.net,ripe,' "$work/out" ||
  fail "dovadb list: $(cat "$work/out")"
expect_code 0 run "$scratch/usr/sbin/dovadb" --version
[ "$(cat "$work/out")" = "dovadb $version" ] || fail "dovadb --version: $(cat "$work/out")"
expect_code 0 run "$scratch$exec_start" --cleanup
[ -f "$scratch/var/lib/dova/dova-lame.dbm" ] || fail "the cleanup run made no dova-lame.dbm"

# A store named by a host name from /etc/hosts: the static dova looks the
# name up itself, so it resolves even where the C library's name service
# cannot work for a static program (its modules missing or of another
# version). In a mount namespace of the check's own, where the system
# allows one, the modules are hidden and nsswitch.conf names only one that
# cannot be loaded: there the C library's own lookup fails.
fixture=$(dirname "$0")/../../scripts/redis-fixture.sh
if bash "$fixture" up "$work/redis" >/dev/null; then
  # dova.conf beside the program (timeo = 0) is read too: each run names a
  # recipient of its own, so that a first sight is greylisted whatever the
  # clock shows between the runs.
  printf 'store = redis://localhost:%s/0\n' "$(cat "$work/redis/port")" >"$work/store.conf"
  by_name=("$scratch/usr/lib/dova/dova" --cfg "$work/store.conf" --raddr 192.0.2.20 --rcpt)
  expect_code 2 run "${by_name[@]}" c@x
  if unshare -m true 2>/dev/null; then
    echo 'hosts: dova-check-no-such-module' >"$work/nsswitch.conf"
    no_nss="mount --bind '$work/nsswitch.conf' /etc/nsswitch.conf &&
            mount -t tmpfs none /usr/lib/x86_64-linux-gnu && exec \"\$@\""
    expect_code 2 run unshare -m sh -c "$no_nss" sh "${by_name[@]}" d@x
  fi
  bash "$fixture" down "$work/redis"
else
  fail "no Redis server for the host-name check"
fi
expect_code 0 run "$scratch/usr/sbin/dova-migrate" --help
grep -q 'to-store|to-files' "$work/out" || fail "dova-migrate --help: $(cat "$work/out")"

# Started by their bare names through PATH from another folder, dovadb and
# dova-migrate read the dova.conf beside their own file and make nothing
# where they started. A store nobody answers on shows that dova-migrate read
# it: the copy fails, naming that store, and prints no counts.
elsewhere=$work/elsewhere
mkdir -p "$elsewhere"
through_path() {  # FOLDER PROGRAM ARGS...
  (cd "$elsewhere" && PATH="$1:$PATH" run "${@:2}")
}
expect_code 0 through_path "$scratch/usr/lib/dova" dovadb list --csv
grep -q '^192\.0\.2\.10,alice@example\.org,bob@example\.net,ripe,' "$work/out" ||
  fail "dovadb through PATH: $(cat "$work/out" "$work/err")"
echo 'store = redis://127.0.0.1:1/0' >>"$scratch/etc/dova/dova.conf"
for folder in "$scratch/usr/lib/dova" "$scratch/usr/sbin"; do
  expect_code 3 through_path "$folder" dova-migrate to-store
  [ -s "$work/out" ] && fail "dova-migrate printed counts of a failed copy: $(cat "$work/out")"
  grep -q "store='redis://127.0.0.1:1/0'" "$work/err" ||
    fail "dova-migrate through PATH from $folder: $(cat "$work/err")"
done
[ -z "$(ls -A "$elsewhere")" ] || fail "programs made files where they started: $(ls -A "$elsewhere")"

# The maintainer script on the scratch root (DPKG_ROOT), with nothing but
# rm to call: remove keeps the greylist, purge deletes /var/lib/dova.
dpkg-deb -e "$deb" "$work/control" || exit 1
mkdir -p "$work/tools" && ln -sf "$(command -v rm)" "$work/tools/rm"
postrm() { env -i PATH="$work/tools" DPKG_ROOT="$scratch" /bin/sh "$work/control/postrm" "$1" 2>/dev/null; }
expect_code 0 postrm remove
[ -f "$scratch/var/lib/dova/dova.dbm" ] || fail "postrm remove deleted the greylist"
expect_code 0 postrm purge
[ -e "$scratch/var/lib/dova" ] && fail "postrm purge left /var/lib/dova"

[ $failures -eq 0 ] && echo "deb: lintian clean, installed programs working"
[ $failures -eq 0 ]
