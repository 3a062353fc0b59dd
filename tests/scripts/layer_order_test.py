#!/usr/bin/env python3
"""The layout scripts' order check: arrows made up against the real layer diagram of
docs/development.md, and a diagram that cannot be read."""
import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import folder_graph  # noqa: E402


class LayerOrder(unittest.TestCase):
    def test_arrows_against_the_diagram(self):
        trees, rows = folder_graph.layer_order(ROOT)
        cases = [
            (("game/app", "game/story"), None),
            (("game/core", "engine/abi"), None),
            (("engine/core", "base/core"), None),
            (("base/core", "platform/window"), None),
            (("base/image", "base/text"), None),
            (("platform/display", "platform/window"), None),
            (("game/core", "game/app"), "up"),
            (("game/people", "game/vehicle"), "same row"),
            (("engine/core", "game/core"), "up a tree"),
            (("platform/os", "base/core"), "up a tree"),
            (("base/core", "engine/abi"), "up a tree"),
            (("game/app", "engine/readers"), "into the engine past engine/abi"),
            (("engine/nowhere", "engine/core"), "engine/nowhere is not in the layer diagram"),
        ]
        for arrow, why in cases:
            with self.subTest(arrow=arrow):
                bad = folder_graph.against_order({arrow}, trees, rows)
                self.assertEqual(bad, [] if why is None else [arrow + (why,)])

    def test_a_diagram_that_cannot_be_read_fails(self):
        with tempfile.TemporaryDirectory() as root:
            os.mkdir(os.path.join(root, "docs"))
            with open(os.path.join(root, "docs", "development.md"), "w") as f:
                f.write("# Development\n\n## Layout\n\nNo diagram.\n")
            with self.assertRaises(ValueError):
                folder_graph.layer_order(root)
            self.assertEqual(folder_graph.order_report(root, {}, 2), 1)


if __name__ == "__main__":
    unittest.main()
