#!/usr/bin/env python3
"""The random driver's runner judges a finished run by the ending the driver
asked for: each case is a game's status and output, and whether the run
passes (None) or the text its verdict must hold."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_driver  # noqa: E402

FINISHED = "~QeltApplication() Finished."
STOPPED = "The main loop stopped: a script error left the engine."


def rows(*lines):
    return "\n".join(lines) + "\n"


PASS_ERROR = rows("DRIVER: END seed 2", "DRIVER: ENDING status 1: exit error in a pass: onUpdate of #4 sprite",
                  "<strong>Lua error:</strong> DriverErrors.lua:1: DRIVER_INTENDED: onUpdate of #4 sprite",
                  STOPPED, FINISHED)

OVERFLOW_ENDING = rows("DRIVER: MAY SHOW stack overflow",
                       "DRIVER: ENDING status 1: exit stack overflow in a pass: onUpdate of #4 sprite",
                       "<strong>Lua error:</strong> DriverDeep.lua:60: stack overflow", STOPPED, FINISHED)

DELETED = "Accessing deleted object with ID 12\nDeletion cause: Lua:  ###:  destroy\nLua:    DriverDeep.lua (270):"


def deleted(row):
    return rows("DRIVER: CHECK DELETED driverFloodDestroy", row, "DRIVER: CHECKED DELETED",
                "DRIVER: ENDING status 0: exit platform", FINISHED)


STORED = rows("DRIVER: STORED AT CLOSE v1", "DRIVER: ENDING status 0: exit platform", FINISHED)

CASES = [
    # (what, status, output, None or a text of the verdict)
    ("the last frame's exit", 0, rows("DRIVER: ENDING status 0: exit platform", FINISHED), None),
    ("a handler's error in a pass", 1, PASS_ERROR, None),
    ("a handler's os.exit, errors of calls and finalizers marked", 7,
     rows("Lua error: DRIVER_INTENDED: onRename of #2 sprite leaves by error() (in a call)",
          "DRIVER: ENDING status 7: exit os.exit in onUpdate of #3 sprite (in a pass)",
          "Lua error in a finalizer: DRIVER_INTENDED in a finalizer: a table", FINISHED), None),
    ("a status other than the one asked for", 0, PASS_ERROR, "the driver asked for 1"),
    ("a crash's status", 134, rows("DRIVER: ENDING status 0: exit platform"), "the driver asked for 0"),
    ("the first ending holds", 3,
     rows("DRIVER: ENDING status 0: exit platform", "DRIVER: ENDING status 3: exit os.exit", FINISHED),
     "the driver asked for 0"),
    ("a stray Lua error", 0,
     rows("Lua error: Driver.lua:9: attempt to call a nil value", "DRIVER: ENDING status 0: exit platform",
          FINISHED), "stray Lua error"),
    ("the main loop stopped by another ending", 0,
     rows("DRIVER: ENDING status 0: exit platform", STOPPED, FINISHED), "The main loop stopped"),
    ("the main loop stopped before the handler's error", 1,
     rows(STOPPED, "DRIVER: ENDING status 1: exit error in a pass: onDestroy of #1 sprite",
          "Lua error: DRIVER_INTENDED: onDestroy", FINISHED), "no 'The main loop stopped"),
    ("no shutdown after the ending", 0, rows(FINISHED, "DRIVER: ENDING status 0: exit platform"),
     "did not finish"),
    ("no ending", 0, rows(FINISHED), "never asked"),
    ("the engine through strict globals' metatable", 0,
     rows("DRIVER: strict globals: the engine read 'appFocusGain' through the metatable of _G",
          "DRIVER: ENDING status 0: exit platform", FINISHED), "strict globals"),
    ("a finalizer's error seen by the script", 0,
     rows("DRIVER: a finalizer's error reached the script: DRIVER_INTENDED in a finalizer",
          "DRIVER: ENDING status 0: exit platform", FINISHED), "reached the script"),
    ("a game that went on", 0,
     rows("DRIVER: ENDING status 0: exit os.exit in onDestroy of #1 sprite (in a call)",
          "DRIVER: the game went on after the driver asked it to end", FINISHED), "went on"),
    ("an assertion", 0, rows("DRIVER: ENDING status 0: exit platform", "Assertion `inst' failed.", FINISHED),
     "Assertion"),
    ("the sanitizer's allocator refusing a request", 0,
     rows("==12==WARNING: AddressSanitizer failed to allocate 0x4000000000028 bytes",
          "DRIVER: ENDING status 0: exit platform", FINISHED), None),
    ("a sanitizer's report", 0,
     rows("==12==ERROR: AddressSanitizer: heap-use-after-free on address 0x6", "DRIVER: ENDING status 0: exit platform",
          FINISHED), "AddressSanitizer"),
    ("an outcome the driver found wrong", 0,
     rows("DRIVER: wrong outcome: a coroutine: the caller got string x, not DRIVER_INTENDED: y",
          "DRIVER: ENDING status 0: exit platform", FINISHED), "wrong outcome"),

    # Errors Lua raises itself pass only after the driver announced them.
    ("announced stack overflow and memory rows", 0,
     rows("DRIVER: MAY SHOW stack overflow", "Lua error: DriverDeep.lua:60: stack overflow",
          "DRIVER: MAY SHOW not enough memory", "Lua error in a finalizer: not enough memory",
          "DRIVER: ENDING status 0: exit platform", FINISHED), None),
    ("a stack overflow row never announced", 0,
     rows("DRIVER: MAY SHOW not enough memory", "Lua error: DriverDeep.lua:60: stack overflow",
          "DRIVER: ENDING status 0: exit platform", FINISHED), "stray Lua error"),
    ("a memory row before its announcement", 0,
     rows("Lua error: not enough memory", "DRIVER: MAY SHOW not enough memory",
          "DRIVER: ENDING status 0: exit platform", FINISHED), "stray Lua error"),
    ("a stack overflow in a pass", 1, OVERFLOW_ENDING, None),
    ("a memory error in a pass", 1,
     rows("DRIVER: MAY SHOW not enough memory", "DRIVER: ENDING status 1: exit memory error in a pass: onUpdate",
          "Lua error: not enough memory", STOPPED, FINISHED), None),
    ("an overflow ending without its row", 1,
     rows("DRIVER: MAY SHOW stack overflow", "DRIVER: ENDING status 1: exit stack overflow in a pass: onUpdate",
          "Lua error: DRIVER_INTENDED: onUpdate", STOPPED, FINISHED), "no Lua error row with 'stack overflow'"),
    ("an overflow's row only before its ending", 1,
     rows("DRIVER: MAY SHOW stack overflow", "Lua error: x.lua:1: stack overflow",
          "DRIVER: ENDING status 1: exit stack overflow in a pass: onUpdate", STOPPED, FINISHED),
     "no Lua error row with 'stack overflow'"),
    ("the main loop stopped before the overflow's row", 1,
     rows("DRIVER: MAY SHOW stack overflow", "DRIVER: ENDING status 1: exit stack overflow in a pass: onUpdate",
          STOPPED, "Lua error: x.lua:1: stack overflow", FINISHED), "no 'The main loop stopped"),

    # A call through a dead handle: one bounded row naming the destroyer.
    ("a dead handle's row names its destroyer", 0, deleted(DELETED + "  driverFloodDestroy"), None),
    ("a dead handle's entity lived", 0,
     rows("DRIVER: CHECK DELETED driverFloodDestroy", "DRIVER: CHECKED DELETED alive",
          "DRIVER: ENDING status 0: exit platform", FINISHED), None),
    ("no row for a dead handle", 0, deleted("Lua:  [C]: in ?"), "no 'Accessing deleted object' row"),
    ("a dead handle's row without its destroyer", 0, deleted(DELETED + "  down"), "does not name"),
    ("a dead handle's row naming the destroyer as a variable only", 0,
     deleted(DELETED + "  down\nLua:      > driverFloodDestroy = <Lua function 0x1>\nLua:      => driverFloodDestroy"),
     "does not name"),
    ("a dead handle's row too long", 0, deleted(DELETED + "  driverFloodDestroy\n" + "x" * 30000),
     "characters"),

    # Rows the driver expected: between its two lines, or after the first.
    ("a finalizer's expected row", 0,
     rows("DRIVER: MAY SHOW not enough memory", "DRIVER: EXPECT ROW not enough memory",
          "Lua error in a finalizer: not enough memory", "DRIVER: EXPECTED ROW",
          "DRIVER: ENDING status 0: exit platform", FINISHED), None),
    ("a finalizer's error without its row", 0,
     rows("DRIVER: MAY SHOW not enough memory", "DRIVER: EXPECT ROW not enough memory", "DRIVER: EXPECTED ROW",
          "Lua error in a finalizer: not enough memory", "DRIVER: ENDING status 0: exit platform", FINISHED),
     "no Lua error row with 'not enough memory'"),
    ("a row expected at exit", 0,
     rows("DRIVER: MAY SHOW stack overflow", "DRIVER: ENDING status 0: exit platform",
          "DRIVER: EXPECT ROW stack overflow", "Lua error: x.lua:1: stack overflow", FINISHED), None),
    ("a row expected at exit and lost", 0,
     rows("DRIVER: MAY SHOW stack overflow", "DRIVER: ENDING status 0: exit platform",
          "DRIVER: EXPECT ROW stack overflow", FINISHED), "no Lua error row with 'stack overflow'"),

    ("an error no caller got, in its row", 0,
     rows("Lua error in a finalizer: error in __gc metamethod (x.lua:2: DRIVER_INTENDED: late __gc 3 fails)",
          "DRIVER: LOGGED DRIVER_INTENDED: late __gc 3 fails", "DRIVER: ENDING status 0: exit platform", FINISHED),
     None),
    ("an error no caller got, and no row", 0,
     rows("DRIVER: LOGGED DRIVER_INTENDED: late __gc 3 fails", "DRIVER: ENDING status 0: exit platform", FINISHED),
     "no Lua error row with 'DRIVER_INTENDED: late __gc 3 fails'"),

    # What a finalizer stored at close is in the saved players.
    ("a value stored at close and saved", 0, STORED, None, "<State name='driver close 1' value='v1'/>"),
    ("a value stored at close and lost", 0, STORED, "do not hold 'v1'", "<Players/>"),
]


def main():
    failed = 0
    for case in CASES:
        what, status, output, wanted = case[:4]
        saved = case[4] if len(case) > 4 else None
        verdict = run_driver.judge(status, output, saved)
        good = verdict is None if wanted is None else (verdict is not None and wanted in verdict)
        if not good:
            failed += 1
            print("FAIL %s: verdict %r, wanted %r" % (what, verdict, wanted or "a pass"))
    print("%d passed, %d failed" % (len(CASES) - failed, failed))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
