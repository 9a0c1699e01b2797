#!/usr/bin/env python3
"""Every call that asks for a manager singleton, read from the compiler's own
parse, with how its caller handles a null answer.

Once the process has begun taking its managers down, Singleton<T>::getInstance
answers null (after an Error row) for a manager that is gone. The scene's
handlers, the scripts' finalizers, and the destructors and destroy() of what
the teardown and the process-exit handlers free run then, and reach code all
over the engine: a caller that uses the answer without a test crashes there.
This check lists every call of getInstance of a class derived from
Singleton<> (however it is spelled: `T::getInstance()`,
`Singleton<T>::getInstance()`, `getInstance()` in T's own methods), and every
call of a function of src/ that hands such an answer on, and fails on each
that uses the answer without testing it, unless the allow-list says why that
call cannot run once T is gone.

A call hands its answer on (its function is a helper, whose own callers are
checked in its place; helpers of helpers too) when the function returns it:
`return T::getInstance();`, `return gone ? nullptr : T::getInstance();`, or a
local holding it. The answer is handled when, before any use:

- it is tested: `if (T* t = T::getInstance())`, `T::getInstance() ? a : b`,
  `!T::getInstance()`, `T::getInstance() && ...`, `== nullptr`;
- it is kept in a local, and every use of the local is such a test, or lies
  where a test shows that the local is not null: the branch of an `if`, a
  `?:` or an `&&`/`||` that the test guards, or the statements after an
  `if (!t) return;` (or `break`, `continue`, `throw`, `goto`) in the same
  block or one around it;
- or the manager is known to be there: the call lies where `T::isDestroyed()`
  was tested false in the same way (getInstance then answers the manager) or
  an earlier getInstance of T was tested.
A call whose answer is not used at all (a statement of its own, made for the
manager's sake) is handled too. A guard in another function is not seen, nor
one outside a lambda for the lambda's body, except for a local the lambda
copies (`[t]`, `[=]`): the copy is made where the guard holds.

What is a place: a dereference (`T::getInstance()->f()`, `*T::getInstance()`,
`registry()->f()`), a use of the local without a test before it, or the
answer handed to anything else (a call's argument, a member, a global),
keyed `<function>::manager(<T>)` in the file of the call; two of one file
with the same key get `#2`, `#3` ... in the order of the file.

Usage: check_managers.py (--build BUILD_DIR | --load FILE) --allowed DIR
                         [--src SRC_DIR] [--list] [--jobs N] [--timing]
DIR holds the allow-list, one file per layer, each line
"<file> <key>: <why the call cannot run once the manager is gone>" with
<file> relative to SRC_DIR. --load reads the parse
`check_kept_pointers.py --save FILE` wrote (the test run parses once for
every check). --list prints every call with how it handles the null (tested,
its answer unused, returned by a helper, or allowed and why, or NOT
ALLOWED), then the callers per manager. Prints one line per fault and exits
1 when any: a place not in the list, an entry that names no place any more,
a file of SRC_DIR that no compile command covers, or a unit that does not
parse.
"""
import collections
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_kept_pointers as parsed  # noqa: E402

HANDLED = {'tested': 'tested', 'unused': 'answer unused', 'returned': 'returned: a helper, its callers are listed'}
UNHANDLED = {'dereferenced': 'dereferenced without a test', 'used untested': 'used without a test',
             'passed on': 'handed on without a test'}


def calls(results, src):
    """Every call of getInstance, and of the helpers that hand it on:
    (file, line, scope, key or None, manager, status, line of the use, text)."""
    uses = {}
    for r in results:
        for use in r.get('managers', []):
            uses.setdefault((use[0], use[1], use[2], use[5]), use)
    # A helper returns getInstance's answer, or another helper's.
    helpers = {}
    changed = True
    while changed:
        changed = False
        for use in uses.values():
            manager, callee, status, returns = use[4], use[5], use[6], use[8]
            if (not callee or callee in helpers) and status == 'returned' and returns and returns not in helpers:
                helpers[returns] = helpers.get(callee, manager)
                changed = True
    found = []
    for use in uses.values():
        path, line, column, scope, manager, callee, status, at, _, text = use
        if callee and callee not in helpers:
            continue
        found.append((os.path.relpath(path, src), line, column, scope, helpers.get(callee, manager), status, at,
                      text))
    found.sort()
    by_key = collections.defaultdict(int)
    numbered = []
    for path, line, _, scope, manager, status, at, text in found:
        key = None
        if status in UNHANDLED:
            base = f'{scope}::manager({manager})'
            by_key[(path, base)] += 1
            n = by_key[(path, base)]
            key = base if n == 1 else f'{base}#{n}'
        numbered.append((path, line, scope, key, manager, status, at, text))
    return numbered


def check_calls(results, src, allowed_dir, listing):
    faults = []
    allowed, list_errors = parsed.read_allowed(allowed_dir)
    faults += list_errors
    used = set()
    table = collections.defaultdict(lambda: collections.defaultdict(list))
    for path, line, scope, key, manager, status, at, text in calls(results, src):
        where = f'{path}:{line}'
        if key is None:
            if listing:
                print(f'{where}: {scope}::manager({manager}): {HANDLED[status]} ({text})')
            table[manager][HANDLED[status]].append(f'{where} {scope}')
            continue
        reason = allowed.get((path, key))
        if reason:
            used.add((path, key))
            if listing:
                print(f'{where}: {key}: allowed: {reason[1]}')
            table[manager]['allowed'].append(f'{where} {key}: {reason[1]}')
            continue
        how = UNHANDLED[status] + (f' at line {at}' if at != line else '')
        if listing:
            print(f'{where}: {key}: NOT ALLOWED, {how} ({text})')
        table[manager]['NOT ALLOWED'].append(where)
        faults.append(f'src/{where}: {key}: {how} ({text}); once the teardown has destroyed {manager} its '
                      f'getInstance answers null: test the answer, or add "{path} {key}: <why this call cannot '
                      f'run once {manager} is gone>" to the allow-list of its layer in {allowed_dir}')
    faults += parsed.unused_entries(allowed, used, 'untested call of a manager')
    if listing:
        print()
        for manager in sorted(table):
            counts = ', '.join(f'{len(v)} {how}' for how, v in sorted(table[manager].items()))
            print(f'{manager}: {counts}')
    return faults


def main():
    return parsed.check_main(__doc__.split('\n')[0], check_calls)


if __name__ == '__main__':
    sys.exit(main())
