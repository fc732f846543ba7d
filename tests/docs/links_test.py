#!/usr/bin/env python3
"""The link checker on small trees, each with one fault or none."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import links  # noqa: E402

MAP = "## Where to read on\n\n[kiosk](docs/kiosk.md)\n"
KIOSK = "# Kiosk\n\n## The package's set-up\n\n## Notes\n\n## Notes\n\nSee [top](#kiosk).\n"


class Checker(unittest.TestCase):
    def faults(self, files):
        with tempfile.TemporaryDirectory() as root:
            os.mkdir(os.path.join(root, "docs"))
            os.mkdir(os.path.join(root, "man"))
            open(os.path.join(root, "man", "quorpeld.8"), "w").close()
            for name, text in files.items():
                with open(os.path.join(root, name), "w", encoding="utf-8") as page:
                    page.write(text)
            return [what for _, _, what in links.faults(root)]

    def test_cases(self):
        # (what the tree shows, README text, kiosk page, faults expected)
        cases = [
            ("sound tree", "[a](docs/kiosk.md#the-packages-set-up) [m](man/quorpeld.8) "
             "[d](docs) [w](https://example.org/x) [n](docs/kiosk.md#notes-1)\n", KIOSK, []),
            ("missing file", "[a](docs/kiosk.md) [b](man/quorpeld.1)\n", KIOSK,
             ["man/quorpeld.1: no such file or directory"]),
            ("missing heading", "[a](docs/kiosk.md#the-package-setup)\n", KIOSK,
             ["docs/kiosk.md#the-package-setup: kiosk.md has no heading #the-package-setup"]),
            ("bare fragment", "# Top\n\n[t](#top) [u](#bottom)\n", KIOSK,
             ["#bottom: README.md has no heading #bottom"]),
            ("link from docs/", "x\n", KIOSK + "[r](README.md)\n",
             ["README.md: no such file or directory"]),
            ("link out of the tree", "[up](..) [up](docs/../../x.md)\n", KIOSK,
             ["..: leads outside the tree", "docs/../../x.md: leads outside the tree"]),
            ("HTML link", '<a href="docs/fleet.md">fleet</a>\n', KIOSK,
             ["docs/fleet.md: no such file or directory"]),
            ("code is not a link", "`[a](nowhere.md)`\n\n    [b](nowhere.md)\n", KIOSK, []),
            ("page left off the map", "x\n", KIOSK, ["the map does not link docs/other.md"]),
            ("README of 250 lines", "line\n" * 247, KIOSK, []),
            ("README of 251 lines", "line\n" * 248, KIOSK, ["251 lines, more than 250"]),
        ]
        for what, readme, kiosk, expected in cases:
            files = {"README.md": readme + MAP, os.path.join("docs", "kiosk.md"): kiosk}
            if what == "page left off the map":
                files[os.path.join("docs", "other.md")] = "# Other\n"
            with self.subTest(what):
                self.assertEqual(self.faults(files), expected)

    def test_no_map(self):
        with tempfile.TemporaryDirectory() as root:
            with open(os.path.join(root, "README.md"), "w", encoding="utf-8") as page:
                page.write("# quorpeld\n")
            self.assertEqual([what for _, _, what in links.faults(root)],
                             ["no section 'Where to read on', the map of docs/"])


if __name__ == "__main__":
    unittest.main()
