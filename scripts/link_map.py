"""Reads a GNU ld link map: the code input sections and where they went.

Shared by scripts/run-path-layout.sh, which writes filter/run_path.ld from
the map, and scripts/check-run-path.py, which checks that every line of
that list still names a section the program is linked from.
"""
import re


def code_sections(map_path):
    """Every non-empty .text* input section: (address, size, section, origin)."""
    sections = []
    lines = open(map_path).read().split('\n')
    in_map = False
    for i, line in enumerate(lines):
        if line.startswith('Linker script and memory map'):
            in_map = True
        if not in_map:
            continue
        m = re.match(r'^ (\.text\S*)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S+)$', line)
        # A long section name puts its address and size on the next line.
        if not m and re.match(r'^ (\.text\S*)$', line) and i + 1 < len(lines):
            m2 = re.match(r'^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S+)$', lines[i + 1])
            if m2:
                m = re.match(r'^ (\S+)\s+0x(\S+)\s+0x(\S+)\s+(\S+)$', line + ' ' + lines[i + 1].strip())
        if m and int(m.group(3), 16) > 0:
            sections.append((int(m.group(2), 16), int(m.group(3), 16), m.group(1), m.group(4)))
    sections.sort()
    return sections


def pattern(section, origin):
    """The linker-script line that places this one input section."""
    if '(' in origin:  # archive(member)
        archive, member = origin[:-1].split('(', 1)
        return '*%s:%s(%s)' % (archive.rsplit('/', 1)[-1], member, section)
    return '*%s(%s)' % (origin.rsplit('/', 1)[-1], section)
