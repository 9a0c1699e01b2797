#!/usr/bin/env python3
"""The part of the include fence a compiler cannot see (see the comment at
the top of CMakeLists.txt). A quoted include resolves beside the including
file before any include root, so "../ui/TextInputHost.h" from render/ would
compile; and a forward declaration names a class without including it. So:

- an include whose path climbs ("..") is refused;
- a class that only a higher layer defines, named with `class` or `struct`
  (a forward declaration, or an elaborated name in a parameter list, a member
  or a friend declaration), is refused.

Usage: check_layers.py --src SRC_DIR [--stamp FILE] --layer "lib folder..." ...
(layers bottom first). Prints one line per fault and exits 1 when any.
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]*)"')
# `class X` or `struct X` wherever it stands (X possibly qualified), and what
# follows it: `;` declares, `{`, a base clause or `final` defines (a local or
# nested class of that name is no reference upward). `enum class` is an enum.
ELABORATED = re.compile(r'\b(enum\s+)?(?:class|struct)\s+((?:\w+\s*::\s*)*\w+)\s*(;|\{|final\b|:(?!:))?')
# Comments and string literals, in the order a compiler meets them, so a
# `//` inside a string or the word class inside a message names nothing.
NOT_CODE = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^(\s]*)\(.*?\)\1"|"(?:[^"\\\n]|\\.)*"|\'(?:[^\'\\\n]|\\.)*\'',
                      re.S)
DEFINITION = re.compile(r'^\s*(?:template\s*<[^>]*>\s*)?(?:class|struct)\s+(?:\w+\s+)?(\w+)\s*(?:final\s*)?(?::[^;]*)?\{?\s*$'
                        r'|^\s*(?:template\s*<[^>]*>\s*)?(?:class|struct)\s+(?:\w+\s+)?(\w+)\s*(?:final\s*)?[:{]')


def sources(src, folder):
    for base, _, names in os.walk(os.path.join(src, folder)):
        for name in sorted(names):
            if name.endswith(('.h', '.cpp')):
                yield os.path.join(base, name)


def strip_comments(text):
    text = re.sub(r'/\*.*?\*/', lambda m: '\n' * m.group(0).count('\n'), text, flags=re.S)
    return re.sub(r'//[^\n]*', '', text)


def strip_literals(text):
    return NOT_CODE.sub(lambda m: '\n' * m.group(0).count('\n'), text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--src', required=True)
    parser.add_argument('--stamp')
    parser.add_argument('--layer', action='append', required=True)
    args = parser.parse_args()

    layers = [entry.split() for entry in args.layer]
    files = []   # (layer index, layer name, path, text, code without literals)
    for index, (name, *folders) in enumerate(layers):
        for folder in folders:
            for path in sources(args.src, folder):
                with open(path, encoding='utf-8', errors='replace') as f:
                    raw = f.read()
                files.append((index, name, path, strip_comments(raw), strip_literals(raw)))

    # The lowest layer that defines each class (a name two layers define, in
    # different namespaces, counts for the lower one).
    defined = {}
    for index, _, path, text, _ in files:
        if not path.endswith('.h'):
            continue
        for line in text.splitlines():
            match = DEFINITION.match(line)
            if match and ';' not in line.split('{')[0]:
                cls = match.group(1) or match.group(2)
                defined[cls] = min(defined.get(cls, index), index)

    faults = []
    for index, name, path, text, code in files:
        where = os.path.relpath(path, args.src)
        for number, line in enumerate(text.splitlines(), 1):
            include = INCLUDE.match(line)
            if include and '..' in include.group(1).split('/'):
                faults.append(f'{where}:{number}: relative include "{include.group(1)}" climbs out of its folder; '
                              f'address it as "folder/File.h"')
        for number, line in enumerate(code.splitlines(), 1):
            if line.lstrip().startswith('#'):
                continue
            for is_enum, qualified, after in ELABORATED.findall(line):
                cls = qualified.split(':')[-1].strip()
                owner = defined.get(cls)
                if is_enum or (after and after != ';') or owner is None or owner <= index:
                    continue
                kind = 'forward declaration' if after == ';' else 'elaborated name'
                faults.append(f'{where}:{number}: {kind} of {cls}, a class of {layers[owner][0]} '
                              f'above {name}; use a port of {name} or a type below it')
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        return 1
    if args.stamp:
        with open(args.stamp, 'w') as f:
            f.write('ok\n')
    return 0


if __name__ == '__main__':
    sys.exit(main())
