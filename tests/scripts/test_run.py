#!/usr/bin/env python3
"""scripts/run in a copy of the tree whose tools are stand-ins that log how
they were called: which folder is packed, what the program is given, and
whether the package check and the configure step ran; and its watch, which
packs again on a change and starts the game again."""
import os
import shutil
import signal
import stat
import subprocess
import tempfile
import time
import unittest

RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "run")

# Each stand-in appends "NAME ARGS..." to the log.
STAND_IN = '#!/bin/sh\necho "{name} $*" >> "{log}"\n'

# The packer's writes the file it is asked for, logs the AUTOPLAY line of
# the folder it packs, and fails for a folder holding a file named "broken".
QMPACK = STAND_IN + """[ -f "$2/broken" ] && {{ echo "qmpack: $2/broken: no game packs with this" >&2; exit 1; }}
grep '^constant AUTOPLAY' "$2/game.txt" >> "{log}" 2>/dev/null
: > "$3"
"""

# The program's stays until it is told to end when QM_STAND_IN_STAYS is set,
# as a game in a window does.
QUILLMERE = STAND_IN + """[ -n "$QM_STAND_IN_STAYS" ] || exit 0
trap 'echo "quillmere ended" >> "{log}"; exit 0' TERM
while :; do sleep 0.05; done
"""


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
        for name, path, text in [("setup", "scripts/setup", STAND_IN), ("qmpack", "build/release/tools/qmpack", QMPACK),
                                 ("quillmere", "build/release/programs/quillmere", QUILLMERE)]:
            write(os.path.join(self.root, path), text.format(name=name, log=self.log), executable=True)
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

    def environment(self, display=True, **more):
        env = dict(os.environ, PATH=os.path.join(self.root, "bin") + ":" + os.environ["PATH"], **more)
        for name in ("WAYLAND_DISPLAY", "DISPLAY", "SDL_VIDEODRIVER", "JOBS"):
            env.pop(name, None)
        if display:
            env["DISPLAY"] = ":0"
        env.update(more)
        return env

    def calls(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as f:
            return f.read().splitlines()

    def run_script(self, *args, display=True, **env):
        if os.path.exists(self.log):
            os.remove(self.log)
        done = subprocess.run([os.path.join(self.root, "scripts", "run"), *args], cwd=self.elsewhere,
                              env=self.environment(display, **env), capture_output=True, text=True, check=False)
        return done, self.calls()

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

    def test_jobs_sets_the_builds_parallel_jobs(self):
        done, calls = self.run_script("mygame", JOBS="3")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(f"cmake --build {os.path.join(self.root, 'build', 'release')} --target quillmere qmpack -j 3", calls)
        done, calls = self.run_script("mygame", JOBS="many")
        self.assertEqual(done.returncode, 2)
        self.assertIn('JOBS must be a whole number above 0, not "many"', done.stderr)
        self.assertFalse([c for c in calls if c.startswith("cmake --build")], "nothing is built")

    def test_without_a_display_a_game_with_a_robot_is_played_by_it(self):
        write(os.path.join(self.elsewhere, "robot", "game.txt"), "name = robot\nconstant AUTOPLAY = 0\n")
        done, calls = self.run_script("robot", display=False)
        self.assertEqual(done.returncode, 0, done.stderr)
        packed = [c for c in calls if c.startswith("qmpack pack")]
        self.assertEqual(len(packed), 1)
        self.assertNotIn(os.path.join(self.elsewhere, "robot"), packed[0], "a copy is packed, the folder stays as it is")
        self.assertIn("constant AUTOPLAY = 600", calls)
        self.assertIn("robot plays 600 frames", done.stdout)
        with open(os.path.join(self.elsewhere, "robot", "game.txt"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "name = robot\nconstant AUTOPLAY = 0\n")

    def wait_for(self, what, condition):
        for _ in range(400):
            if condition(self.calls()):
                return
            time.sleep(0.05)
        self.fail(f"{what}; the calls: {self.calls()}")

    def test_watch_packs_again_on_a_change_and_keeps_the_last_game_that_packed(self):
        if os.path.exists(self.log):
            os.remove(self.log)
        watch = subprocess.Popen([os.path.join(self.root, "scripts", "run"), "--watch", "mygame", "-debug"],
                                 cwd=self.elsewhere, env=self.environment(QM_STAND_IN_STAYS="1"),
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            build = os.path.join(self.root, "build")
            started = (f"quillmere -game {os.path.join(build, 'watch.win')} -windowplace "
                       f"{os.path.join(build, 'watch.place')} -debug")
            self.wait_for("the game starts", lambda calls: calls.count(started) == 1)
            game = os.path.join(self.elsewhere, "mygame")
            write(os.path.join(game, "objects", "obj_a.txt"), "[event create]\n")
            self.wait_for("a change starts it again", lambda calls: calls.count(started) == 2)
            write(os.path.join(game, "broken"), "")
            self.wait_for("a pack that fails", lambda calls: len([c for c in calls if c.startswith("qmpack")]) == 3)
            os.remove(os.path.join(game, "broken"))
            self.wait_for("the mended folder starts it again", lambda calls: calls.count(started) == 3)
            watch.send_signal(signal.SIGINT)
            out, err = watch.communicate(timeout=20)
        finally:
            if watch.poll() is None:
                watch.kill()
                watch.wait()
        self.assertEqual(watch.returncode, 0, err)
        # Each game ended before the next started, none while the pack failed,
        # and the last with the watch.
        steps = []
        for c in self.calls():
            if c.startswith("qmpack"):
                steps.append("pack")
            elif c == "quillmere ended":
                steps.append("end")
            elif c.startswith("quillmere"):
                steps.append("start")
        self.assertEqual(steps, ["pack", "start", "pack", "end", "start", "pack", "pack", "end", "start", "end"])
        self.assertIn("qmpack: " + os.path.join(game, "broken") + ": no game packs with this", err)
        self.assertIn("the pack failed; the game packed last keeps running", err)


if __name__ == "__main__":
    unittest.main()
