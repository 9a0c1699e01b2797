#!/usr/bin/env python3
"""Every pointer the engine keeps to something a script can destroy.

A script can destroy an entity of any class, an effector, a track, a cursor
or a part of a control, or something that dies with one of them. A plain
pointer to such an object that outlives a frame, a handler call or its
object reads freed memory sooner or later; the engine keeps such references
as WatchedPtr (or as a link the object's own teardown clears). This check
lists every place that could keep one and fails on any that is not in the
allow-list, where each entry says why that place is safe:

- a member, static or global whose type holds a raw pointer to such a class
  (`Entity* m_x`, `std::vector<Effector*> m_list`, `std::pair<Entity*, int>`,
  `Entity* m_parts[3]`), in a class, a struct (local ones too) or a namespace;
- a local container or reference to a container of such pointers inside a
  function (`std::vector<Entity*> kids = ...`, `const std::vector<Entity*>&`),
  the usual way a loop keeps its list across a call that may run a handler.

Such classes are the ones that derive from the roots below, and every class
any of them derives from (a pointer to `InputCursor` or `IAudioTrack` may
point at an entity).

Usage: check_kept_pointers.py --src SRC_DIR --allowed DIR [--list]
DIR holds the allow-list, one file per layer (`scene.txt`, `ui.txt` ...),
each line "<file> <scope>::<name>: <reason>" with <file> relative to SRC_DIR.
--list prints every place found with its allow-list reason (or "NOT ALLOWED").
Prints one line per fault and exits 1 when any: a place not in the list, or
an entry that names no place any more.
"""
import argparse
import os
import re
import sys

# Classes a script can destroy, or that die with one.
ROOTS = ['InputResponder', 'Effector', 'Bone', 'Skeleton', 'Surface3D', 'AnimationTrack', 'ScreenFocusInfo']

