#!/usr/bin/env python3
"""scripts/check-layers run over small trees, each with one fault planted."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers")

LAYERS = "host:\nbase: host\ngame: base\nworld: base game\nbindings: base game world\n"
DOC = "# Map\n\n### Named exceptions\n\n| file | includes | why |\n|---|---|---|\n{rows}\n## Next\n"
# A clean tree: every include is to the file's own layer or one it uses.
FILES = {
    "host/os/Os.h": "#pragma once\n",
    "host/gpu/Gpu.h": '#include "host/os/Os.h"\n',
    "base/Heap.h": '#include "host/os/Os.h"\n',
    "game/Sprite.h": '#include "base/Heap.h"\n',
    "world/Room.cpp": '#include "game/Sprite.h"\n#include "base/Heap.h"\n',
    "bindings/world/Function_Room.cpp": '#include "world/Room.h"\nvoid F() { Code_Function_Add("a", 0, 1); }\n',
}


def run(files=None, layers=LAYERS, exceptions=""):
    tree = dict(FILES)
    tree.update(files or {})
    with tempfile.TemporaryDirectory() as root:
        src = os.path.join(root, "src")
        for path, text in list(tree.items()) + [("layers.txt", layers)]:
            if text is None:
                continue
            os.makedirs(os.path.dirname(os.path.join(src, path)), exist_ok=True)
            with open(os.path.join(src, path), "w", encoding="utf-8") as f:
                f.write(text)
        doc = os.path.join(root, "architecture.md")
        with open(doc, "w", encoding="utf-8") as f:
            f.write(DOC.format(rows=exceptions))
        done = subprocess.run([sys.executable, CHECK, "--src", src, "--doc", doc],
                              capture_output=True, text=True, check=False)
        return done.returncode, done.stdout


class CheckLayers(unittest.TestCase):
    def test_clean_tree_passes(self):
        code, out = run()
        self.assertEqual(code, 0, out)
        self.assertIn("clean", out)

    def test_each_fault_is_reported_with_its_place(self):
        cases = [
            # A layer below, but not one the including layer lists.
            ("unlisted layer", {"game/Font.cpp": '#include "host/os/Os.h"\n'}, LAYERS,
             "src/game/Font.cpp:1: game includes host/os/Os.h of host"),
            ("upward include", {"base/Log.cpp": '\n#include "world/Room.h"\n'}, LAYERS,
             "src/base/Log.cpp:2: base includes world/Room.h of world"),
            ("subfolders of one layer", {"host/os/Os.cpp": '#include "host/gpu/Gpu.h"\n'}, LAYERS,
             "src/host/gpu/ and src/host/os/ include each other"),
            ("built-in outside the bindings", {"world/Misc.cpp": "QM_BUILTIN(F_Misc) {}\n"}, LAYERS,
             "src/world/Misc.cpp: registers built-ins outside src/bindings/"),
            ("table of built-ins outside the bindings", {"game/Tab.cpp": "BuiltinEntry rows[1];\n"}, LAYERS,
             "src/game/Tab.cpp: registers built-ins"),
            ("folder in no layer", {"tools/Pack.cpp": "\n"}, LAYERS, "src/tools/: folder is in no layer"),
            ("file beside the layers", {"Main.cpp": "\n"}, LAYERS, "src/Main.cpp: file is in no layer's folder"),
            ("cycle in the graph", {}, LAYERS.replace("host:\n", "host: world\n"),
             "cycle host -> world -> base -> host"),
            ("unknown used layer", {}, LAYERS.replace("game: base", "game: base audio"),
             "game uses audio, which is no layer"),
        ]
        for name, files, layers, expected in cases:
            with self.subTest(name):
                code, out = run(files, layers)
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out)

    def test_named_exception_allows_its_pair_only(self):
        row = "| `game/Font.cpp` | `host/os/Os.h` | fonts ask the system for its own |"
        code, out = run({"game/Font.cpp": '#include "host/os/Os.h"\n'}, exceptions=row)
        self.assertEqual(code, 0, out)
        self.assertIn("1 named exceptions", out)
        code, out = run(exceptions=row)
        self.assertEqual(code, 1, out)
        self.assertIn("named exception game/Font.cpp -> host/os/Os.h is no longer needed", out)
        # An exception never excuses two folders that include each other.
        row = "| `base/Log.cpp` | `world/Room.h` | the log names the room |"
        code, out = run({"base/Log.cpp": '#include "world/Room.h"\n'}, exceptions=row)
        self.assertEqual(code, 1, out)
        self.assertIn("src/base/ and src/world/ include each other", out)

class CheckLayerLibraries(unittest.TestCase):
    """Libraries built from small C files: symbols tell what includes hide."""

    def check(self, game_calls):
        sources = {"host": "int host_fn(void) { return 1; }\n",
                   "base": "int host_fn(void);\nint base_fn(void) { return host_fn(); }\n",
                   "game": f"int {game_calls}(void);\nint game_fn(void) {{ return {game_calls}(); }}\n"}
        compiler = os.environ.get("CC") or shutil.which("cc") or "gcc"
        with tempfile.TemporaryDirectory() as root:
            src = os.path.join(root, "src")
            os.makedirs(src)
            with open(os.path.join(src, "layers.txt"), "w", encoding="utf-8") as f:
                f.write("host:\nbase: host\ngame: base\n")
            doc = os.path.join(root, "architecture.md")
            with open(doc, "w", encoding="utf-8") as f:
                f.write(DOC.format(rows=""))
            libs = os.path.join(root, "build", "src", "host")
            os.makedirs(libs)
            for layer, text in sources.items():
                source = os.path.join(root, f"{layer}.c")
                with open(source, "w", encoding="utf-8") as f:
                    f.write(text)
                subprocess.run([compiler, "-c", source, "-o", source + ".o"], check=True)
                subprocess.run(["ar", "rcs", os.path.join(libs, f"libqm_{layer}.a"), source + ".o"], check=True)
            done = subprocess.run([sys.executable, CHECK, "--src", src, "--doc", doc,
                                   "--libs", os.path.join(root, "build")],
                                  capture_output=True, text=True, check=False)
            return done.returncode, done.stdout

    def test_symbol_of_a_used_layer_passes(self):
        code, out = self.check("base_fn")
        self.assertEqual(code, 0, out)

    def test_symbol_of_a_layer_not_used_fails(self):
        # game reaches host, which only base uses: it links through base by
        # chance, but the graph does not say so.
        code, out = self.check("host_fn")
        self.assertEqual(code, 1, out)
        self.assertIn("libqm_game: needs 1 symbol(s) of host, which game does not use (src/layers.txt), "
                      "first host_fn", out)


if __name__ == "__main__":
    unittest.main()
