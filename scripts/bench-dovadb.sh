#!/usr/bin/env bash
# dovadb on the benchmark database (1,000,000 records by default) against a
# plain gdbmtool dump of the same file, and what a listing costs the check
# runs that go on meanwhile. Builds a Release tree with the benchmarks.
#   BENCH_WORK     folder for the databases (default /tmp/qelmo-bench; the
#                  master database is built once there and reused)
#   BENCH_RECORDS  records in the master database (default 1000000)
#   BENCH_ROUNDS   interleaved rounds (default 3)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/trees.sh"
tree="$root/build/bench"
cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQELMO_BENCH=ON \
  -DQELMO_TESTS=OFF >/dev/null
cmake --build "$tree" -j "$jobs" --target dova dovadb dova_timed make_bench_db >/dev/null
work=${BENCH_WORK:-/tmp/qelmo-bench}
records=${BENCH_RECORDS:-1000000}
rounds=${BENCH_ROUNDS:-3}
command -v gdbmtool >/dev/null || { echo "gdbmtool is needed (apt-get install gdbmtool)"; exit 1; }

mkdir -p "$work"
master="$work/master-$records.dbm"
if [ ! -e "$master" ]; then
  echo "building the $records-record master database once..."
  "$tree/bench/make_bench_db" "$master.part" "$records" && mv "$master.part" "$master"
fi
# dova and dovadb side by side in a data root of their own, as installed.
data="$work/dovadb"
rm -rf "$data" && mkdir -p "$data"
cp "$master" "$data/dova.dbm"
cp "$tree/filter/dova" "$tree/filter/dovadb" "$data/"

# Wall seconds of one command, its output thrown away; bash's own clock,
# so that no helper process is timed with it.
seconds() {
  local start=$EPOCHREALTIME end
  "$@" >/dev/null
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" 'BEGIN {printf "%.4f", e - s}'
}
# min and median of numbers, one per line.
min_median() { sort -n | awk '{v[NR] = $1} END {printf "%.4f %.4f", v[1], v[int((NR + 1) / 2)]}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A times
for round in $(seq "$rounds"); do
  times[gdbmtool]+="$(seconds gdbmtool -r -q "$data/dova.dbm" list)"$'\n'
  times[list]+="$(seconds "$data/dovadb" list)"$'\n'
  times[csv]+="$(seconds "$data/dovadb" list --csv)"$'\n'
  times[stats]+="$(seconds "$data/dovadb" stats)"$'\n'
  times[client]+="$(seconds "$data/dovadb" list --client 10.1.0.0/16)"$'\n'
done
read -r base_min base_median <<<"$(printf '%s' "${times[gdbmtool]}" | min_median)"
printf '%-26s min %7.3f s  median %7.3f s\n' "gdbmtool list (baseline)" "$base_min" "$base_median"
declare -A labels=([list]="dovadb list" [csv]="dovadb list --csv" [stats]="dovadb stats"
                   [client]="dovadb list --client")
for name in list csv stats client; do
  read -r min median <<<"$(printf '%s' "${times[$name]}" | min_median)"
  label=${labels[$name]}
  printf '%-26s min %7.3f s  median %7.3f s  ratio to baseline: min %s, median %s\n' \
    "$label" "$min" "$median" "$(ratio "$min" "$base_min")" "$(ratio "$median" "$base_median")"
done

# Check runs while a listing goes on. dova_timed is dova as shipped that
# reports, for each run, how long it waited for the database lock
# (bench/lock_timer.c: WAIT OPEN DECIDE CLOSE HELD in microseconds on
# descriptor 3); the longest wait during a listing is what the listing
# cost the mail.
cp "$tree/bench/dova_timed" "$data/"
timed_checks() {  # NAME-PREFIX REPORT-FILE: check runs of new triplets until the lister ends
  local i=0
  while kill -0 "$lister" 2>/dev/null; do
    i=$((i + 1))
    "$data/dova_timed" --raddr 192.0.2.1 --sender s@x --rcpt "$1$i@x" >/dev/null 3>>"$2" || true
  done
}
alone_report="$work/dovadb-alone.txt" during_report="$work/dovadb-during.txt"
: >"$alone_report"
: >"$during_report"
for i in $(seq 20); do
  "$data/dova_timed" --raddr 192.0.2.1 --sender s@x --rcpt "a$i@x" \
    >/dev/null 3>>"$alone_report" || true
done
listings=""
for round in $(seq "$rounds"); do
  start=$EPOCHREALTIME
  "$data/dovadb" list >/dev/null &
  lister=$!
  timed_checks "r${round}d" "$during_report"
  wait "$lister"
  listings+="$(awk -v s="$start" -v e="$EPOCHREALTIME" 'BEGIN {printf "%.4f", e - s}')"$'\n'
done
read -r _ listing_median <<<"$(printf '%s' "$listings" | min_median)"
# Milliseconds: the median of a column, and the largest.
column_ms() {
  awk -v c="$1" '{print $c / 1000}' "$2" | sort -n |
    awk '{v[NR] = $1} END {printf "median %.1f ms, longest %.1f ms", v[int((NR + 1) / 2)], v[NR]}'
}
echo "check runs alone ($(wc -l <"$alone_report")):" \
  "lock wait $(column_ms 1 "$alone_report"); lock held $(column_ms 5 "$alone_report")"
echo "check runs during $rounds listings (median ${listing_median} s;" \
  "$(wc -l <"$during_report") runs): lock wait $(column_ms 1 "$during_report")"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
