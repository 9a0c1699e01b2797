#!/usr/bin/env python3
"""Runs the game executable on one script-driven case and checks the run.

Usage: run_case.py <game executable> <case folder>

The case folder holds a Data/ tree (the game's content for this run) and,
optionally, expect.json. The executable is hard-linked (or copied) into a fresh
temporary folder beside a copy of the case's Data/ (with the engine's own
Data/Core/ added unless the case has one), because the game makes its
own folder the working folder and the resource root. The scripts shared by the
cases (tests/e2e/common/Scripts/, e.g. XDriver.lua, the step runner for
x_driver cases) are copied into the game's Data/Scripts/, each only when the
case brings no file of that name; a case loads one with
dofile("Data/Scripts/XDriver.lua"). HOME and the XDG folders
point into the temporary folder, so runs never share profiles or logs. The run
happens under a virtual X server unless DISPLAY is already set, with the dummy
audio driver.

expect.json (every key optional):
  exit_code        expected exit status (default 0), or a list of the
                   statuses accepted (a caller that knows only after the run
                   which one is due checks the status itself)
  timeout          seconds before the run is killed (default 60)
  screen           "WxHxD": always start an X server of our own with this screen
  env              extra environment variables
  game_env         environment variables for the game process only (not the
                   X server wrapper), e.g. a PATH without some program;
                   "{game}" in a value stands for the game's folder
  open_files       n: the game process (not the X server wrapper) may hold
                   at most n open files (the soft and hard limit), as on a
                   machine whose usual limit is lower than the runner's
  stdout_in_order  texts that must appear in standard output, each on a later
                   line than the one before (a line matches when it contains
                   the text)
  stdout_absent    texts that must appear on no line of standard output
  stdout_count     {text: n}: exactly n lines of standard output contain the
                   text
  stderr_in_order  as stdout_in_order, for standard error
  log_in_order     as stdout_in_order, for the HTML log file of the run
  log_max_bytes    n: the HTML log file of the run holds at most n bytes on
                   disk
  files_exist      paths relative to the storage root ($XDG_DATA_HOME) that
                   must exist after the run
  files_contain    {path: [texts]}: files (relative to the storage root) that
                   must exist after the run and hold each text
  first_instance   {"ready": text}: start one instance first and wait until its
                   standard output shows the text, then make the checked run
                   while it still runs; the first instance is stopped after.
  focus_steal      {"after": text, "seconds": s}: once standard output shows the
                   text, a window of the runner's takes the X input focus for s
                   seconds (default 2), then the focus goes back to the window
                   that held it and the runner's window is destroyed. Such a
                   run always gets an X server of its own (started here with
                   Xvfb, "screen" or 1920x1080x24), which has no window
                   manager, so the focus is set explicitly. The run fails when
                   the text never shows (unless the case skips).

  x_driver         true: the script drives the X display. A line
                   "E2E-X: <id> <command...>" on standard output makes the
                   runner carry out the command and then append "<id> <result>"
                   to the file e2e-x-replies.txt in the game's folder (the
                   script's working folder), so the script can wait for it.
                   Commands:
                     xdotool <args...>  runs xdotool; "{window}" stands for the
                                        game's window; result "ok" or
                                        "error <text>"
                     pixel <x> <y>      the colour at that point of the game's
                                        window; result "<r> <g> <b>"
                     keymap <keycode>=<keysym>,<keysym>... ...
                                        gives each key code those key symbols
                                        (X names: plain, then with Shift),
                                        as a player's keyboard layout would;
                                        result "ok" or "error <text>"
                   Such a run always gets an X server of its own, as for
                   focus_steal.

  bundled_data     true: the game's own Data/ (the one beside the executable,
                   links followed) is placed first and the case's Data/ copied
                   over it, except the case's Scripts/Init.lua, which is
                   appended to the game's Init.lua (so it can wrap initGame).
  game_data        "<folder>": as bundled_data, with the Data/ of that folder
                   (relative to the repository) in place of the game's own,
                   e.g. the guide's example game in docs/example-game; the
                   engine's Data/Core/ is added as for any case.
  runs             n (default 1): run the game n times one after the other in
                   the same folder and environment (profiles and other saved
                   files stay between runs); each run gets QELT_E2E_RUN=<its
                   number> and must end with exit_code; the output checks
                   read the runs' output joined in order.

  matrix           {"VAR": {"value": {expectations}, ...}, "VAR2": {...}}: the
                   case is a table: it runs once for every combination of
                   the values, each run a case of its own (a fresh folder,
                   VAR=value in its environment, each value's expectations
                   laid over the case's, "env" merged, in the order of the
                   variables). The cells run a few at a time; the case fails
                   when one does, and prints every cell's result.

A run whose standard output shows a line "E2E-SKIP: <reason>" (the case's
script found a part of the engine missing) ends the check with status 77,
which the test suite counts as skipped.
"""
import ctypes
import ctypes.util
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


