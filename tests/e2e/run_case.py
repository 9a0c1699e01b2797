#!/usr/bin/env python3
"""Runs the game executable on one script-driven case and checks the run.

Usage: run_case.py <game executable> <case folder>

The case folder holds a Data/ tree (the game's content for this run) and,
optionally, expect.json. The executable is hard-linked (or copied) into a fresh
temporary folder beside a copy of the case's Data/, because the game makes its
own folder the working folder and the resource root. HOME and the XDG folders
point into the temporary folder, so runs never share profiles or logs. The run
happens under a virtual X server unless DISPLAY is already set, with the dummy
audio driver.

expect.json (every key optional):
  exit_code        expected exit status (default 0)
  timeout          seconds before the run is killed (default 60)
  screen           "WxHxD": always start an X server of our own with this screen
  env              extra environment variables
  stdout_in_order  texts that must appear in standard output, each on a later
                   line than the one before (a line matches when it contains
                   the text)
  stdout_absent    texts that must appear on no line of standard output
  stderr_in_order  as stdout_in_order, for standard error
  log_in_order     as stdout_in_order, for the HTML log file of the run
  files_exist      paths relative to the storage root ($XDG_DATA_HOME) that
                   must exist after the run
  first_instance   {"ready": text}: start one instance first and wait until its
                   standard output shows the text, then make the checked run
                   while it still runs; the first instance is stopped after.

A run whose standard output shows a line "E2E-SKIP: <reason>" (the case's
script found a part of the engine missing) ends the check with status 77,
which the test suite counts as skipped.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time


SKIP_STATUS = 77


def fail(message, out="", err=""):
    sys.stdout.write("FAIL: %s\n" % message)
    if out:
        sys.stdout.write("---- standard output ----\n%s\n" % out)
    if err:
        sys.stdout.write("---- standard error ----\n%s\n" % err)
    sys.exit(1)


def place_executable(exe, folder):
    target = os.path.join(folder, os.path.basename(exe))
    try:
        os.link(exe, target)
    except OSError:
        shutil.copy2(exe, target)
    return target


def make_environment(root, extra):
    env = dict(os.environ)
    home = os.path.join(root, "home")
    runtime = os.path.join(root, "runtime")
    os.makedirs(home)
    os.makedirs(runtime, mode=0o700)
    env.update({
        "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_RUNTIME_DIR": runtime,
        "SDL_AUDIODRIVER": "dummy",
    })
    env.update({k: str(v) for k, v in extra.items()})
    return env


def command_for(exe, expect, env):
    screen = expect.get("screen")
    if screen or not env.get("DISPLAY"):
        return ["xvfb-run", "-a", "-s", "-screen 0 %s" % (screen or "1920x1080x24"), exe]
    return [exe]


def check_in_order(name, lines, wanted, out, err):
    position = 0
    for text in wanted:
        while position < len(lines) and text not in lines[position]:
            position += 1
        if position == len(lines):
            fail("%s: %r not found (in order)" % (name, text), out, err)
        position += 1


def newest_log(data_home):
    found = []
    for folder, _, files in os.walk(data_home):
        if os.path.basename(folder.rstrip("/")) == "logs":
            found += [os.path.join(folder, f) for f in files if f.endswith(".html")]
    return max(found, key=os.path.getmtime) if found else None


class FirstInstance:
    """Another copy of the game, started first and stopped after the check."""

    def __init__(self, command, cwd, env, ready, timeout):
        self.process = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True,
                                        start_new_session=True)
        self.lines = []
        self.ready = threading.Event()
        reader = threading.Thread(target=self._read, args=(ready,), daemon=True)
        reader.start()
        if not self.ready.wait(timeout):
            self.stop()
            fail("the first instance never showed %r" % ready, "\n".join(self.lines))

    def _read(self, ready):
        for line in self.process.stdout:
            self.lines.append(line.rstrip("\n"))
            if ready in line:
                self.ready.set()

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    exe = os.path.realpath(sys.argv[1])
    case = os.path.realpath(sys.argv[2])
    expect = {}
    expect_path = os.path.join(case, "expect.json")
    if os.path.exists(expect_path):
        with open(expect_path, encoding="utf-8") as f:
            expect = json.load(f)

    root = tempfile.mkdtemp(prefix="qelt-e2e-")
    keep = os.environ.get("QELT_E2E_KEEP")
    try:
        game_dir = os.path.join(root, "game")
        os.makedirs(game_dir)
        shutil.copytree(os.path.join(case, "Data"), os.path.join(game_dir, "Data"))
        target = place_executable(exe, game_dir)
        env = make_environment(root, expect.get("env", {}))
        command = command_for(target, expect, env)
        timeout = float(expect.get("timeout", 60))

        first = None
        if "first_instance" in expect:
            first = FirstInstance(command, game_dir, env, expect["first_instance"]["ready"],
                                  timeout)
        started = time.monotonic()
        process = subprocess.Popen(command, cwd=game_dir, env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True, errors="replace",
                                   start_new_session=True)
        try:
            out, err = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            out, err = process.communicate()
            fail("no exit within %g s" % timeout, out, err)
        finally:
            if first:
                first.stop()
        status = process.returncode
        sys.stdout.write("ran %s in %.1f s, exit status %d\n"
                         % (os.path.basename(case), time.monotonic() - started, status))

        skips = [line for line in out.splitlines() if "E2E-SKIP:" in line]
        if skips:
            sys.stdout.write("skipped: %s\n" % skips[0].split("E2E-SKIP:", 1)[1].strip())
            sys.exit(SKIP_STATUS)

        wanted_status = expect.get("exit_code", 0)
        if status != wanted_status:
            fail("exit status %d, expected %d" % (status, wanted_status), out, err)

        out_lines = out.splitlines()
        check_in_order("standard output", out_lines, expect.get("stdout_in_order", []), out, err)
        for text in expect.get("stdout_absent", []):
            if any(text in line for line in out_lines):
                fail("standard output shows %r" % text, out, err)
        check_in_order("standard error", err.splitlines(), expect.get("stderr_in_order", []),
                       out, err)

        data_home = env["XDG_DATA_HOME"]
        if expect.get("log_in_order"):
            log = newest_log(data_home)
            if not log:
                fail("no log file under %s" % data_home, out, err)
            with open(log, encoding="utf-8", errors="replace") as f:
                check_in_order("log " + log, f.read().splitlines(), expect["log_in_order"],
                               out, err)
        for path in expect.get("files_exist", []):
            if not os.path.exists(os.path.join(data_home, path)):
                fail("missing file %s under the storage root" % path, out, err)
        sys.stdout.write("ok\n")
    finally:
        if keep:
            sys.stdout.write("kept %s\n" % root)
        else:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
