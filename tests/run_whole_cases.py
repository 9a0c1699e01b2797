#!/usr/bin/env python3
"""Cases of run_whole.py: every suite of a program runs whole in exactly one
shard, whatever the listing's kinds of suite, and the shard runs with the
options it was given."""
import os
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_whole  # noqa: E402

# What gtest_main and --gtest_list_tests print for plain, value-parameterised
# and typed suites.
LISTING = """Running main() from ./googletest/src/gtest_main.cc
Plain.
  First
  Second
AllModes/BlendModeTest.
  Quad/0  # GetParam() = 16-byte
  Quad/1  # GetParam() = 24-byte
  Quad/2  # GetParam() = 32-byte
Typed/0.  # TypeParam = int
  Holds
Typed/1.  # TypeParam = float
  Holds
Lonely.
  Only
"""
SUITES = [("Plain", 2), ("AllModes/BlendModeTest", 3), ("Typed/0", 1), ("Typed/1", 1), ("Lonely", 1)]

failures = []


def check(what, got, wanted):
    if got != wanted:
        failures.append("%s: got %r, wanted %r" % (what, got, wanted))


check("suites of the listing", run_whole.parse_suites(LISTING), SUITES)

names = [name for name, _ in SUITES]
for shards in range(1, len(SUITES) + 2):
    parts = run_whole.split_suites(SUITES, shards)
    dealt = sorted(name for part in parts for name in part)
    check("%d shards: each suite once" % shards, dealt, sorted(names))
    sizes = [sum(count for name, count in SUITES if name in part) for part in parts]
    # Whole suites cannot split evenly, but no shard is left empty while
    # another holds two suites.
    if len(SUITES) >= shards and min(len(part) for part in parts) == 0:
        failures.append("%d shards: an empty shard beside %r" % (shards, parts))
    check("%d shards: every test dealt" % shards, sum(sizes), 8)

# The runner's own plumbing, with a stand-in program that lists LISTING and
# records the command line of each run.
with tempfile.TemporaryDirectory() as folder:
    fake = os.path.join(folder, "test_fake")
    record = os.path.join(folder, "runs.txt")
    with open(fake, "w") as f:
        f.write("#!%s\nimport sys\n" % sys.executable)
        f.write("if sys.argv[1:] == ['--gtest_list_tests']:\n    sys.stdout.write(%r)\n" % LISTING)
        f.write("else:\n    open(%r, 'a').write(' '.join(sys.argv[1:]) + '\\n')\n" % record)
        f.write("    sys.exit(3 if '--fail' in sys.argv else 0)\n")
    os.chmod(fake, os.stat(fake).st_mode | stat.S_IEXEC)
    runner = os.path.join(os.path.dirname(os.path.abspath(__file__)), "run_whole.py")
    shards = 3
    for shard in range(shards):
        status = subprocess.call([sys.executable, runner, fake, str(shard), str(shards),
                                  "--gtest_shuffle", "--gtest_random_seed=7"], stdout=subprocess.DEVNULL)
        check("shard %d status" % shard, status, 0)
    with open(record) as f:
        runs = f.read().splitlines()
    check("runs made", len(runs), shards)
    filtered = []
    for run in runs:
        words = run.split()
        check("options passed on", words[1:], ["--gtest_shuffle", "--gtest_random_seed=7"])
        filtered += words[0][len("--gtest_filter="):].split(":")
    check("suites run over the shards", sorted(filtered), sorted(name + ".*" for name in names))
    check("a failing shard fails",
          subprocess.call([sys.executable, runner, fake, "0", "2", "--fail"], stdout=subprocess.DEVNULL), 3)
    check("a shard out of range is refused",
          subprocess.call([sys.executable, runner, fake, "2", "2"], stderr=subprocess.DEVNULL), 2)

for failure in failures:
    print("FAILED:", failure)
print("%s" % ("run_whole cases passed" if not failures else "%d failed" % len(failures)))
sys.exit(1 if failures else 0)
