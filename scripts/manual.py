#!/usr/bin/env python3
"""Makes the manual pages and the administrators' text from one source.

    manual.py man  PAGE.md VERSION > PAGE.SECTION   a troff manual page
    manual.py text VERSION PAGE.md... > TEXT        the pages as plain text

The source (docs/manual/*.md) is a small markdown-like form:

    % name(section) -- one-line description
    # HEADING                 a section
    ## Heading                a sub-section
    text ...                  a paragraph; `code` is bold, *word* italic
    - item                    a list item (continued by indented lines)
    term                      a definition: the term on its own line, then
    : text ...                its text (continued by indented lines)
        literal               a block indented by four spaces stays as it is

Blocks are separated by empty lines. Only the standard library is used.
"""
import re
import sys
import textwrap

WIDTH = 78
INDENT = 4


class Page:
    def __init__(self, path):
        with open(path, encoding="ascii") as f:
            lines = f.read().split("\n")
        match = re.match(r"% (\S+)\((\w+)\) -- (.*)$", lines[0])
        if not match:
            sys.exit(f"{path}: the first line must be '% name(section) -- description'")
        self.name, self.section, self.summary = match.groups()
        self.blocks = split_blocks(lines[1:])


def split_blocks(lines):
    blocks, current = [], []
    for line in lines:
        if line.strip():
            current.append(line.rstrip())
        elif current:
            blocks.append(current)
            current = []
    if current:
        blocks.append(current)
    return blocks


def block_kind(block):
    first = block[0]
    if first.startswith("## "):
        return "subsection"
    if first.startswith("# "):
        return "section"
    if all(line.startswith("    ") for line in block):
        return "literal"
    if first.startswith("- "):
        return "list"
    if len(block) > 1 and block[1].startswith(": "):
        return "definition"
    return "paragraph"


def list_items(block):
    items = []
    for line in block:
        if line.startswith("- "):
            items.append(line[2:])
        else:
            items[-1] += " " + line.strip()
    return items


def definition(block):
    return block[0], " ".join(line.strip() for line in block[1:])[2:]


# --- troff -----------------------------------------------------------------

def troff_escape(text):
    text = text.replace("\\", "\\e")
    return text


def troff_inline(text):
    out = []
    for part in re.split(r"(`[^`]*`|\*[^*\s][^*]*\*)", text):
        if part.startswith("`") and len(part) > 1:
            out.append("\\fB" + troff_escape(part[1:-1]).replace("-", "\\-") + "\\fR")
        elif part.startswith("*") and len(part) > 2:
            out.append("\\fI" + troff_escape(part[1:-1]) + "\\fR")
        else:
            out.append(troff_escape(part))
    return "".join(out)


def troff_line(text):
    # A line must not start with a control character.
    if text.startswith((".", "'")):
        return "\\&" + text
    return text


def to_troff(page, version):
    out = [f'.TH {page.name.upper()} {page.section} "" '
           f'"qelmo-companions {version}" "Qelmo mail-server companions"',
           ".SH NAME", f"{page.name} \\- {troff_escape(page.summary)}"]
    for block in page.blocks:
        kind = block_kind(block)
        if kind == "section":
            out.append(".SH " + block[0][2:].upper())
        elif kind == "subsection":
            out.append(".SS " + troff_inline(block[0][3:]))
        elif kind == "literal":
            out += [".PP", ".RS 4", ".nf"]
            out += [troff_line(troff_escape(line[4:]).replace("-", "\\-")) for line in block]
            out += [".fi", ".RE"]
        elif kind == "list":
            for item in list_items(block):
                out += [".IP \\(bu 2", troff_line(troff_inline(item))]
        elif kind == "definition":
            term, text = definition(block)
            out += [".TP", troff_line(troff_inline(term)), troff_line(troff_inline(text))]
        else:
            out += [".PP", troff_line(troff_inline(" ".join(block)))]
    return "\n".join(out) + "\n"


# --- plain text ------------------------------------------------------------

def text_inline(text):
    text = re.sub(r"`([^`]*)`", r"\1", text)
    return re.sub(r"\*([^*\s][^*]*)\*", r"\1", text)


def wrap(text, indent, hang=0):
    return textwrap.wrap(text_inline(text), WIDTH, initial_indent=" " * indent,
                         subsequent_indent=" " * (indent + hang),
                         break_long_words=False, break_on_hyphens=False)


def to_text(page, version):
    title = f"{page.name.upper()}({page.section})"
    middle = f"qelmo-companions {version}"
    gap = WIDTH - 2 * len(title) - len(middle)
    header = title + " " * (gap // 2) + middle + " " * (gap - gap // 2) + title
    out = [header, "", "NAME"] + wrap(f"{page.name} - {page.summary}", INDENT)
    previous = "section"
    for block in page.blocks:
        kind = block_kind(block)
        # A heading's text follows it without an empty line, as in man.
        if kind in ("section", "subsection") or previous not in ("section", "subsection"):
            out.append("")
        previous = kind
        if kind == "section":
            out.append(block[0][2:].upper())
        elif kind == "subsection":
            out.append("  " + text_inline(block[0][3:]))
        elif kind == "literal":
            out += [" " * INDENT + line for line in block]
        elif kind == "list":
            for item in list_items(block):
                out += wrap("- " + item, INDENT, hang=2)
        elif kind == "definition":
            term, text = definition(block)
            out += wrap(term, INDENT) + wrap(text, 2 * INDENT)
        else:
            out += wrap(" ".join(block), INDENT)
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) == 4 and argv[1] == "man":
        sys.stdout.write(to_troff(Page(argv[2]), argv[3]))
    elif len(argv) >= 4 and argv[1] == "text":
        pages = [to_text(Page(path), argv[2]) for path in argv[3:]]
        sys.stdout.write(("\n" + "=" * WIDTH + "\n\n").join(pages))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
