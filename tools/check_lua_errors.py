#!/usr/bin/env python3
"""Every call of the engine that can raise a Lua error, read from the
compiler's own parse, with the protected call that catches it.

Lua raises an error by a long jump to the nearest protected call. The jump
passes over every C++ frame between the call that raised and that protected
call without running a destructor; with no protected call at all, Lua's
panic ends the process. Much of Lua's API can raise: a call that runs a
metamethod or Lua code, that makes a Lua value (a step of the collector,
which runs finalizers), or that raises by itself; luabind's operations make
such calls under the hood. The parse (tools/check_kept_pointers.py) lists
every such call in src/ and game/ (its tables LUA_RAISING and
LUABIND_RAISING, read from Lua 5.2's and luabind 0.9.1's sources; a
lua_tolstring of a value tested to be a string makes nothing and is left
out, when nothing between the test and the call can change what its index
names: see lua_string_known there), and this check fails on each whose
error could cross an engine frame, unless the allow-list says why it
cannot.

A call is safe when a protected call catches its error, and no frame the
jump passes over up to there holds anything with a destructor at that
moment (a local, a temporary of the statement, an exception being handled,
the argument objects luabind makes for a function bound through it):

- inside the body handed to runProtected, callProtected or
  writeRawGlobalWith (a lambda, or a function whose address is handed),
  with the body's frame plain;
- inside a function Lua calls: a lua_CFunction (pushed, registered, in a
  luaL_Reg table: any function of that type whose address is taken), or a
  function or method bound with luabind (its address handed to luabind:
  def, .def, .property ...), with its frame plain; a raise there jumps
  over that frame (and luabind's) only;
- inside a function that only such places reach: every call of it is made
  inside a protected body, or in a function Lua calls, or in another such
  function, each with its frame plain at the call. The call graph is the
  recursion check's (tools/check_recursion.py: a virtual call reaches each
  override), with a call from a lambda kept to run later counted as made
  from nowhere known. A function whose address is taken otherwise, or that
  no call of src/ or game/ reaches, is reached from anywhere;
- inside the registration of the engine's Lua API: the function whose
  address is handed to ScriptManager::setGlobalsRegistration runs in one
  protected call at start-up, before any script, and registerProtected
  runs its body in one with the globals' metatable set aside; what only
  they reach (the classes' registerLua functions) is registration too. Its
  frames are not asked to be plain: what a failed registration leaves
  undone is reported, and its skipped destructors free only luabind's
  scope objects of that registration.

Every other call is a place, keyed `<function>::lua(<call>)` in the file of
the call (the call as written: `lua_pushliteral`, `luabind::object[]=`),
two of one file with the same key `#2`, `#3` ... in the order of the file.

Usage: check_lua_errors.py (--build BUILD_DIR | --load FILE) --allowed DIR
                           [--src SRC_DIR] [--also DIR] [--list] [--jobs N]
DIR holds the allow-list, one file per layer, each line
"<file> <key>: <why no error crosses an engine frame there>" with <file>
relative to SRC_DIR (game/'s as `../game/...`). --load reads the parse
`check_kept_pointers.py --save FILE --also game` wrote (the test run parses
once for every check). --list prints every call with how its error is
caught (or its allow-list reason, or NOT ALLOWED), then the count of each.
Prints one line per fault and exits 1 when any: a place not in the list, an
entry that names no place any more, a file that no compile command covers,
or a unit that does not parse.
"""
import collections
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_kept_pointers as parsed  # noqa: E402
import check_recursion  # noqa: E402

LUA_CALLED = {'cfunction', 'bound', 'body', 'luabind'}


def facts(results):
    """The calls that can raise, the calls of the engine's functions with
    where they are made, how Lua reaches functions, and what luabind
    converts for each."""
    raises = {}
    sites = []
    entries = collections.defaultdict(set)
    params = {}
    for r in results:
        lua = r.get('lua', {})
        for raise_ in lua.get('raises', []):
            raises.setdefault((raise_[0], raise_[1], raise_[2], raise_[4]), raise_)
        sites += lua.get('sites', [])
        for usr, kinds in lua.get('entries', {}).items():
            entries[usr].update(kinds)
        params.update(lua.get('params', {}))
    return sorted(raises.values(), key=lambda x: (x[0], x[1], x[2])), sites, entries, params


