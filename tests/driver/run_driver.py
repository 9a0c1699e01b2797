#!/usr/bin/env python3
"""Runs the random driver on the game executable, one run per seed.

Usage: run_driver.py <game executable> [options]

  --seeds LIST     seeds to run: numbers and ranges, "3", "1-20", "5,9,100-120"
                   (default 1)
  --frames N       frames each run plays before it leaves through the exit
                   path (default 300)
  --ops N          at most N operations a frame (default 4)
  --timeout S      wall-clock bound of one run in seconds (default 240): a run
                   that has not ended by then fails
  --stall S        a run whose trail gains no line for S seconds (default 60)
                   is frozen: its game's main thread is shown (gdb) and the
                   game is ended
  --no-pointer     no real pointer or keys (no X driver)
  --skip NAMES     operations never to run (comma-separated names, as the
                   trail writes them after "op"; a name ending in "*" stands
                   for every name that begins with the rest, "ring mask*"):
                   to look past a fault while it is being mended, or to
                   reduce a failing run
  --reduce N       after a failing seed, look for a shorter run that fails the
                   same way (same kind of report, same first engine function):
                   fewer frames, then fewer kinds of operation; at most N runs
  --keep           keep each run's folder (the game's folder, the trail and
                   the run's output, output.txt) and print where it is; a
                   failing run also keeps its core file there

The driver (tests/driver/Data/Scripts/Driver.lua and the files beside it)
is the Init.lua of a script-driven case that tests/e2e/run_case.py runs: the
case is put together in a temporary folder from tests/driver/Data and small
fixtures the other tests already keep (a picture, sounds, particle files,
videos). Each run gets QELT_DRIVER_SEED, QELT_DRIVER_FRAMES, QELT_DRIVER_OPS
and QELT_DRIVER_TRAIL (the file the driver writes each operation to before
running it).

The driver says on standard output how the run ends before it asks for it
("DRIVER: ENDING status <n>: <way>"): at its last frame through one of the
exit ways, or earlier, in some seeds, from a handler that leaves an engine
pass by error() or calls os.exit. A run passes when the game ends with the
status of the first such row and the shutdown finishes after it, every
"Lua error" row carries the driver's mark (DRIVER_INTENDED: the errors it
raises on purpose), "The main loop stopped" shows only after a handler's
error() was the ending, and no sanitizer report or assertion shows. Anything
else (a crash, a sanitizer report, an engine assertion, a stray Lua error, a
status other than the one asked for, a run still going after the timeout)
fails it: the seed, what failed, the sanitizer's report and the last
operations of the trail are printed with the command that replays the run.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)

# Fixtures the run needs, kept by other tests: (source, destination in Data/).
FIXTURES = [
    ("e2e/button_pointer/Data/Textures/bands3.png", "Textures/bands3.png"),
    # The same picture under other names: each name is a texture of its own,
    # loaded anew when a sprite swaps to it.
    ("e2e/button_pointer/Data/Textures/bands3.png", "Textures/swap1.png"),
    ("e2e/button_pointer/Data/Textures/bands3.png", "Textures/swap2.png"),
    ("e2e/button_pointer/Data/Textures/bands3.png", "Textures/swap3.png"),
    ("e2e/audio_tracks/Data/Sounds/tone.ogg", "Sounds/tone.ogg"),
    ("e2e/audio_tracks/Data/Sounds/blip.wav", "Sounds/blip.wav"),
    ("e2e/scene2_particles/Data/Particles/fountain.bin", "Particles/fountain.bin"),
    ("e2e/scene2_particles/Data/Particles/short.bin", "Particles/short.bin"),
    ("fixtures/video/colours.webm", "Video/colours.webm"),
    ("fixtures/video/colours-sound.webm", "Video/colours-sound.webm"),
    ("fixtures/video/colours-alpha.webm", "Video/colours-alpha.webm"),
    ("fixtures/video/colours.ogv", "Video/colours.ogv"),
]

# Output that fails a run whatever its status ("Lua error" and "The main loop
# stopped" are judged row by row, see judge).
BAD_OUTPUT = ["AddressSanitizer", "LeakSanitizer", "runtime error:", "Assertion",
              "DRIVER: driver fault", "terminate called", "DRIVER: strict globals:",
              "DRIVER: the game went on", "DRIVER: a finalizer's error reached the script",
              "DRIVER: wrong outcome"]

# The sanitizer's allocator answers null to the driver's memory requests
# past its limit (see run_seed), with this warning: the answer the driver
# asked for, not a report.
REFUSED_WARNING = "WARNING: AddressSanitizer failed to allocate"

# The mark of the errors the driver raises on purpose (DriverSettings.lua).
MARK = "DRIVER_INTENDED"
ENDING = "DRIVER: ENDING status "
MAIN_LOOP_STOPPED = "The main loop stopped: a script error left the engine."
FINISHED = "~QeltApplication() Finished."
# Errors Lua raises itself carry no mark: the driver announces each text
# ("stack overflow", "not enough memory", "attempt to yield") before the
# first operation that may make a row of it, and an unmarked "Lua error" row
# passes only with a text announced before it.
MAY_SHOW = "DRIVER: MAY SHOW "
# The early endings by a handler's error in an engine pass (status 1, the
# main loop stops), with the text the error's row must hold, if any.
PASS_ENDINGS = {"exit error in a pass": None, "exit stack overflow in a pass": "stack overflow",
                "exit memory error in a pass": "not enough memory"}
# A call through a dead handle between these lines must write one
# "Accessing deleted object" row naming the function that destroyed the
# entity, of at most DELETED_ROW_LIMIT characters ("alive" after the second:
# the entity lived, no row is due).
CHECK_DELETED = "DRIVER: CHECK DELETED "
CHECKED_DELETED = "DRIVER: CHECKED DELETED"
DELETED_ROW = "Accessing deleted object"
DELETED_ROW_LIMIT = 20000
# An error the engine must write a row of (a finalizer's, a handler's at
# exit): a "Lua error" row holding the text must follow, before the second
# line if the driver writes one.
EXPECT_ROW = "DRIVER: EXPECT ROW "
EXPECTED_ROW = "DRIVER: EXPECTED ROW"
# An error no caller got because one of the engine's own protected calls was
# the innermost when the collector raised it (a guarded finalizer's, the
# making of another error's report): a "Lua error" row holding the text must
# come before this line.
LOGGED = "DRIVER: LOGGED "
# A value a finalizer stored in a player's game state as the script state
# closed: the players' saved files must hold it.
STORED = "DRIVER: STORED AT CLOSE "
# The statuses the driver's endings ask for (DriverErrors.lua: os.exit's
# arguments; 1 also after a handler's error).
STATUSES = [0, 1, 3, 7]

TRAIL_LINES = 40


def parse_seeds(text):
    seeds = []
    for part in text.split(","):
        part = part.strip()
        if not part:
            continue
        if "-" in part:
            first, last = part.split("-", 1)
            seeds.extend(range(int(first), int(last) + 1))
        else:
            seeds.append(int(part))
    return seeds


def make_case(folder, args):
    data = os.path.join(folder, "Data")
    shutil.copytree(os.path.join(HERE, "Data"), data)
    for source, target in FIXTURES:
        destination = os.path.join(data, target)
        os.makedirs(os.path.dirname(destination), exist_ok=True)
        shutil.copyfile(os.path.join(TESTS, source), destination)
    expect = {
        "timeout": args.timeout,
        "env": {"QELT_NO_MESSAGE_BOX": "1"},
        # The status and the rows that depend on the ending are judged here
        # (judge), from the output the kept folder holds.
        "exit_code": STATUSES,
        "stdout_in_order": [ENDING, FINISHED],
        "stdout_absent": BAD_OUTPUT,
    }
    if not args.no_pointer:
        expect["x_driver"] = True
    with open(os.path.join(folder, "expect.json"), "w", encoding="utf-8") as f:
        json.dump(expect, f, indent=2)


def sanitizer_report(text):
    """The first sanitizer or assertion report, up to its top frames."""
    lines = text.splitlines()
    for index, line in enumerate(lines):
        if ("ERROR: AddressSanitizer" in line or "ERROR: LeakSanitizer" in line
                or "runtime error:" in line or "Assertion" in line):
            report = lines[index:index + 40]
            return "\n".join(l for l in report if l.strip())
    return ""


def deleted_rows(lines):
    """What is wrong with the rows of the calls through dead handles, or None."""
    for index, line in enumerate(lines):
        if CHECK_DELETED not in line:
            continue
        destroyer = line.split(CHECK_DELETED, 1)[1].strip()
        end = next((i for i in range(index + 1, len(lines)) if CHECKED_DELETED in lines[i]), None)
        if end is None or lines[end].strip().endswith("alive"):
            continue
        block = lines[index + 1:end]
        start = next((i for i, text in enumerate(block) if DELETED_ROW in text), None)
        if start is None:
            return "no %r row for a handle %s destroyed" % (DELETED_ROW, destroyer)
        row = "\n".join(block[start:])
        if len(row) > DELETED_ROW_LIMIT:
            return "a %r row of %d characters (at most %d)" % (DELETED_ROW, len(row), DELETED_ROW_LIMIT)
        # A level of the stack named so, not a local or an upvalue of that
        # name ("> name = ...", "=> name") in the levels around it.
        if not any(destroyer in text and "> " + destroyer not in text for text in block[start:]):
            return "the %r row does not name %s, which destroyed the entity: %s" % (
                DELETED_ROW, destroyer, " | ".join(block[start:start + 4])[:300])
    return None


def missing_row(lines, marker, searched, wrong):
    """`wrong` (with the text) for the first line holding `marker` whose text
    no "Lua error" row among `searched(index)` carries, or None."""
    for index, line in enumerate(lines):
        if marker not in line:
            continue
        text = line.split(marker, 1)[1].strip()
        if not any("Lua error" in row and text in row for row in searched(index)):
            return wrong % text
    return None


def expected_rows(lines):
    """What is wrong with the rows the driver expected, or None."""
    def until_expected(index):
        end = next((i for i in range(index + 1, len(lines)) if EXPECTED_ROW in lines[i]), len(lines))
        return lines[index + 1:end]
    return missing_row(lines, EXPECT_ROW, until_expected,
                       "no Lua error row with %r where the driver expected one")


def logged_rows(lines):
    """What is wrong with the rows of errors no caller got, or None."""
    return missing_row(lines, LOGGED, lambda index: lines[:index],
                       "no Lua error row with %r, which no caller got")


def judge(status, out, saved=None):
    """What is wrong with a run that ended with `status` and wrote `out`, or
    None: the status is the one the driver's first ending asked for, every
    "Lua error" row carries the mark or a text the driver announced before
    it, the main loop stops only after a handler's error in an engine pass
    ended the run (and then it does, after that error's row), the rows the
    driver expected are there (and the rows of errors no caller got), the
    rows of calls through dead handles name their destroyer, what
    finalizers stored
    at close is in the players' saved files (`saved`, their text; None:
    not looked at), and the shutdown finishes after the ending."""
    lines = [line for line in out.splitlines() if REFUSED_WARNING not in line]
    for text in BAD_OUTPUT:
        for line in lines:
            if text in line:
                return "output shows %r" % line.strip()[:300]
    endings = [index for index, line in enumerate(lines) if ENDING in line]
    if not endings:
        return "the driver never asked for its ending"
    first = endings[0]
    asked, way = lines[first].split(ENDING, 1)[1].split(":", 1)
    way = way.strip()
    if status != int(asked):
        return "exit status %s, the driver asked for %s (%s)" % (status, asked, way)
    announced = []
    for line in lines:
        if MAY_SHOW in line:
            announced.append(line.split(MAY_SHOW, 1)[1].strip())
        elif "Lua error" in line and MARK not in line and not any(text in line for text in announced):
            return "a stray Lua error: %s" % line.strip()[:300]
    stopped = [index for index, line in enumerate(lines) if "The main loop stopped" in line]
    pass_ending = next((name for name in PASS_ENDINGS if way.startswith(name)), None)
    if pass_ending:
        wanted = PASS_ENDINGS[pass_ending]
        row = first
        if wanted:
            row = next((index for index in range(first + 1, len(lines))
                        if "Lua error" in lines[index] and wanted in lines[index]), None)
            if row is None:
                return "no Lua error row with %r after the ending (%s)" % (wanted, way)
        if not any(index > row and MAIN_LOOP_STOPPED in lines[index] for index in stopped):
            return "no %r after the handler's error (%s)" % (MAIN_LOOP_STOPPED, way)
    elif stopped:
        return "output shows %r" % lines[stopped[0]].strip()
    wrong = deleted_rows(lines) or expected_rows(lines) or logged_rows(lines)
    if wrong:
        return wrong
    if saved is not None:
        for line in lines:
            if STORED in line:
                value = line.split(STORED, 1)[1].strip()
                if value not in saved:
                    return "the players' saved files do not hold %r, stored at close" % value
    if not any(FINISHED in line for line in lines[first:]):
        return "the shutdown did not finish after the ending (%s)" % way
    return None


def saved_text(game_root):
    """The text of the players' saved files (the storage root without its
    logs), or None when the run left no folder."""
    if not game_root:
        return None
    storage = os.path.join(game_root, "home", ".local", "share")
    texts = []
    for folder, names, files in os.walk(storage):
        names[:] = [name for name in names if name != "logs"]
        for name in files:
            path = os.path.join(folder, name)
            try:
                if os.path.getsize(path) > 4 * 1024 * 1024:
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    texts.append(f.read())
            except OSError:
                continue
    return "\n".join(texts)


def run_status(out):
    """The game's exit status as the case runner printed it, or None."""
    for line in out.splitlines():
        if line.startswith("ran ") and ", exit status " in line:
            return int(line.rsplit(" ", 1)[1])
    return None