def place_bundled_data(exe, case_data, target, game_data=None):
    """The game's own Data/ (or `game_data`) with the case's files over it;
    the case's Init.lua is appended to the game's."""
    shutil.copytree(game_data or os.path.join(os.path.dirname(exe), "Data"), target)
    for folder, _, files in os.walk(case_data):
        relative = os.path.relpath(folder, case_data)
        os.makedirs(os.path.join(target, relative), exist_ok=True)
        for name in files:
            source = os.path.join(folder, name)
            destination = os.path.normpath(os.path.join(target, relative, name))
            if os.path.normpath(os.path.join(relative, name)) == os.path.join("Scripts", "Init.lua"):
                with open(source, encoding="utf-8") as extra, \
                        open(destination, "a", encoding="utf-8") as init:
                    init.write("\n-- Appended by the test runner from the case's Init.lua.\n")
                    init.write(extra.read())
            else:
                shutil.copyfile(source, destination)


def copy_common_scripts(scripts):
    """Adds the cases' shared scripts the case does not bring itself."""
    common = os.path.join(os.path.dirname(os.path.abspath(__file__)), "common", "Scripts")
    if not os.path.isdir(common):
        return
    os.makedirs(scripts, exist_ok=True)
    for name in sorted(os.listdir(common)):
        target = os.path.join(scripts, name)
        if not os.path.exists(target):
            shutil.copy2(os.path.join(common, name), target)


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


class OwnXServer:
    """An Xvfb of the runner's, on the first free display number."""

    def __init__(self, screen):
        read_end, write_end = os.pipe()
        try:
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen,
                 "-nolisten", "tcp"],
                pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL, start_new_session=True)
        except OSError as error:
            os.close(read_end)
            os.close(write_end)
            fail("cannot start Xvfb: %s" % error)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip().isdigit():
            self.stop()
            fail("Xvfb did not report its display number")
        self.display = ":" + number.strip().decode()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


class FocusThief:
    """Takes the X input focus with a small window of its own and gives it back."""

    POINTER_ROOT = 1
    REVERT_TO_PARENT = 2
    CURRENT_TIME = 0

    def __init__(self, display_name):
        x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XCreateSimpleWindow.restype = ctypes.c_ulong
        x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                          ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        for name in ("XMapRaised", "XDestroyWindow"):
            getattr(x, name).argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                     ctypes.c_ulong]
        x.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong),
                                     ctypes.POINTER(ctypes.c_int)]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x.XSetErrorHandler.argtypes = [X_ERROR_HANDLER]
        x.XSetErrorHandler.restype = ctypes.c_void_p
        self.x = x
        self.errors = 0
        # Xlib's default handler ends the process on the first protocol error
        # (a window that went away meanwhile): count errors instead.
        self.handler = X_ERROR_HANDLER(self._on_error)
        x.XSetErrorHandler(self.handler)
        self.display = x.XOpenDisplay(display_name.encode())
        if not self.display:
            raise RuntimeError("cannot open X display %s" % display_name)
        self.window = 0
        self.previous = 0

    def _on_error(self, display, event):
        self.errors += 1
        return 0

    def _focus(self):
        window, revert = ctypes.c_ulong(0), ctypes.c_int(0)
        self.x.XGetInputFocus(self.display, ctypes.byref(window), ctypes.byref(revert))
        return window.value

    def take(self):
        x = self.x
        self.previous = self._focus()
        root = x.XDefaultRootWindow(self.display)
        self.window = x.XCreateSimpleWindow(self.display, root, 0, 0, 16, 16, 0, 0, 0)
        x.XMapRaised(self.display, self.window)
        x.XSync(self.display, 0)
        x.XSetInputFocus(self.display, self.window, self.REVERT_TO_PARENT, self.CURRENT_TIME)
        x.XSync(self.display, 0)
        return self.previous, self._focus() == self.window

    def give_back(self):
        x = self.x
        # A focus that was PointerRoot or None is handed back as PointerRoot.
        target = self.previous if self.previous > self.POINTER_ROOT else self.POINTER_ROOT
        errors = self.errors
        x.XSetInputFocus(self.display, target, self.REVERT_TO_PARENT, self.CURRENT_TIME)
        x.XSync(self.display, 0)
        if self.errors != errors and target != self.POINTER_ROOT:
            target = self.POINTER_ROOT
            x.XSetInputFocus(self.display, target, self.REVERT_TO_PARENT, self.CURRENT_TIME)
        x.XDestroyWindow(self.display, self.window)
        x.XSync(self.display, 0)
        return target

    def close(self):
        if self.display:
            self.x.XCloseDisplay(self.display)
            self.display = None