NOT_CODE = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^(\s]*)\(.*?\)\1"|"(?:[^"\\\n]|\\.)*"|\'(?:[^\'\\\n]|\\.)*\'',
                      re.S)
CLASS_HEAD = re.compile(r'\b(?:class|struct)\s+(?:alignas\s*\([^)]*\)\s*)?(\w+)\s*(?:final\s*)?(?::(?!:)([^{;]*))?$',
                        re.S)
NAMESPACE_HEAD = re.compile(r'\bnamespace\b[\w\s:]*$')
ENUM_HEAD = re.compile(r'\benum\b')
FUNCTION_NAME = re.compile(r'((?:\w+\s*::\s*)*~?\w+)\s*\($')
ACCESS = re.compile(r'^\s*(?:public|protected|private)\s*:')
SKIP_STATEMENT = re.compile(r'^\s*(?:return|using|typedef|friend|template|delete|throw|case|goto|'
                            r'static_assert|co_return)\b|^\s*#')
# A brace that follows a declared name or `=` opens an initialiser, not a
# scope (a declaration's type ends in a word, `>`, `*` or `&` before the name).
BRACE_INIT = re.compile(r'(?:^|[;{}]\s*)(?!(?:return|else|do|try|namespace|enum|class|struct|union|extern)\b)'
                        r'[\w:]+(?:\s*<.*>)?[\s*&]+\w+\s*$|=\s*$')
CONTAINER_LOCAL = re.compile(r'^\s*(?:static\s+)?(?:const\s+)?(?:std::\w+|\w+)\s*<')


def strip_code(text):
    return NOT_CODE.sub(lambda m: '\n' * m.group(0).count('\n') if m.group(0)[0] != '"' else '""', text)


def sources(src):
    for base, _, names in os.walk(src):
        for name in sorted(names):
            if name.endswith(('.h', '.cpp')):
                yield os.path.join(base, name)


def split_top(text, sep=','):
    """Splits at `sep` outside <>, () and []."""
    parts, depth, cur = [], 0, ''
    for ch in text:
        if ch in '<([':
            depth += 1
        elif ch in '>)]':
            depth -= 1
        if ch == sep and depth == 0:
            parts.append(cur)
            cur = ''
        else:
            cur += ch
    parts.append(cur)
    return parts


def base_names(clause):
    names = []
    for part in split_top(clause or ''):
        part = re.sub(r'<.*', '', part, flags=re.S)
        words = re.findall(r'\w+', part)
        words = [w for w in words if w not in ('public', 'protected', 'private', 'virtual')]
        if words:
            names.append(words[-1])
    return names


def without_parens(text):
    """Drops every parenthesised group (function types inside templates)."""
    prev = None
    while prev != text:
        prev = text
        text = re.sub(r'\([^()]*\)', '', text)
    return text


def top_level_paren(text):
    depth = 0
    for ch in text:
        if ch == '<':
            depth += 1
        elif ch == '>':
            depth = max(0, depth - 1)
        elif ch == '(' and depth == 0:
            return True
    return False


def declared_name(text):
    text = re.sub(r'\[[^\]]*\]\s*$', '', text.strip())
    match = re.search(r'(\w+)\s*$', text)
    return match.group(1) if match else None


class Scanner:
    def __init__(self, watched, holders):
        self.watched = watched
        alternatives = [r'\b(?:' + '|'.join(sorted(watched)) + r')\s*(?:const\s*)?\*']
        if holders:
            alternatives.append(r'\b(?:' + '|'.join(sorted(holders)) + r')\b')
        self.pointer = re.compile('|'.join(alternatives))
        self.found = []  # (path, line, scope, name, statement)

    def scan(self, path, code):
        stack = [('namespace', '')]
        start = 0
        line_of = [0]
        for i, ch in enumerate(code):
            if ch == '\n':
                line_of.append(i + 1)
        paren = 0
        angle_text = ''
        i = 0
        n = len(code)
        seg_start = 0
        while i < n:
            ch = code[i]
            if ch == '(':
                paren += 1
            elif ch == ')':
                paren -= 1
            elif ch == '{' and paren == 0:
                head = code[seg_start:i]
                if BRACE_INIT.search(' '.join(ACCESS.sub('', head).split())):
                    # `std::vector<Entity*> list{a, b};` or `x = {...}`: an
                    # initialiser, part of the statement.
                    depth = 0
                    while i < n:
                        if code[i] == '{':
                            depth += 1
                        elif code[i] == '}':
                            depth -= 1
                            if depth == 0:
                                break
                        i += 1
                else:
                    stack.append(self.scope_of(head, stack))
                    seg_start = i + 1
            elif ch == '}' and paren == 0:
                if len(stack) > 1:
                    stack.pop()
                seg_start = i + 1
            elif ch == ';' and paren == 0:
                self.statement(path, code, seg_start, i, stack)
                seg_start = i + 1
            i += 1

    def scope_of(self, head, stack):
        head = ACCESS.sub('', head.strip())
        head_one = ' '.join(head.split())
        kind, name = stack[-1]
        if kind in ('function', 'block'):
            # A local class still declares members; anything else is a block
            # of the same function.
            match = CLASS_HEAD.search(head_one)
            if match and not ENUM_HEAD.search(head_one):
                return ('class', name + '::' + match.group(1))
            return ('block', name)
        if ENUM_HEAD.search(head_one):
            return ('enum', name)
        if NAMESPACE_HEAD.search(head_one):
            return ('namespace', name)
        match = CLASS_HEAD.search(head_one)
        if match and '(' not in head_one.split(match.group(0))[0][-1:]:
            return ('class', match.group(1))
        stripped = re.sub(r'\b(?:const|override|final|noexcept|mutable)\b', '', head_one).strip()
        stripped = re.sub(r'->\s*[\w:<>,\s*&]+$', '', stripped).strip()
        if stripped.endswith(')') or re.search(r'\)\s*:', head_one):
            # A function body (a constructor's initialiser list included).
            before = head_one
            if re.search(r'\)\s*:', head_one):
                before = head_one[:re.search(r'\)\s*:', head_one).start() + 1]
            depth = 0
            for j in range(len(before) - 1, -1, -1):
                if before[j] == ')':
                    depth += 1
                elif before[j] == '(':
                    depth -= 1
                    if depth == 0:
                        match = FUNCTION_NAME.search(before[:j + 1])
                        if match:
                            qualified = re.sub(r'\s+', '', match.group(1))
                            if kind == 'class' and '::' not in qualified:
                                qualified = name + '::' + qualified
                            return ('function', qualified)
                        break
            return ('function', name or '?')
        # An initialiser, an extern block or anything else.
        return ('block', name) if kind != 'class' else ('init', name)

    def statement(self, path, code, begin, end, stack):
        kind, scope = stack[-1]
        text = code[begin:end]
        text = ACCESS.sub('', text)
        flat = ' '.join(text.split())
        if not flat or SKIP_STATEMENT.match(flat):
            return
        if kind in ('enum', 'init'):
            return
        # The type part: before any initialiser.
        decl = split_top(flat, '=')[0]
        decl = re.sub(r'\{.*$', '', decl)
        if kind in ('function', 'block'):
            if not CONTAINER_LOCAL.match(decl) or top_level_paren(decl.split('>')[-1] if '>' in decl else decl):
                if not re.match(r'^\s*(?:static\s+)?(?:const\s+)?[\w:]+\s*<.*>\s*&?\s*\w+\s*\(', decl):
                    return
                decl = decl[:decl.rfind('(')]
            type_part = decl
            if '<' not in type_part:
                return
            inner = without_parens(type_part[type_part.find('<'):])
            if not self.pointer.search(inner):
                return
        else:
            if top_level_paren(decl):
                return  # a function declaration
            if re.search(r'\boperator\b', decl):
                return
            if not self.pointer.search(without_parens(decl)):
                return
        name = declared_name(decl)
        if not name or name in self.watched:
            return
        line = code.count('\n', 0, begin + len(text) - len(text.lstrip())) + 1
        self.found.append((path, line, scope, name, flat))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--src', required=True)
    parser.add_argument('--allowed', required=True)
    parser.add_argument('--list', action='store_true')
    args = parser.parse_args()

    files = []
    for path in sources(args.src):
        with open(path, encoding='utf-8', errors='replace') as f:
            files.append((os.path.relpath(path, args.src), strip_code(f.read())))

    bases = {}
    for _, code in files:
        flat = ' '.join(code.split())
        for match in re.finditer(r'\b(?:class|struct)\s+(\w+)\s*(?:final\s*)?:(?!:)([^{;]*)\{', flat):
            bases.setdefault(match.group(1), set()).update(base_names(match.group(2)))
    watched = set(ROOTS)
    changed = True
    while changed:
        changed = False
        for cls, bs in bases.items():
            if cls not in watched and bs & watched:
                watched.add(cls)
                changed = True
    # What a watched object also is: a pointer to one of its bases may
    # point at it. The liveness part every object has is no such view.
    for cls in list(watched):
        todo = [cls]
        while todo:
            for b in bases.get(todo.pop(), ()):
                if b not in watched and b not in ('Validated', 'RefCounted'):
                    watched.add(b)
                    todo.append(b)

    # Aliases of types that hold such pointers count as such types.
    holders = set()
    changed = True
    while changed:
        changed = False
        pointer = re.compile(r'\b(' + '|'.join(sorted(watched | holders)) + r')\b\s*(?:const\s*)?\*?')
        for _, code in files:
            for match in re.finditer(r'\b(?:using\s+(\w+)\s*=([^;]*)|typedef\s+([^;]*?)(\w+)\s*);', code):
                name = match.group(1) or match.group(4)
                target = match.group(2) or match.group(3)
                holds = re.search(r'\b(' + '|'.join(sorted(watched)) + r')\s*(?:const\s*)?\*', without_parens(target))
                holds = holds or re.search(r'\b(' + '|'.join(sorted(holders)) + r')\b', target) if holders else holds
                if holds and name not in holders:
                    holders.add(name)
                    changed = True
    scanner = Scanner(watched, holders)
    for path, code in files:
        scanner.scan(path, code)

    allowed = {}
    for list_name in sorted(os.listdir(args.allowed)):
        if not list_name.endswith('.txt'):
            continue
        list_path = os.path.join(args.allowed, list_name)
        with open(list_path, encoding='utf-8') as f:
            for number, raw in enumerate(f, 1):
                line = raw.strip()
                if not line or line.startswith('#'):
                    continue
                key, sep, reason = line.partition(': ')
                if not sep or not reason.strip() or len(key.split()) != 2:
                    print(f'{list_path}:{number}: expected "<file> <scope>::<name>: <reason>"', file=sys.stderr)
                    return 1
                allowed[tuple(key.split())] = (f'{list_path}:{number}', reason.strip())

    faults = []
    used = set()
    for path, line, scope, name, statement in scanner.found:
        key = (path, f'{scope}::{name}' if scope else name)
        if key in allowed:
            used.add(key)
            if args.list:
                print(f'{path}:{line}: {key[1]}: {allowed[key][1]}')
            continue
        if args.list:
            print(f'{path}:{line}: {key[1]}: NOT ALLOWED ({statement})')
        faults.append(f'src/{path}:{line}: {key[1]} keeps a raw pointer to an object a script can destroy '
                      f'({statement}); keep it as a WatchedPtr, or add "{path} {key[1]}: <why it is safe>" '
                      f'to the allow-list of its layer in {args.allowed}')
    for key, (where, _) in sorted(allowed.items(), key=lambda kv: kv[1][0]):
        if key not in used:
            faults.append(f'{where}: "{key[0]} {key[1]}" names no kept pointer; remove the entry')
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