def game_output(game_root):
    """The game's standard output and error, as the case runner kept them."""
    texts = []
    for name in ("stdout.txt", "stderr.txt"):
        try:
            with open(os.path.join(game_root, name), encoding="utf-8", errors="replace") as f:
                texts.append(f.read())
        except (OSError, TypeError):
            pass
    return "\n".join(texts)


def tail(path, count):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()[-count:]
    except OSError:
        return []


def descendants(pid):
    """Process ids below `pid`, read from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except (OSError, IndexError, ValueError):
            continue
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def game_processes(pid):
    games = []
    for child in descendants(pid):
        try:
            with open("/proc/%d/comm" % child) as f:
                if f.read().strip() == os.path.basename(GAME_NAME[0])[:15]:
                    games.append(child)
        except OSError:
            continue
    return games


GAME_NAME = ["qelt_game"]


def watch(runner, trail, args):
    """Waits for the run; a run whose trail stops growing for args.stall
    seconds is frozen: the game's threads are shown (gdb) and it is ended.
    Returns the backtrace text of a frozen run, else None."""
    last_size, last_change = -1, time.monotonic()
    while runner.poll() is None:
        time.sleep(1)
        try:
            size = os.path.getsize(trail)
        except OSError:
            size = -1
        now = time.monotonic()
        if size != last_size:
            last_size, last_change = size, now
            continue
        if now - last_change < args.stall:
            continue
        games = game_processes(runner.pid)
        if not games:
            continue
        where = "(gdb is not installed: no backtrace)"
        if shutil.which("gdb"):
            where = gdb_stack(["gdb", "-batch", "-p", str(games[0]), "-ex", "thread 1",
                               "-ex", "bt 30"], 120)
        for game in games:
            try:
                os.kill(game, 9)
            except OSError:
                pass
        return where or "(no backtrace)"
    return None


def kept_folder(out):
    kept = [line for line in out.splitlines() if line.startswith("kept ")]
    return kept[-1][5:].strip() if kept else None


def cores(game_root):
    if not game_root:
        return []
    folder = os.path.join(game_root, "game")
    try:
        return [os.path.join(folder, name) for name in os.listdir(folder) if name.startswith("core")]
    except OSError:
        return []


def core_backtrace(exe, game_root):
    """The crashed thread's stack from a core file the game left, if any."""
    found = cores(game_root)
    if not found or not shutil.which("gdb"):
        return ""
    return gdb_stack(["gdb", "-batch", exe, found[0], "-ex", "bt 30"], 180)