def steal_focus(display_name, seconds, report):
    thief = FocusThief(display_name)
    try:
        previous, taken = thief.take()
        report("focus taken from window 0x%x (%s)" % (previous, "ok" if taken else "not taken"))
        time.sleep(seconds)
        report("focus given back to window 0x%x" % thief.give_back())
    finally:
        thief.close()


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong),
                ("blue_mask", ctypes.c_ulong)]


class XDriver:
    """Carries out the X commands a script announces on standard output."""

    PREFIX = "E2E-X:"
    Z_PIXMAP = 2

    def __init__(self, display_name, game_dir, pid):
        self.env = dict(os.environ, DISPLAY=display_name)
        self.env.pop("XAUTHORITY", None)
        self.replies = os.path.join(game_dir, "e2e-x-replies.txt")
        self.pid = pid
        self.window = None
        self.queue = []
        self.seen_ids = set()
        self.ready = threading.Condition()
        self.done = False
        x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XGetImage.restype = ctypes.POINTER(XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XStringToKeysym.restype = ctypes.c_ulong
        x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                             ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x.XSetErrorHandler.argtypes = [X_ERROR_HANDLER]
        x.XSetErrorHandler.restype = ctypes.c_void_p
        self.x = x
        self.handler = X_ERROR_HANDLER(lambda display, event: 0)
        x.XSetErrorHandler(self.handler)
        self.display = x.XOpenDisplay(display_name.encode())
        self.worker = threading.Thread(target=self._work, daemon=True)
        self.worker.start()

    def take_line(self, line):
        if not line.startswith(self.PREFIX):
            return
        parts = line[len(self.PREFIX):].split()
        if len(parts) < 2:
            return
        with self.ready:
            # A line may be offered twice while the driver starts up.
            if parts[0] in self.seen_ids:
                return
            self.seen_ids.add(parts[0])
            self.queue.append(parts)
            self.ready.notify()

    def stop(self):
        with self.ready:
            self.done = True
            self.ready.notify()
        self.worker.join(10)
        if self.display:
            self.x.XCloseDisplay(self.display)
            self.display = None

    def _work(self):
        while True:
            with self.ready:
                while not self.queue and not self.done:
                    self.ready.wait()
                if not self.queue:
                    return
                parts = self.queue.pop(0)
            ident, command, args = parts[0], parts[1], parts[2:]
            try:
                result = self._run(command, args)
            except Exception as error:  # reported to the script, which fails its check
                result = "error %s" % error
            with open(self.replies, "a", encoding="utf-8") as f:
                f.write("%s %s\n" % (ident, result))

    def _game_window(self):
        # Looked up for every command: a change of display mode may give the
        # game a new window.
        for _ in range(50):
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.pid)],
                                   env=self.env, capture_output=True, text=True)
            ids = found.stdout.split()
            if ids:
                self.window = ids[-1]
                return self.window
            time.sleep(0.1)
        raise RuntimeError("no window of process %d" % self.pid)

    def _run(self, command, args):
        if command == "xdotool":
            if "{window}" in args:
                window = self._game_window()
                args = [window if a == "{window}" else a for a in args]
            done = subprocess.run(["xdotool"] + args, env=self.env, capture_output=True,
                                  text=True, timeout=20)
            if done.returncode != 0:
                return "error %s" % done.stderr.strip().replace("\n", " ")
            return "ok"
        if command == "pixel" and len(args) == 2:
            window = int(self._game_window())
            image = self.x.XGetImage(self.display, window, int(args[0]), int(args[1]), 1, 1,
                                     0xFFFFFFFF, self.Z_PIXMAP)
            if not image:
                return "error no image"
            img = image.contents
            value = ctypes.cast(img.data, ctypes.POINTER(ctypes.c_uint32))[0]
            colour = []
            for mask in (img.red_mask, img.green_mask, img.blue_mask):
                shift = (mask & -mask).bit_length() - 1
                colour.append(str((value & mask) >> shift))
            self.x.XFree(img.data)
            self.x.XFree(image)
            return " ".join(colour)
        if command == "keymap" and args:
            # The server keeps the map while the game's connection and ours
            # stay open; the run has an X server of its own.
            for item in args:
                code, _, names = item.partition("=")
                syms = [self.x.XStringToKeysym(n.encode()) for n in names.split(",")]
                if not code.isdigit() or not all(syms):
                    return "error bad key map entry %s" % item
                array = (ctypes.c_ulong * len(syms))(*syms)
                self.x.XChangeKeyboardMapping(self.display, int(code), len(syms), array, 1)
            self.x.XSync(self.display, 0)
            return "ok"
        return "error unknown command %s" % command


