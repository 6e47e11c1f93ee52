#!/usr/bin/env python3
"""Checks filter/run_path.ld against the link map of the dova it built.

  check-run-path.py MAP LAYOUT

Every line of the list must name an input section the program was linked
from. A line that names none (a function renamed, a C library that split
or renamed a member) would leave its code out of the packed run path
without a word: this check fails then, and scripts/run-path-layout.sh
writes the list anew. Exit 0 when every line places a section.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
import link_map  # noqa: E402


def layout_lines(layout_path):
    entries = []
    for line in open(layout_path):
        line = line.strip()
        if re.match(r'^\*\S+\(\S+\)$', line):
            entries.append(line)
    return entries


def main():
    if len(sys.argv) != 3:
        sys.exit('usage: check-run-path.py MAP LAYOUT')
    map_path, layout_path = sys.argv[1], sys.argv[2]
    placed = {link_map.pattern(section, origin)
              for _, _, section, origin in link_map.code_sections(map_path)}
    entries = layout_lines(layout_path)
    stale = [e for e in entries if e not in placed]
    if not entries:
        sys.exit('check-run-path: no section lines in %s' % layout_path)
    for entry in stale:
        print('check-run-path: matches no section of the program: %s' % entry)
    if stale:
        print('check-run-path: %d of %d lines stale; write the list anew with '
              'scripts/run-path-layout.sh' % (len(stale), len(entries)))
        return 1
    print('check-run-path: all %d lines place a section' % len(entries))
    return 0


if __name__ == '__main__':
    sys.exit(main())
