"""What the code checks' own cases share: a small source tree written with
the compile commands the build would give it (one unit per source, and one
per header alone, as the build makes them), the checks run on it, and the
faults reported."""
import json
import os
import subprocess
import sys


def default_command(unit, src):
    return f'/usr/bin/c++ -I{src} -std=c++17 -c {unit}'


def write_tree(tmp, sources, command=default_command, headers='headers'):
    src = os.path.join(tmp, 'src')
    build = os.path.join(tmp, 'build')
    for path, text in sources.items():
        full = os.path.join(src, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'w') as f:
            f.write(text)
    units = [os.path.join(src, p) for p in sources if p.endswith('.cpp')]
    for path in sources:
        if path.endswith('.h'):
            unit = os.path.join(build, headers, path + '.cpp')
            os.makedirs(os.path.dirname(unit), exist_ok=True)
            with open(unit, 'w') as f:
                f.write(f'#include "{path}"\n')
            units.append(unit)
    os.makedirs(build, exist_ok=True)
    with open(os.path.join(build, 'compile_commands.json'), 'w') as f:
        json.dump([{'directory': build, 'file': u, 'command': command(u, src)} for u in units], f)
    return src, build


def run(tools, script, *args):
    return subprocess.run([sys.executable, os.path.join(tools, script), *args], capture_output=True, text=True)


def save_parse(tools, src, build, also=()):
    """Parses the tree once for the checks that read a saved parse (and
    the folders `also` names beside src/): the parse's file, or None and
    the fault."""
    saved = os.path.join(build, 'parse.json')
    made = run(tools, 'check_kept_pointers.py', '--src', src, '--build', build, '--jobs', '2', '--save', saved,
               *[a for folder in also for a in ('--also', folder)])
    if made.returncode != 0 or not os.path.isfile(saved):
        return None, f'--save: exit {made.returncode}: {made.stderr[-2000:]}'
    return saved, None


def allow_all(allowed, entries, stale):
    """Writes an allow-list that allows every entry with a reason and holds
    one stale entry besides."""
    with open(os.path.join(allowed, 'scene.txt'), 'w') as f:
        for entry in sorted(entries):
            f.write(f'{entry}: test reason\n')
        f.write(f'{stale}\n')


def parsed_tree(tmp, tools, sources, command=default_command, also=()):
    """Writes the tree, an empty allow-list folder and the saved parse
    (with the folders of `also`, beside src/ in tmp): (src, build, allowed,
    saved), or None and the fault."""
    src, build = write_tree(tmp, sources, command)
    allowed = os.path.join(tmp, 'allowed')
    os.makedirs(allowed)
    saved, fault = save_parse(tools, src, build, [os.path.join(tmp, folder) for folder in also])
    return (None, fault) if fault else ((src, build, allowed, saved), None)


def report(faults):
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0