class GameRun:
    """The checked run: reads both output streams while the game runs."""

    def __init__(self, command, cwd, env):
        self.process = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, errors="replace",
                                        start_new_session=True)
        self.out, self.err = [], []
        self.watch = None
        self.line_hook = None
        self.seen = threading.Event()
        self.readers = [threading.Thread(target=self._read, args=(self.process.stdout, self.out),
                                         daemon=True),
                        threading.Thread(target=self._read, args=(self.process.stderr, self.err),
                                         daemon=True)]
        for reader in self.readers:
            reader.start()

    def watch_for(self, text):
        self.watch = text
        if any(text in line for line in list(self.out)):
            self.seen.set()

    def _read(self, stream, lines):
        for line in stream:
            lines.append(line)
            if stream is self.process.stdout and self.watch and self.watch in line:
                self.seen.set()
            if stream is self.process.stdout and self.line_hook:
                self.line_hook(line)

    def wait_for_text(self, deadline):
        """True once the watched text showed; false when the game ended first."""
        while time.monotonic() < deadline:
            if self.seen.wait(0.05):
                return True
            if self.process.poll() is not None:
                for reader in self.readers:
                    reader.join()
                return self.seen.is_set()
        return False

    def finish(self, deadline):
        """Waits for the exit; returns (status, out, err), status None on timeout."""
        try:
            self.process.wait(max(0.0, deadline - time.monotonic()))
            status = self.process.returncode
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
            status = None
        for reader in self.readers:
            reader.join()
        return status, "".join(self.out), "".join(self.err)


CELL_VARIABLE = "QELT_E2E_CELL"


def matrix_cells(matrix):
    """Every combination of the matrix's values, as {variable: value} dicts."""
    cells = [{}]
    for variable, values in matrix.items():
        cells = [dict(cell, **{variable: value}) for cell in cells for value in values]
    return cells


def cell_expectations(expect, cell):
    """The case's expectations with the cell's values laid over them."""
    result = {k: v for k, v in expect.items() if k != "matrix"}
    env = dict(result.get("env", {}))
    for variable, value in cell.items():
        overrides = expect["matrix"][variable][value] or {}
        for key, wanted in overrides.items():
            if key == "env":
                env.update(wanted)
            else:
                result[key] = wanted
        env[variable] = value
    result["env"] = env
    return result


