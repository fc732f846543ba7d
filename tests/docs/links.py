#!/usr/bin/env python3
"""The README and the pages under docs/ as a reader follows them.

Every relative link of README.md and of every .md under docs/ must name a file
or directory that exists inside SOURCE_DIR, relative to the page that links; a #fragment (bare,
or on a .md target) must name a heading of that page, by the anchor GitHub
makes of it. README.md stays a first page: at most MAX_README_LINES lines, and
its map (the section "Where to read on") links every page of docs/.

    links.py SOURCE_DIR      prints each fault as FILE:LINE: WHAT, exits 1 on any
"""

import os
import re
import sys

MAX_README_LINES = 250
MAP_HEADING = "Where to read on"

FENCE = re.compile(r"^\s*(```|~~~)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
CODE_SPAN = re.compile(r"(`+)(?:.|\n)*?\1")
MARKDOWN_LINK = re.compile(r"\[[^\]]*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
HTML_LINK = re.compile(r"<a\s[^>]*?href\s*=\s*[\"']([^\"']+)[\"']", re.I)
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def prose_lines(text):
    """(line number, line) of the text outside code: fenced blocks, indented
    code lines and code spans are left out."""
    fenced = False
    for number, line in enumerate(text.splitlines(), 1):
        if FENCE.match(line):
            fenced = not fenced
            continue
        if fenced or line.startswith("    ") or line.startswith("\t"):
            continue
        yield number, CODE_SPAN.sub("", line)


def slug(heading):
    """The anchor GitHub gives a heading: lower case, markup and punctuation
    other than '-' and '_' dropped, each space a '-'."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    text = "".join(c for c in text.lower() if c.isalnum() or c in "-_ ")
    return text.replace(" ", "-")


def anchors(path):
    """The anchors of a Markdown file's headings; a repeated one gets -1, -2..."""
    found, seen = set(), {}
    with open(path, encoding="utf-8") as page:
        for _, line in prose_lines(page.read()):
            heading = HEADING.match(line)
            if not heading:
                continue
            anchor = slug(heading.group(2))
            count = seen.get(anchor, 0)
            seen[anchor] = count + 1
            found.add(anchor if count == 0 else "%s-%d" % (anchor, count))
    return found


def links(text):
    """(line number, target) of every Markdown and HTML link of the text."""
    for number, line in prose_lines(text):
        for pattern in (MARKDOWN_LINK, HTML_LINK):
            for found in pattern.finditer(line):
                yield number, found.group(1)


def link_faults(page, root):
    """The faults of the links of one page of the tree at root: a link must
    stay inside the tree (the same pages installed elsewhere have nothing
    beside them)."""
    with open(page, encoding="utf-8") as source:
        text = source.read()
    faults = []
    for number, target in links(text):
        if SCHEME.match(target):
            continue
        name, _, fragment = target.partition("#")
        where = os.path.normpath(os.path.join(os.path.dirname(page), name)) if name else page
        if os.path.relpath(where, root).split(os.sep)[0] == os.pardir:
            faults.append((page, number, "%s: leads outside the tree" % target))
        elif not os.path.exists(where):
            faults.append((page, number, "%s: no such file or directory" % target))
        elif fragment and where.endswith(".md") and fragment not in anchors(where):
            faults.append((page, number, "%s: %s has no heading #%s"
                           % (target, os.path.basename(where), fragment)))
    return faults


def map_faults(readme, pages):
    """The pages of docs/ that the README's map does not link."""
    with open(readme, encoding="utf-8") as source:
        text = source.read()
    section, inside = [], False
    for number, line in prose_lines(text):
        heading = HEADING.match(line)
        if heading:
            inside = heading.group(2) == MAP_HEADING
        elif inside:
            section.append(line)
    if not section:
        return [(readme, 0, "no section %r, the map of docs/" % MAP_HEADING)]
    linked = {os.path.normpath(os.path.join(os.path.dirname(readme), target.partition("#")[0]))
              for _, target in links("\n".join(section))}
    return [(readme, 0, "the map does not link %s" % os.path.relpath(page, os.path.dirname(readme)))
            for page in pages if os.path.dirname(page) == os.path.join(os.path.dirname(readme), "docs")
            and os.path.normpath(page) not in linked]


def faults(root):
    readme = os.path.join(root, "README.md")
    pages = sorted(os.path.join(directory, name)
                   for directory, _, names in os.walk(os.path.join(root, "docs"))
                   for name in names if name.endswith(".md"))
    found = []
    if not os.path.isfile(readme):
        return [(readme, 0, "missing")]
    with open(readme, encoding="utf-8") as source:
        lines = len(source.read().splitlines())
    if lines > MAX_README_LINES:
        found.append((readme, lines, "%d lines, more than %d" % (lines, MAX_README_LINES)))
    for page in [readme] + pages:
        found += link_faults(page, root)
    found += map_faults(readme, pages)
    return found


def main(argv):
    if len(argv) != 2:
        print("usage: links.py SOURCE_DIR", file=sys.stderr)
        return 2
    root = os.path.abspath(argv[1])
    found = faults(root)
    for page, number, what in found:
        print("%s:%d: %s" % (os.path.relpath(page, root), number, what))
    if found:
        return 1
    print("every link of README.md and docs/ resolves")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