def gdb_stack(command, seconds):
    """The frames gdb shows; a gdb that takes too long (a loaded machine)
    leaves the report without them rather than ending the runner."""
    try:
        shown = subprocess.run(command, capture_output=True, text=True, errors="replace",
                               timeout=seconds)
    except subprocess.TimeoutExpired:
        return "(gdb took more than %d s: no backtrace)" % seconds
    return "\n".join(line[:200] for line in shown.stdout.splitlines() if line.startswith("#"))


def signature(out, frozen, crash):
    """What a failure is, to tell whether a reduced run fails the same way:
    the kind of report and the first engine function on its stack."""
    if frozen:
        kind, stack = "freeze", frozen
    else:
        report = sanitizer_report(out)
        first = report.splitlines()[0] if report else ""
        if "AddressSanitizer" in first:
            kind = first.split("AddressSanitizer:", 1)[1].split()[0]
        elif "runtime error" in first:
            kind = "runtime error"
        elif "Assertion" in first:
            kind = "assertion"
        elif crash:
            kind = "crash"
        else:
            kind = "other"
        stack = report or crash
    for line in stack.splitlines():
        if "QeltEngine::" in line:
            name = line.split("QeltEngine::", 1)[1].replace("(anonymous namespace)::", "")
            return "%s in %s" % (kind, name.split("(", 1)[0].split(" ", 1)[0])
    return kind


