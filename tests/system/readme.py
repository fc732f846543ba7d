"""The commands of the README and of docs/, as the system test runs them:
the code lines (indented by four blanks or more) of a part of a page.

    marked(readme, "kiosk steps")   the commands between "<!-- kiosk steps -->"
                                    and "<!-- end of kiosk steps -->", in order
    after(readme, "**Each kiosk.**")   the first block of commands after the
                                    paragraph that starts so
"""

import re
import textwrap

from harness import Failure


def blocks(text):
    """The indented code blocks of a piece of Markdown, dedented."""
    found, block = [], []
    for line in text.splitlines() + [""]:
        if line.startswith("    "):
            block.append(line)
        elif block:
            found.append(textwrap.dedent("\n".join(block)))
            block = []
    return found


def read(readme):
    with open(readme, encoding="utf-8") as source:
        return source.read()


def marked(readme, name):
    found = re.search(r"<!-- %s -->(.*?)<!-- end of %s -->" % (re.escape(name), re.escape(name)),
                      read(readme), re.S)
    if not found:
        raise Failure("%s has no marked %s" % (readme, name))
    commands = blocks(found.group(1))
    if not commands:
        raise Failure("the %s of %s hold no commands" % (name, readme))
    return "\n".join(commands) + "\n"


def after(readme, lead):
    text = read(readme)
    start = text.find("\n" + lead)
    if start < 0:
        raise Failure("%s has no paragraph %r" % (readme, lead))
    commands = blocks(text[start:])
    if not commands:
        raise Failure("%s gives no commands after %r" % (readme, lead))
    return commands[0] + "\n"
