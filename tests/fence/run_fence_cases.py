#!/usr/bin/env python3
"""Deliberately wrong files must fail the build: a climbing include and an
upward class name (declared forward or elaborated) stop the fence check, and a
header that includes a higher layer does not compile against its own layer's
root. Each case has a right twin that passes, so a failure means the fence
and not a broken set-up.

Usage: run_fence_cases.py CHECKER SRC_DIR CXX LAYER_ROOTS_DIR [--layer "lib folder..."]...
"""
import os
import subprocess
import sys
import tempfile

checker, src, cxx, roots = sys.argv[1:5]
layer_args = sys.argv[5:]
failures = []


def tree_with(folder, name, text, into):
    """A copy of src/ (links) whose `folder` also holds the file `name`."""
    for entry in os.listdir(src):
        if entry != folder.split('/')[0]:
            os.symlink(os.path.join(src, entry), os.path.join(into, entry))
    own = os.path.join(into, folder)
    os.makedirs(own)
    for entry in os.listdir(os.path.join(src, folder)):
        os.symlink(os.path.join(src, folder, entry), os.path.join(own, entry))
    with open(os.path.join(own, name), 'w') as f:
        f.write(text)


def check(label, folder, name, text, should_pass, expect):
    with tempfile.TemporaryDirectory() as tree:
        tree_with(folder, name, text, tree)
        run = subprocess.run([sys.executable, checker, '--src', tree] + layer_args,
                             capture_output=True, text=True)
    passed = run.returncode == 0
    if passed != should_pass or (not should_pass and expect not in run.stderr):
        failures.append(f'{label}: exit {run.returncode}\n{run.stderr}')


def compile_header(label, layer, header, text, should_pass):
    with tempfile.TemporaryDirectory() as tree:
        os.makedirs(os.path.join(tree, 'render'))
        with open(os.path.join(tree, 'render', header), 'w') as f:
            f.write(text)
        # The header's own folder first, then the layer's include root: as
        # a header unit of the build sees it.
        run = subprocess.run([cxx, '-std=c++17', '-fsyntax-only', '-x', 'c++', '-I', tree,
                              '-I', os.path.join(roots, layer), '-'],
                             input=f'#include "render/{header}"\n', capture_output=True, text=True)
    passed = run.returncode == 0
    if passed != should_pass or (not should_pass and 'No such file' not in run.stderr):
        failures.append(f'{label}: exit {run.returncode}\n{run.stderr}')


check('a climbing include', 'render', 'FenceCase.cpp', '#include "../ui/TextInputHost.h"\n', False,
      'relative include "../ui/TextInputHost.h"')
check('the same header addressed by its folder', 'render', 'FenceCase.cpp', '#include "resources/Texture.h"\n',
      True, '')
check('an upward forward declaration', 'render', 'FenceCase.h',
      'namespace QeltEngine {\nclass ButtonEntity;\n}\n', False, 'forward declaration of ButtonEntity')
check('a forward declaration of a lower layer', 'render', 'FenceCase.h',
      'namespace QeltEngine {\nclass Texture;\n}\n', True, '')
# An elaborated name declares the class as surely as a forward declaration,
# wherever on the line it stands.
for label, line in [('in a parameter list', 'void press(class ButtonEntity* button);'),
                    ('qualified, as a member', 'struct Holder { class QeltEngine::ButtonEntity* button; };')]:
    check(f'an upward class named {label}', 'render', 'FenceCase.h',
          f'namespace QeltEngine {{\n{line}\n}}\n', False, 'ButtonEntity, a class of qelt_ui')
check('a lower class named in a parameter list', 'render', 'FenceCase.h',
      'namespace QeltEngine {\nvoid draw(class Texture* texture);\n}\n', True, '')
check('a higher class\'s name that refers to nothing above', 'render', 'FenceCase.cpp',
      'void f() {\n    struct ButtonEntity { int pressed; };\n'
      '    enum class WindowEntity { open };\n    const char* row = "no class ButtonEntity";\n}\n', True, '')
compile_header('a header including a higher layer', 'qelt_render', 'FenceCase.h',
               '#pragma once\n#include "ui/ButtonEntity.h"\n', False)
compile_header('a header including a lower layer', 'qelt_render', 'FenceCase.h',
               '#pragma once\n#include "foundation/Vector2.h"\n', True)

for failure in failures:
    print('FAIL', failure)
sys.exit(1 if failures else 0)