def run_seed(exe, seed, args, quiet=False):
    root = tempfile.mkdtemp(prefix="qelt-driver-%d-" % seed)
    case = os.path.join(root, "case")
    os.makedirs(case)
    make_case(case, args)
    trail = os.path.join(root, "trail.txt")
    env = dict(os.environ,
               QELT_DRIVER_SEED=str(seed), QELT_DRIVER_FRAMES=str(args.frames),
               QELT_DRIVER_OPS=str(args.ops), QELT_DRIVER_TRAIL=trail,
               QELT_DRIVER_POINTER="0" if args.no_pointer else "1",
               QELT_DRIVER_SKIP=args.skip)
    # The driver's memory requests of a petabyte are refused by the system;
    # the sanitizer's allocator refuses whatever passes 4 GB, answering null
    # as the system's does, without a report (other builds ignore it).
    env["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS", ""),
                                                 "allocator_may_return_null=1", "max_allocation_size_mb=4096"]))
    # The game's folder is kept for a look at a crash (its core file) and
    # removed here when the run passed.
    env["QELT_E2E_KEEP"] = "1"
    started = time.monotonic()
    output = tempfile.TemporaryFile(mode="w+", encoding="utf-8", errors="replace")
    runner = subprocess.Popen([sys.executable, os.path.join(TESTS, "e2e", "run_case.py"), exe, case],
                              env=env, stdout=output, stderr=subprocess.STDOUT, text=True)
    frozen = watch(runner, trail, args)
    status = runner.wait()
    output.seek(0)
    out = output.read()
    output.close()
    seconds = time.monotonic() - started
    # The case runner checks the shutdown, the statuses the driver may ask
    # for and the output that fails any run; the rest is judged here, from
    # the game's own output.
    game_out = game_output(kept_folder(out))
    verdict = judge(run_status(out), game_out, saved_text(kept_folder(out))) if status == 0 else None
    passed = status == 0 and verdict is None
    report_text = game_out + "\n" + out
    crash = "" if passed else core_backtrace(exe, kept_folder(out))
    failure = None if passed else signature(report_text, frozen, crash)
    ops = sorted({line[3:].split(":", 1)[0].strip() for line in tail(trail, 1000000)
                  if line.startswith("op ")})
    if quiet:
        print("  %s: %s" % ("passed" if passed else "fails", failure or ""))
        sys.stdout.flush()
        for folder in (root, kept_folder(out)):
            if folder:
                shutil.rmtree(folder, ignore_errors=True)
        return passed, failure, ops
    if passed:
        end = [line for line in tail(trail, 100000) if line.startswith("END ")]
        print("seed %d passed in %.1f s: %s" % (seed, seconds, end[0][4:] if end else ""))
    else:
        reasons = [line for line in out.splitlines() if line.startswith("FAIL:")]
        if frozen:
            reason = "frozen: no operation for %d s" % args.stall
        elif verdict:
            reason = verdict
        else:
            reason = reasons[0][5:].strip() if reasons else "runner status %s" % status
        print("seed %d FAILED after %.1f s: %s" % (seed, seconds, reason))
        frames = [line for line in tail(trail, 100000) if line.startswith("frame ")]
        if frames:
            print("last frame begun: %s" % frames[-1][6:])
        if frozen:
            print("---- where the game stood ----\n%s" % frozen)
        print("failure: %s" % failure)
        report = sanitizer_report(report_text)
        if crash:
            print("---- where it crashed (core file) ----\n%s" % crash)
        if report:
            print("---- report ----\n%s" % report)
        elif args.verbose:
            print("---- output ----\n%s" % (game_out or out))
        else:
            print("---- last output ----\n%s" % "\n".join((game_out or out).splitlines()[-60:]))
        print("---- last operations (trail %s) ----" % trail)
        print("\n".join(tail(trail, TRAIL_LINES)))
        print("---- replay ----")
        print("%s %s %s --seeds %d --frames %d --ops %d%s%s --keep" % (
            sys.executable, os.path.abspath(__file__), exe, seed, args.frames, args.ops,
            " --no-pointer" if args.no_pointer else "",
            " --skip '%s'" % args.skip if args.skip else ""))
    game_root = kept_folder(out)
    if args.keep or not passed:
        with open(os.path.join(root, "output.txt"), "w", encoding="utf-8") as f:
            f.write(out)
    if passed and not args.keep:
        shutil.rmtree(root, ignore_errors=True)
        if game_root:
            shutil.rmtree(game_root, ignore_errors=True)
    else:
        # A failing run kept on request keeps its core file for a closer look.
        if passed or not args.keep:
            for core in cores(game_root):
                os.remove(core)
        print("trail, output and case kept in %s, the game's folder in %s" % (root, game_root))
    sys.stdout.flush()
    return passed, failure, ops


