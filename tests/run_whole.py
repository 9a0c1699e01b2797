#!/usr/bin/env python3
"""Runs one shard of a unit-test program's whole run.

Usage: run_whole.py <test program> <shard> <shards> [gtest options...]

The whole run puts many tests in one process, as a developer's run of
build/tests/test_<layer> does, so that a test relying on what an earlier one
left (or on running alone) fails. A long program's whole run is split into
shards by suites, never inside one: every suite runs whole, its tests
shuffled with the others of its shard, in exactly one shard. The suites are
dealt out in the program's own order, one to each shard in turn, so
neighbouring suites (a file's long cases, which come together) always fall
in different shards, and the split changes only when suites are added or
removed.
"""
import subprocess
import sys


def parse_suites(listing):
    """The suites of a --gtest_list_tests listing, in order, with their test counts."""
    suites = []
    for line in listing.splitlines():
        if not line.strip():
            continue
        if line[0].isspace():
            if suites:
                suites[-1][1] += 1
            continue
        # A typed suite's line ends with a comment naming its type.
        name = line.split("#", 1)[0].strip()
        if name.endswith("."):
            suites.append([name[:-1], 0])
        # Anything else (gtest_main's "Running main() from ...") names no suite.
    return [(name, count) for name, count in suites]


def split_suites(suites, shards):
    """Deals the suites out to `shards` lists, each suite to exactly one."""
    parts = [[] for _ in range(shards)]
    for index, (name, _) in enumerate(suites):
        parts[index % shards].append(name)
    return parts


def main(argv):
    if len(argv) < 4:
        sys.stderr.write(__doc__)
        return 2
    program, shard, shards, options = argv[1], int(argv[2]), int(argv[3]), argv[4:]
    if not 0 <= shard < shards:
        sys.stderr.write("shard %d is not one of 0 to %d\n" % (shard, shards - 1))
        return 2
    listing = subprocess.run([program, "--gtest_list_tests"], stdout=subprocess.PIPE,
                             universal_newlines=True, check=True).stdout
    suites = parse_suites(listing)
    if not suites:
        sys.stderr.write("%s lists no tests\n" % program)
        return 1
    mine = split_suites(suites, shards)[shard]
    if not mine:
        print("shard %d of %d: no suite (the program has only %d)" % (shard, shards, len(suites)))
        return 0
    command = [program, "--gtest_filter=" + ":".join(name + ".*" for name in mine)] + options
    # The line to run this shard again by hand.
    print("shard %d of %d: %s" % (shard, shards, " ".join(command)), flush=True)
    return subprocess.call(command)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
