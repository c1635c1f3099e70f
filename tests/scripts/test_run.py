#!/usr/bin/env python3
"""scripts/run in a copy of the tree whose tools are stand-ins that log how
they were called: which folder is packed, what the program is given, and
whether the package check and the configure step ran."""
import os
import shutil
import stat
import subprocess
import tempfile
import unittest

RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "run")

# Each stand-in appends "NAME ARGS..." to the log.
STAND_IN = '#!/bin/sh\necho "{name} $*" >> "{log}"\n'


def write(path, text, executable=False):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    if executable:
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


class Run(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp()
        self.root = os.path.join(self.top, "tree")
        self.log = os.path.join(self.top, "calls.log")
        os.makedirs(os.path.join(self.root, "scripts"))
        shutil.copy(RUN, os.path.join(self.root, "scripts", "run"))
        for name, path in [("setup", "scripts/setup"), ("qmpack", "build/release/tools/qmpack"),
                           ("quillmere", "build/release/programs/quillmere"), ("cmake", "bin/cmake")]:
            write(os.path.join(self.root, path), STAND_IN.format(name=name, log=self.log), executable=True)
        # The configure stand-in leaves what a configured build has.
        write(os.path.join(self.root, "bin", "cmake"),
              STAND_IN.format(name="cmake", log=self.log) +
              '[ "$1" = "--preset" ] && touch build/release/build.ninja\nexit 0\n', executable=True)
        write(os.path.join(self.root, "CMakePresets.json"), "{}\n")
        write(os.path.join(self.root, "examples", "demo", "game.txt"), "name = demo\n")
        self.elsewhere = os.path.join(self.top, "work")
        write(os.path.join(self.elsewhere, "mygame", "game.txt"), "name = mine\n")
        os.makedirs(os.path.join(self.elsewhere, "notagame"))

    def tearDown(self):
        shutil.rmtree(self.top)

    def run_script(self, *args):
        env = dict(os.environ, PATH=os.path.join(self.root, "bin") + ":" + os.environ["PATH"], DISPLAY=":0")
        env.pop("WAYLAND_DISPLAY", None)
        if os.path.exists(self.log):
            os.remove(self.log)
        done = subprocess.run([os.path.join(self.root, "scripts", "run"), *args], cwd=self.elsewhere, env=env,
                              capture_output=True, text=True, check=False)
        calls = open(self.log, encoding="utf-8").read().splitlines() if os.path.exists(self.log) else []
        return done, calls

    def test_a_relative_folder_is_packed_from_where_the_command_was_given(self):
        done, calls = self.run_script("mygame", "-debug")
        self.assertEqual(done.returncode, 0, done.stderr)
        game = os.path.join(self.elsewhere, "mygame")
        win = os.path.join(self.root, "build", "game.win")
        self.assertIn(f"qmpack pack {game} {win}", calls)
        self.assertIn(f"quillmere -game {win} -debug", calls)

    def test_a_name_that_is_neither_a_folder_nor_an_option_is_refused(self):
        for args, says in [(["mygam"], '"mygam" is neither a game folder nor an option'),
                           (["notagame"], "notagame is not a game folder")]:
            done, calls = self.run_script(*args)
            self.assertEqual(done.returncode, 2, args)
            self.assertIn(says, done.stderr)
            self.assertFalse([c for c in calls if c.startswith("quillmere")], "nothing is played")

    def test_options_alone_play_the_demo(self):
        done, calls = self.run_script("-debug")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("qmpack pack " + os.path.join(self.root, "examples", "demo") + " " +
                      os.path.join(self.root, "build", "demo.win"), calls)

    def test_setup_and_configure_run_only_when_the_build_is_not_current(self):
        _, first = self.run_script("mygame")
        self.assertIn("setup ", first)
        self.assertIn("cmake --preset release", first)
        _, second = self.run_script("mygame")
        self.assertNotIn("setup ", second)
        self.assertFalse([c for c in second if c.startswith("cmake --preset")], second)
        self.assertTrue([c for c in second if c.startswith("cmake --build")], "the build itself always runs")
        # A changed package list or presets file runs them again.
        for path in ["scripts/setup", "CMakePresets.json"]:
            later = os.path.getmtime(os.path.join(self.root, "build", "release", "build.ninja")) + 10
            os.utime(os.path.join(self.root, path), (later, later))
        _, third = self.run_script("mygame")
        self.assertIn("setup ", third)
        self.assertIn("cmake --preset release", third)


if __name__ == "__main__":
    unittest.main()