def reach(results, sites, entries, params):
    """(names, exposed, registration, unclean): the functions reached from
    anywhere (usr -> why), those only the registration reaches, and those
    reached only inside protected calls but across a frame that is not
    plain (usr -> why)."""
    functions, targets, _, _ = check_recursion.resolver(results)
    names = {usr: info[0] for usr, info in functions.items()}
    incoming = collections.defaultdict(list)
    outgoing = collections.defaultdict(list)
    for site in sites:
        callee, how, receiver, context, caller = site[:5]
        for target in targets(callee, how, receiver):
            incoming[target].append(site)
            if context == 'function':
                outgoing[caller].append((target, site))
    lua_called = {usr for usr, kinds in entries.items() if kinds & LUA_CALLED}
    seeds = {usr for usr, kinds in entries.items() if 'registration' in kinds}

    def where(site):
        return f'{os.path.basename(site[6])}:{site[7]}'

    exposed = {}
    for usr in functions:
        if 'address' in entries.get(usr, ()):
            exposed[usr] = 'its address is taken, and whatever holds it may call it anywhere'
        elif not incoming[usr] and usr not in lua_called and usr not in seeds:
            exposed[usr] = 'no call of it is seen, so it may run anywhere'
    for usr, group in incoming.items():
        for site in group:
            if usr not in exposed and site[3] == 'handler':
                exposed[usr] = f'a lambda kept to run later calls it ({where(site)})'
            elif usr not in exposed and site[3] == 'static':
                exposed[usr] = f'an initialiser outside any function calls it ({where(site)})'
    todo = list(exposed)
    while todo:
        caller = todo.pop()
        for target, site in outgoing.get(caller, ()):
            if target not in exposed:
                exposed[target] = f'{names.get(caller, "?")} calls it outside any protected call ({where(site)})'
                todo.append(target)

    # What only the registration reaches, and what is reached only from
    # protected calls with every frame plain: the largest sets that hold.
    registration = {usr for usr in functions if usr not in exposed and usr not in lua_called and
                    (usr in seeds or incoming[usr])}
    changed = True
    while changed:
        changed = False
        for usr in sorted(registration):
            if usr in seeds:
                continue
            if any(not (s[3] == 'registration' or s[3] == 'function' and s[4] in registration)
                   for s in incoming[usr]):
                registration.discard(usr)
                changed = True
    unclean = {}
    for usr in lua_called:
        if 'bound' in entries[usr] and params.get(usr):
            unclean[usr] = (f'luabind calls it with objects it made for its arguments alive in its own frame: '
                            f'{", ".join(params[usr])}')
    clean = {usr for usr in functions if usr not in exposed and usr not in registration and usr not in unclean}
    changed = True
    while changed:
        changed = False
        for usr in sorted(clean):
            for s in incoming[usr]:
                context, caller, alive = s[3], s[4], s[5]
                if context == 'registration' or context == 'function' and caller in registration:
                    continue
                if alive:
                    why = f'a caller keeps {", ".join(alive)} alive around its call ({where(s)})'
                elif context == 'protected' or context == 'function' and caller in clean:
                    continue
                else:
                    why = (f'{names.get(caller, "?")} calls it ({where(s)}), and a frame on the way to that call '
                           f'keeps something alive')
                clean.discard(usr)
                unclean[usr] = why
                changed = True
                break
    return names, exposed, registration, unclean, lua_called


def places(results, src):
    """Every call that can raise: (file, line, key, status, why, text);
    status is how its error is caught, or None for a place."""
    raises, sites, entries, params = facts(results)
    names, exposed, registration, unclean, lua_called = reach(results, sites, entries, params)
    found = []
    for path, line, _, scope, shown, context, usr, alive, string, text in raises:
        status, why = None, ''
        if string:
            status = 'a string: makes nothing'
        elif context == 'registration':
            status = 'registration'
        elif context == 'protected':
            if alive:
                why = f'the protected body keeps {", ".join(alive)} alive across it'
            else:
                status = 'protected'
        elif context == 'handler':
            why = 'it runs in a lambda kept to run later, outside any protected call seen'
        elif context == 'static':
            why = 'it runs in an initialiser outside any function'
        elif usr in exposed:
            why = f'no protected call is sure to be around it: {exposed[usr]}'
        elif usr in registration:
            status = 'registration'
        elif alive:
            why = f'its error would jump over {", ".join(alive)}'
        elif usr in unclean:
            why = unclean[usr]
        elif usr in lua_called:
            status = 'Lua calls it, its frame plain'
        else:
            status = 'reached only inside protected calls, its frames plain'
        found.append((os.path.relpath(path, src), line, f'{scope}::lua({shown})', status, why, text))
    numbered = []
    count = collections.Counter()
    for path, line, key, status, why, text in found:
        count[(path, key)] += 1
        n = count[(path, key)]
        numbered.append((path, line, key if n == 1 else f'{key}#{n}', status, why, text))
    return numbered


def check_calls(results, src, allowed_dir, listing):
    faults = []
    allowed, list_errors = parsed.read_allowed(allowed_dir)
    faults += list_errors
    used = set()
    tally = collections.Counter()
    for path, line, key, status, why, text in places(results, src):
        shown = os.path.normpath(os.path.join('src', path))
        if status is not None:
            tally[status] += 1
            if listing:
                print(f'{path}:{line}: {key}: {status}')
            continue
        reason = allowed.get((path, key))
        if reason:
            used.add((path, key))
            tally['listed'] += 1
            if listing:
                print(f'{path}:{line}: {key}: listed: {reason[1]}')
            continue
        tally['NOT ALLOWED'] += 1
        if listing:
            print(f'{path}:{line}: {key}: NOT ALLOWED, {why} ({text})')
        faults.append(f'{shown}:{line}: {key}: {why} ({text}); make the call inside the body of a protected '
                      f'call (script/ScriptProtected.h) with nothing that has a destructor alive on the way, or '
                      f'add "{path} {key}: <why no Lua error crosses an engine frame there>" to the allow-list '
                      f'of its layer in {allowed_dir}')
    faults += parsed.unused_entries(allowed, used, 'call that can raise a Lua error')
    if listing:
        print()
        for status, n in sorted(tally.items(), key=lambda kv: -kv[1]):
            print(f'{n} {status}')
    return faults


def main():
    return parsed.check_main(__doc__.split('\n')[0], check_calls, also=True)


if __name__ == '__main__':
    sys.exit(main())