def reduce(exe, seed, args, failure, ops):
    """Looks for a shorter run that fails the same way: fewer frames, then
    fewer kinds of operation (each left out while the failure stays)."""
    budget = args.reduce
    skip = set(filter(None, args.skip.split(",")))
    trial = argparse.Namespace(**vars(args))
    print("reducing seed %d (%s), at most %d runs" % (seed, failure, budget))

    def fails(frames, names):
        nonlocal budget
        budget -= 1
        trial.frames, trial.skip = frames, ",".join(sorted(names))
        print(" frames %d, %d operations left out" % (frames, len(names)))
        passed, got, _ = run_seed(exe, seed, trial, quiet=True)
        return not passed and got == failure

    frames = args.frames
    for cut in (frames // 4, frames // 2, frames * 3 // 4):
        if budget > 0 and 10 <= cut < frames and fails(cut, skip):
            frames = cut
            break
    candidates = [name for name in ops if name not in skip]
    chunk = max(1, len(candidates) // 2)
    while chunk >= 1 and budget > 0:
        index = 0
        while index < len(candidates) and budget > 0:
            part = candidates[index:index + chunk]
            if fails(frames, skip | set(part)):
                skip |= set(part)
                candidates = candidates[:index] + candidates[index + chunk:]
            else:
                index += chunk
        if chunk == 1:
            break
        chunk //= 2
    print("reduced: %s %s %s --seeds %d --frames %d --ops %d%s --skip '%s' --keep" % (
        sys.executable, os.path.abspath(__file__), exe, seed, frames, args.ops,
        " --no-pointer" if args.no_pointer else "", ",".join(sorted(skip))))
    print("operations still run: %s" % ", ".join(candidates))


def main():
    # A crash leaves a core file in the game's folder (where the system's
    # core pattern allows it) for the report's backtrace.
    try:
        import resource
        hard = resource.getrlimit(resource.RLIMIT_CORE)[1]
        resource.setrlimit(resource.RLIMIT_CORE, (hard, hard))
    except (ImportError, ValueError, OSError):
        pass
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("exe")
    parser.add_argument("--seeds", default="1")
    parser.add_argument("--frames", type=int, default=300)
    parser.add_argument("--ops", type=int, default=4)
    parser.add_argument("--timeout", type=float, default=240)
    parser.add_argument("--stall", type=int, default=60)
    parser.add_argument("--no-pointer", action="store_true")
    parser.add_argument("--skip", default="")
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("--reduce", type=int, default=0)
    args = parser.parse_args()
    exe = os.path.realpath(args.exe)
    GAME_NAME[0] = os.path.basename(exe)
    failed = []
    for seed in parse_seeds(args.seeds):
        passed, failure, ops = run_seed(exe, seed, args)
        if not passed:
            failed.append(seed)
            if args.reduce:
                reduce(exe, seed, args, failure, ops)
    if failed:
        print("failing seeds: %s" % " ".join(str(s) for s in failed))
        sys.exit(1)


if __name__ == "__main__":
    main()
