#!/usr/bin/env python3
"""Every file that includes luabind's converters (luabind/detail/policy.hpp,
through whichever of luabind's headers) also includes the engine's binding
header, foundation/LuaCheckedPtrBinding.h (itself, or through a header of
the tree that does).

That header specializes luabind's converters, constructors and adopt(): a
holder luabind makes for a Lua value (a handle, a copy of a value, a
pointer, an object a script constructs) is then listed with its state and
let go however the state closes. A file that reaches luabind without it
compiles, but its conversions make holders luabind's own way, unlisted,
which leak when Lua frees their values without finalizing them; and the
linker may keep that file's copy of a conversion shared with other files
for all of them.

Usage: check_lua_bindings.py [--system DIR] ROOT FOLDER... (folders under
ROOT whose .h and .cpp files are checked; quoted includes resolve beside the
including file, then under ROOT/src, ROOT/tests and ROOT; luabind's own
under DIR, /usr/include by default). Prints one line per file that fails and
exits 1 when any does.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
BINDING = "foundation/LuaCheckedPtrBinding.h"
CONVERTERS = "luabind/detail/policy.hpp"


def includes(path, cache):
    if path not in cache:
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                cache[path] = INCLUDE.findall(f.read())
        except OSError:
            cache[path] = []
    return cache[path]


def resolve(name, including, roots):
    for base in [os.path.dirname(including)] + roots:
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(candidate):
            return candidate
    return None


def luabind_converts(name, system, cache, seen):
    """Whether luabind's header `name` includes its converters."""
    if name == CONVERTERS:
        return True
    key = ("<", name)
    if key not in seen:
        seen[key] = False
        path = os.path.join(system, name)
        seen[key] = any(kind == "<" and inner.startswith("luabind/") and
                        luabind_converts(inner, system, cache, seen)
                        for kind, inner in includes(path, cache))
    return seen[key]


def reaches(path, roots, system, cache, seen):
    """Whether `path` includes luabind's converters, and whether it includes
    the binding header, each directly or through the tree's own headers."""
    if path in seen:
        return seen[path]
    seen[path] = (False, False)
    converters = binding = False
    for kind, name in includes(path, cache):
        if kind == "<":
            converters |= name.startswith("luabind/") and luabind_converts(name, system, cache, seen)
            continue
        if name == BINDING or name.endswith("/" + BINDING):
            binding = True
            continue
        found = resolve(name, path, roots)
        if found:
            inner = reaches(found, roots, system, cache, seen)
            converters |= inner[0]
            binding |= inner[1]
    seen[path] = (converters, binding)
    return seen[path]


def main():
    args = sys.argv[1:]
    system = "/usr/include"
    if args[:1] == ["--system"]:
        system, args = args[1], args[2:]
    if len(args) < 2:
        print(__doc__)
        return 2
    root = os.path.abspath(args[0])
    roots = [os.path.join(root, "src"), os.path.join(root, "tests"), root]
    binding_file = os.path.join(root, "src", BINDING)
    cache, seen, faults = {}, {}, []
    for folder in args[1:]:
        for base, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(base, name)
                if path == binding_file:
                    continue
                converters, binding = reaches(path, roots, system, cache, seen)
                if converters and not binding:
                    faults.append(os.path.relpath(path, root))
    for fault in sorted(faults):
        print(f"{fault}: includes luabind's converters without {BINDING}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
