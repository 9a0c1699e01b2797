#!/usr/bin/env python3
"""The luabind include check (tools/check_lua_bindings.py) on small trees: a
file that reaches luabind's converters without the engine's binding header
fails it, named; one that includes the header (itself or through a header
of the tree), or only a part of luabind without converters, passes.

Usage: run_cases.py CHECKER
"""
import os
import subprocess
import sys
import tempfile

checker = sys.argv[1]
failures = []

BINDING = '#include "foundation/LuaCheckedPtrBinding.h"\n'

# (label, files of src/ by path, the file the check must name or None)
CASES = [
    ('luabind alone', {'a/Wrong.cpp': '#include <luabind/luabind.hpp>\n'}, 'src/a/Wrong.cpp'),
    ('a header with luabind\'s objects', {'a/Wrong.h': '#include <luabind/object.hpp>\n'}, 'src/a/Wrong.h'),
    ('a file through such a header', {'a/Wrong.h': '#include <luabind/object.hpp>\n',
                                       'a/Also.cpp': '#include "Wrong.h"\n'}, 'src/a/Also.cpp'),
    ('the binding header beside luabind', {'a/Right.cpp': BINDING + '#include <luabind/luabind.hpp>\n'}, None),
    ('the binding header through a header', {'a/Right.h': BINDING,
                                             'a/Right.cpp': '#include "a/Right.h"\n#include <luabind/luabind.hpp>\n'},
     None),
    ('luabind\'s errors only', {'a/Right.cpp': '#include <luabind/error.hpp>\n'}, None),
]

for label, files, named in CASES:
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.join(root, 'src', os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, 'src', path), 'w') as f:
                f.write(text)
        run = subprocess.run([sys.executable, checker, root, 'src'], capture_output=True, text=True)
    if named is None and run.returncode != 0:
        failures.append(f'{label}: refused\n{run.stdout}{run.stderr}')
    if named is not None and (run.returncode != 1 or f'{named}: ' not in run.stdout):
        failures.append(f'{label}: exit {run.returncode}, {named} not named\n{run.stdout}{run.stderr}')

for failure in failures:
    print(failure)
print(f'{len(CASES) - len(failures)} of {len(CASES)} cases as expected')
sys.exit(1 if failures else 0)