def run_matrix(exe, case, expect):
    """Runs each cell as a case of its own (this script again) and sums up."""
    from concurrent.futures import ThreadPoolExecutor
    cells = matrix_cells(expect["matrix"])

    def run_cell(cell):
        env = dict(os.environ, **{CELL_VARIABLE: json.dumps(cell)})
        done = subprocess.run([sys.executable, os.path.abspath(__file__), exe, case], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              errors="replace")
        return cell, done.returncode, done.stdout

    workers = max(1, min(4, (os.cpu_count() or 2) // 2))
    with ThreadPoolExecutor(max_workers=workers) as pool:
        results = list(pool.map(run_cell, cells))
    failed = [r for r in results if r[1] not in (0, SKIP_STATUS)]
    for cell, status, output in results:
        name = " ".join("%s=%s" % item for item in cell.items())
        verdict = {0: "ok", SKIP_STATUS: "skipped"}.get(status, "FAILED")
        sys.stdout.write("%-8s %s\n" % (verdict, name))
        if status not in (0, SKIP_STATUS):
            sys.stdout.write("".join("    " + line + "\n" for line in output.splitlines()))
    if failed:
        sys.stdout.write("FAIL: %d of %d cells\n" % (len(failed), len(results)))
        sys.exit(1)
    if all(status == SKIP_STATUS for _, status, _ in results):
        sys.exit(SKIP_STATUS)
    sys.stdout.write("ok: %d cells\n" % len(results))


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
    if "matrix" in expect:
        if CELL_VARIABLE not in os.environ:
            run_matrix(exe, case, expect)
            return
        expect = cell_expectations(expect, json.loads(os.environ[CELL_VARIABLE]))

    root = tempfile.mkdtemp(prefix="qelt-e2e-")
    xserver = None
    # QELT_E2E_KEEP: the run's folder stays (its path is the last line,
    # "kept <folder>"), with the game's standard output and error in it as
    # stdout.txt and stderr.txt.
    keep = os.environ.get("QELT_E2E_KEEP")
    outs, errs = [], []
    try:
        game_dir = os.path.join(root, "game")
        os.makedirs(game_dir)
        if expect.get("bundled_data"):
            # The game's Data/ holds Data/Core already (linked in the build).
            place_bundled_data(exe, os.path.join(case, "Data"), os.path.join(game_dir, "Data"))
        elif expect.get("game_data"):
            repository = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
            place_bundled_data(exe, os.path.join(case, "Data"), os.path.join(game_dir, "Data"),
                               os.path.join(repository, expect["game_data"], "Data"))
            core = os.path.join(os.path.dirname(os.path.abspath(exe)), "Data", "Core")
            if os.path.isdir(core) and not os.path.exists(os.path.join(game_dir, "Data", "Core")):
                shutil.copytree(core, os.path.join(game_dir, "Data", "Core"))
        else:
            shutil.copytree(os.path.join(case, "Data"), os.path.join(game_dir, "Data"))
            # The engine's own assets (Data/Core beside the executable), as a
            # shipped game has them, unless the case brings its own.
            core = os.path.join(os.path.dirname(os.path.abspath(exe)), "Data", "Core")
            if os.path.isdir(core) and not os.path.exists(os.path.join(game_dir, "Data", "Core")):
                shutil.copytree(core, os.path.join(game_dir, "Data", "Core"))
        copy_common_scripts(os.path.join(game_dir, "Data", "Scripts"))
        target = place_executable(exe, game_dir)
        env = make_environment(root, expect.get("env", {}))
        command = command_for(target, expect, env)
        timeout = float(expect.get("timeout", 60))

        steal = expect.get("focus_steal")
        driven = bool(expect.get("x_driver"))
        if steal or driven:
            # Focus changes go to the server the game runs on: always one of ours.
            xserver = OwnXServer(expect.get("screen", "1920x1080x24"))
            env["DISPLAY"] = xserver.display
            env.pop("XAUTHORITY", None)
            os.environ.pop("XAUTHORITY", None)
            command = [target]

        game_env = expect.get("game_env")
        if game_env:
            settings = ["%s=%s" % (k, str(v).replace("{game}", game_dir))
                        for k, v in game_env.items()]
            command = command[:-1] + ["/usr/bin/env"] + settings + [command[-1]]

        open_files = expect.get("open_files")
        if open_files:
            command = command[:-1] + ["/bin/sh", "-c", 'ulimit -n "$0" && exec "$@"',
                                      str(int(open_files)), command[-1]]

        runs = int(expect.get("runs", 1))
        wanted_status = expect.get("exit_code", 0)
        accepted = wanted_status if isinstance(wanted_status, list) else [wanted_status]
        stolen = False
        try:
            for number in range(1, runs + 1):
                run_env = dict(env, QELT_E2E_RUN=str(number)) if runs > 1 else env
                # Replies of an earlier run would answer this run's first ids.
                replies = os.path.join(game_dir, "e2e-x-replies.txt")
                if os.path.exists(replies):
                    os.remove(replies)
                first = None
                if "first_instance" in expect:
                    first = FirstInstance(command, game_dir, run_env,
                                          expect["first_instance"]["ready"], timeout)
                run_started = time.monotonic()
                deadline = run_started + timeout
                run = None
                driver = None
                try:
                    run = GameRun(command, game_dir, run_env)
                    if driven:
                        driver = XDriver(env["DISPLAY"], game_dir, run.process.pid)
                        run.line_hook = driver.take_line
                        for line in list(run.out):
                            driver.take_line(line)
                    if steal:
                        run.watch_for(steal["after"])
                        if run.wait_for_text(deadline):
                            steal_focus(env["DISPLAY"], float(steal.get("seconds", 2.0)),
                                        lambda text: sys.stdout.write(text + "\n"))
                            stolen = True
                    status, out, err = run.finish(deadline)
                finally:
                    if driver:
                        driver.stop()
                    if run and run.process.poll() is None:
                        # Only when the focus steal itself failed: leave nothing behind.
                        os.killpg(run.process.pid, signal.SIGKILL)
                        run.process.wait()
                    if first:
                        first.stop()
                outs.append(out)
                errs.append(err)
                out, err = "".join(outs), "".join(errs)
                if status is None:
                    fail("no exit within %g s" % timeout, out, err)
                sys.stdout.write("ran %s%s in %.1f s, exit status %d\n"
                                 % (os.path.basename(case),
                                    " (run %d)" % number if runs > 1 else "",
                                    time.monotonic() - run_started, status))
                if runs > 1 and status not in accepted and number < runs:
                    fail("run %d: exit status %d, expected %s" % (number, status, wanted_status),
                         out, err)
        finally:
            if xserver:
                xserver.stop()

        skips = [line for line in out.splitlines() if "E2E-SKIP:" in line]
        if skips:
            sys.stdout.write("skipped: %s\n" % skips[0].split("E2E-SKIP:", 1)[1].strip())
            sys.exit(SKIP_STATUS)

        if steal and not stolen:
            fail("standard output never showed %r: the focus was not taken" % steal["after"],
                 out, err)

        if status not in accepted:
            fail("exit status %d, expected %s" % (status, wanted_status), out, err)

        out_lines = out.splitlines()
        check_in_order("standard output", out_lines, expect.get("stdout_in_order", []), out, err)
        for text in expect.get("stdout_absent", []):
            if any(text in line for line in out_lines):
                fail("standard output shows %r" % text, out, err)
        for text, wanted in expect.get("stdout_count", {}).items():
            found = sum(1 for line in out_lines if text in line)
            if found != wanted:
                fail("standard output shows %r on %d lines, expected %d" % (text, found, wanted),
                     out, err)
        check_in_order("standard error", err.splitlines(), expect.get("stderr_in_order", []),
                       out, err)

        data_home = env["XDG_DATA_HOME"]
        if expect.get("log_in_order") or "log_max_bytes" in expect:
            log = newest_log(data_home)
            if not log:
                fail("no log file under %s" % data_home, out, err)
            with open(log, encoding="utf-8", errors="replace") as f:
                check_in_order("log " + log, f.read().splitlines(), expect.get("log_in_order", []),
                               out, err)
            size = os.path.getsize(log)
            if "log_max_bytes" in expect and size > expect["log_max_bytes"]:
                fail("log %s holds %d bytes, at most %d expected"
                     % (log, size, expect["log_max_bytes"]), out, err)
        for path in expect.get("files_exist", []):
            if not os.path.exists(os.path.join(data_home, path)):
                fail("missing file %s under the storage root" % path, out, err)
        for path, texts in expect.get("files_contain", {}).items():
            full = os.path.join(data_home, path)
            if not os.path.exists(full):
                fail("missing file %s under the storage root" % path, out, err)
            with open(full, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for wanted in texts:
                if wanted not in text:
                    fail("%s does not hold %r:\n%s" % (path, wanted, text), out, err)
        sys.stdout.write("ok\n")
    finally:
        if keep:
            for name, texts in (("stdout.txt", outs), ("stderr.txt", errs)):
                with open(os.path.join(root, name), "w", encoding="utf-8") as f:
                    f.write("".join(texts))
            sys.stdout.write("kept %s\n" % root)
        else:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
