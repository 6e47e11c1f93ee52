#!/usr/bin/env bash
# Writes filter/run_path.ld: the code a check run executes, listed so that
# the linker puts it together at the front of the shipped (static) dova.
#
# A check run is a short process, and on a virtual machine each page of
# code it touches costs a fault of several microseconds: spread over the
# whole program, the run's code was some eighty pages; packed, it is half
# that. The list names input sections (one per function of dova's own
# code, one per member of the C library), so it goes stale only where a
# function is renamed or its signature changes; such a function is simply
# placed as before. Run this after changing what a check run executes,
# then `scripts/bench.sh` to see the effect.
#
# Each run is traced twice: natively, single-stepped (scripts/step_trace.c),
# which sees the string functions the C library picks for this processor
# and the start-up work valgrind hides (the kernel's vDSO); and under
# valgrind's lackey, whose simulated processor picks the AVX2 ones, the
# common choice elsewhere. Needs valgrind and a C compiler.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/trees.sh"
command -v valgrind >/dev/null || { echo "run-path-layout: needs valgrind (apt-get install valgrind)" >&2; exit 1; }

tree="$root/build/layout"
maps="$tree/maps"  # the linker writes the other programs' maps here, as NAME.map
map="$tree/filter/dova.map"  # dova names its own map (filter/CMakeLists.txt)
mkdir -p "$maps"
cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQELMO_TESTS=OFF -DQELMO_BENCH=ON \
  -DCMAKE_EXE_LINKER_FLAGS="-Wl,-Map=$maps" >/dev/null
cmake --build "$tree" -j "$jobs" --target dova make_bench_db
dova="$tree/filter/dova"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/step_trace" "$root/scripts/step_trace.c"
printf 'root = %s\n' "$work" >"$work/dova.conf"
check() { "$dova" --cfg "$work/dova.conf" --raddr 192.0.2.7 --sender s@example.org "$@" >/dev/null || true; }
traced() {  # NAME ARGS...: one check run with every instruction address traced
  local name=$1; shift
  # Both traces see the same database: the native run's change is undone.
  cp "$work/dova.dbm" "$work/before.dbm"
  "$work/step_trace" "$work/trace.$name.native" "$dova" --cfg "$work/dova.conf" "$@" >/dev/null 2>&1 || true
  mv "$work/before.dbm" "$work/dova.dbm"
  valgrind --tool=lackey --trace-mem=yes --log-file="$work/trace.$name.valgrind" \
    "$dova" --cfg "$work/dova.conf" "$@" >/dev/null 2>&1 || true
}

# A file gdbm grew itself over many records, as one a site brings along:
# its header keeps a table of free space, which a check run reads.
"$tree/bench/make_bench_db" "$work/dova.dbm" 20000 >/dev/null
traced grown-known --raddr 10.0.0.7 --sender sender7@example.org --rcpt rcpt7@example.net
traced grown-new --raddr 10.0.0.7 --sender sender7@example.org --rcpt fresh-0@example.net
rm -f "$work"/dova*.dbm*

# A file dova's own runs grew, then the same records compacted by a
# cleanup: a check run meets both.
for i in $(seq 1 400); do check --rcpt "seed-$i@example.org"; done
traced known --raddr 192.0.2.7 --sender s@example.org --rcpt seed-7@example.org
traced new --raddr 192.0.2.7 --sender s@example.org --rcpt fresh-1@example.org
"$dova" --cfg "$work/dova.conf" --cleanup >/dev/null 2>&1 || true
traced compacted-known --raddr 192.0.2.7 --sender s@example.org --rcpt seed-8@example.org
traced compacted-new --raddr 192.0.2.7 --sender s@example.org --rcpt fresh-2@example.org
# As the mail server starts it: the envelope from a message file, the
# rejection into the file beside it.
printf '[192.0.2.9]:4711;[192.0.2.1]:25\r\nMAIL FROM:<a@example.org>\r\nRCPT TO:<b@example.org>\r\n<<MAIL-DATA>>\r\n' \
  >"$work/message"
traced message --mfile "$work/message"

python3 - "$root/scripts" "$map" "$root/filter/run_path.ld" "$work"/trace.*.native "$work"/trace.*.valgrind <<'EOF'
import bisect, re, sys

sys.path.insert(0, sys.argv[1])
import link_map

map_path, out_path, traces = sys.argv[2], sys.argv[3], sys.argv[4:]

# Every code input section and where the map placed it.
sections = link_map.code_sections(map_path)
starts = [s[0] for s in sections]

# The sections holding an executed instruction, in the order first run.
hot, seen = [], set()
for trace in traces:
    for line in open(trace):
        m = re.match(r'^ ?I\s+([0-9a-f]+),', line)
        if not m:
            continue
        address = int(m.group(1), 16)
        j = bisect.bisect_right(starts, address) - 1
        if j < 0 or address >= sections[j][0] + sections[j][1] or j in seen:
            continue
        seen.add(j)
        hot.append(sections[j])

patterns = []
for _, _, section, origin in hot:
    p = link_map.pattern(section, origin)
    if p not in patterns:
        patterns.append(p)
size = sum(s[1] for s in hot)
with open(out_path, 'w') as out:
    out.write('/* Written by scripts/run-path-layout.sh: the code sections a check run\n'
              '   executes, in the order it first runs them (%d sections, %d bytes).\n'
              '   Placed together before the rest of the program\'s code. */\n' % (len(patterns), size))
    out.write('SECTIONS\n{\n  .text.run_path :\n  {\n')
    for p in patterns:
        out.write('    %s\n' % p)
    out.write('  }\n}\nINSERT BEFORE .text;\n')
print('run-path-layout: %d sections, %d bytes (%d pages) -> %s' % (len(patterns), size, (size + 4095) // 4096, out_path))
EOF
