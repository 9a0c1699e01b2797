#!/usr/bin/env python3
"""Every recursion of src/, read from the compiler's own parse, with how its
depth is bounded.

A walk that calls itself once per level of a link a script sets (a parent,
an order parent, a mask, a composition element, a registered window, a tree
view item, an element of a file it reads ...) runs out of the machine stack
when the script makes the chain deep enough; the engine walks such links
with a stack of its own, or refuses a link past a documented depth. This
check builds the call graph of src/ from the parse the kept-pointer check
makes (tools/check_kept_pointers.py: the same units, flags and files), lists
every cycle of it and fails on any that is not in the allow-list, where each
entry says what bounds the depth.

The graph's nodes are the functions defined in src/ (a template is one
node for all its specializations), and each class's destructor, written or
not, when the class owns objects of src/'s classes. Its edges:

- a call of a function or method of src/, a constructor among them, and in
  a template a call its arguments choose (a call of each function of that
  name); a virtual method called otherwise than by its qualified name (or
  on the object under construction or destruction) is a call of every
  method that overrides it in the class of the object it is called on and
  below, from the parse's class hierarchy;
- a lambda called at once (by the function, or by a template it is handed
  to, such as an algorithm) or kept in one of the function's own variables
  makes its calls for the function, and a call of that variable inside it
  is the function calling itself; a lambda kept elsewhere (made into a
  std::function, connected to a notification, stored) runs as a handler,
  and handlers are not edges: nor are calls through std::function,
  notifications and signals, Lua, or a function pointer;
- `delete p`, a local or member that owns objects (by value, in a
  std::unique_ptr or std::shared_ptr, in a container of those), and reset,
  clear, erase ... of an owning pointer or container destroy: an edge to
  the destructor of the class, of every class derived from it and of its
  bases (a derived class's destructor runs its bases' after it);
- std::make_unique and std::make_shared of a class of src/: an edge to its
  constructors.

Each strongly connected component with more than one function, or one
function that calls itself, is a place, keyed
`recursion(<function>,<function>,...)` (its functions' names, sorted) in the
file of the first of them; two of one file with the same key get `#2` ...

Usage: check_recursion.py (--build BUILD_DIR | --load FILE) --allowed DIR
                          [--src SRC_DIR] [--list] [--jobs N] [--timing]
DIR holds the allow-list, one file per layer, each line
"<file> <key>: <how the depth is bounded>" with <file> relative to SRC_DIR.
--load reads the parse `check_kept_pointers.py --save FILE` wrote (the test
run parses once for both checks). --list prints every cycle with its
functions and its allow-list reason (or "NOT ALLOWED"). Prints one line per
fault and exits 1 when any: a cycle not in the list, an entry that names no
cycle any more, a file of SRC_DIR that no compile command covers, or a unit
that does not parse.
"""
import collections
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_kept_pointers as parsed  # noqa: E402


def graph(results):
    """(functions, edges): usr -> (name, file, line), usr -> set of usrs."""
    functions, targets, classes, dtor_of = resolver(results)
    edges = collections.defaultdict(set)
    for cls, node in dtor_of.items():
        for owned in classes[cls]['owns']:
            edges[node] |= targets(owned, 'dtor', '')
    for caller, callee, how, receiver in {tuple(c) for r in results for c in r.get('calls', [])}:
        if caller in functions:
            edges[caller] |= targets(callee, how, receiver)
    return functions, edges


def resolver(results):
    """(functions, targets, classes, destructors): usr -> (name, file,
    line) of every function of the parse and of each class's destructor
    node; targets(callee, how, receiver) the functions a call of the graph
    reaches ('call', 'virtual' with the receiver's class, 'dtor', 'ctor');
    class usr -> its information; class usr -> its destructor node."""
    functions = {}
    overrides = {}
    classes = {}
    for r in results:
        functions.update({usr: tuple(v) for usr, v in r.get('functions', {}).items()})
        overrides.update(r.get('overrides', {}))
        for usr, info in r.get('class_info', {}).items():
            if usr in classes:
                classes[usr]['owns'] = sorted(set(classes[usr]['owns']) | set(info['owns']))
                classes[usr]['ctors'] = sorted(set(classes[usr]['ctors']) | set(info['ctors']))
                classes[usr]['dtor'] = classes[usr]['dtor'] or info['dtor']
            else:
                classes[usr] = dict(info)

    def closure(start, step):
        seen = set()
        todo = [start]
        while todo:
            for n in step.get(todo.pop(), ()):
                if n not in seen:
                    seen.add(n)
                    todo.append(n)
        return seen

    derived = collections.defaultdict(set)
    for cls, info in classes.items():
        for base in info['bases']:
            derived[base].add(cls)
    bases = {cls: info['bases'] for cls, info in classes.items()}
    overridden_by = collections.defaultdict(set)
    method_class = {}
    for method, (cls, above) in overrides.items():
        method_class[method] = cls
        for base in above:
            overridden_by[base].add(method)

    # A destructor node for each class that has one written, or owns objects.
    dtor_of = {}
    for cls, info in classes.items():
        if info['dtor'] in functions:
            dtor_of[cls] = info['dtor']
        elif info['owns']:
            node = cls + '@~'
            short = info['name'].split('::')[-1]
            functions[node] = (f'{info["name"]}::~{short}', info['file'], info['line'])
            dtor_of[cls] = node
    memo = {}

    def destructors(cls):
        if cls not in memo:
            family = {cls} | closure(cls, derived) | closure(cls, bases)
            memo[cls] = {dtor_of[c] for c in family if c in dtor_of}
        return memo[cls]

    def targets(callee, how, receiver):
        if how == 'call':
            found = {callee}
        elif how == 'virtual':
            # The method as the receiver's class has it, and every override
            # in a class derived from the receiver's.
            below = {receiver} | closure(receiver, derived) if receiver else None
            found = {callee} | {m for m in closure(callee, overridden_by)
                                if below is None or method_class.get(m) in below}
        elif how == 'dtor':
            found = destructors(callee)
        else:  # 'ctor'
            found = set(classes.get(callee, {}).get('ctors', ()))
        return {t for t in found if t in functions}

    return functions, targets, classes, dtor_of


def components(nodes, edges):
    """Tarjan's strongly connected components, without recursion."""
    index = {}
    low = {}
    on_stack = set()
    stack = []
    result = []
    counter = 0
    for root in sorted(nodes):
        if root in index:
            continue
        work = [(root, iter(sorted(edges.get(root, ()))))]
        index[root] = low[root] = counter
        counter += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges.get(child, ())))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    n = stack.pop()
                    on_stack.discard(n)
                    component.append(n)
                    if n == node:
                        break
                result.append(component)
    return result


def cycles(results, src):
    """Every recursion: (file, line, key, [(name, file, line) ...], {name: [names it calls in the cycle]})."""
    functions, edges = graph(results)
    found = []
    for component in components(functions, edges):
        members = set(component)
        if len(members) == 1 and component[0] not in edges.get(component[0], ()):
            continue
        named = sorted({(functions[u][0], os.path.relpath(functions[u][1], src), functions[u][2]) for u in members})
        calls = collections.defaultdict(set)
        for u in members:
            for v in edges.get(u, ()):
                if v in members:
                    calls[functions[u][0]].add(functions[v][0])
        names = sorted({n for n, _, _ in named})
        first = named[0]
        found.append((first[1], first[2], f'recursion({",".join(names)})', named,
                      {k: sorted(v) for k, v in calls.items()}))
    found.sort()
    by_key = collections.defaultdict(list)
    for place in found:
        by_key[(place[0], place[2])].append(place)
    numbered = []
    for (path, key), group in by_key.items():
        for n, place in enumerate(group, 1):
            numbered.append((path, place[1], key if n == 1 else f'{key}#{n}', place[3], place[4]))
    return sorted(numbered)


def check_cycles(results, src, allowed_dir, listing):
    faults = []
    allowed, list_errors = parsed.read_allowed(allowed_dir)
    faults += list_errors
    used = set()
    for path, line, key, members, calls in cycles(results, src):
        reason = allowed.get((path, key))
        if listing:
            print(f'{path}:{line}: {key}: {reason[1] if reason else "NOT ALLOWED"}')
            for name, where, at in members:
                print(f'    {name} ({where}:{at}) calls {", ".join(calls.get(name, []))}')
        if reason:
            used.add((path, key))
            continue
        chain = '; '.join(f'{name} ({where}:{at})' for name, where, at in members)
        faults.append(f'src/{path}:{line}: {key} recurses ({chain}); walk with a stack of its own, or add '
                      f'"{path} {key}: <what bounds its depth>" to the allow-list of its layer in {allowed_dir}')
    faults += parsed.unused_entries(allowed, used, 'recursion')
    return faults


def main():
    return parsed.check_main(__doc__.split('\n')[0], check_cycles)


if __name__ == '__main__':
    sys.exit(main())
