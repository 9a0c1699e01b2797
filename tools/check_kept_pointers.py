#!/usr/bin/env python3
"""Every pointer the engine keeps to something a script can destroy, read
from the compiler's own parse of each file.

A script can destroy an entity of any class, an effector, a track, a cursor
or a part of a control, or something that dies with one of them. A plain
pointer or reference to such an object that outlives a frame, a handler call
or its object reads freed memory sooner or later; the engine keeps such
references as WatchedPtr (or as a link the object's own teardown clears),
and walks a live list of them only where no handler can change it under the
walk. This check parses every translation unit of src/ with libclang (the
flags of the build's compile_commands.json; each header through its
header-alone unit or a source file that includes it), lists every place that
could keep such a pointer or walk such a list, and fails on any that is not
in the allow-list, where each entry says why that place is safe.

What counts as such a class: the roots below, every class derived from them,
and every class any of those derives from (a pointer to `InputCursor` or
`IAudioTrack` may point at an entity), except the liveness bases
`Validated` and `RefCounted`; all from the parse's class hierarchy.

A type holds such a pointer when it is a pointer or reference to one,
however it is spelled (an alias, `auto`, `decltype`), or an array, a
container, a pair or tuple, a `std::reference_wrapper`, or a user template
whose members hold the template's argument as `T*` or `T&`, of such types
(`WatchedPtr<T>` does not hold one: it answers null once its object dies).
The places:

- a member, static member, global or function-local static whose type holds
  one: `Entity* m_x`, `Entity& m_x`, `std::vector<Effector*> m_list`,
  `Holder<Entity> m_h`, `static Entity* s_last`; each declarator on its own;
  key `<class>::<name>`, `<name>` or `<function>::<name>`;
- a local variable of a container-like type that holds one (a container, a
  reference to one, an `auto` copy of a child list, a pair, an array; not a
  single pointer, a reference to one object, an iterator, a parameter):
  key `<function>::<name>`;
- a lambda that captures such a pointer (or `this` of such a class) and is
  kept rather than called at once: made into a `std::function` or another
  function object, connected to a notification or signal, stored in a
  member, returned: key `<function>::lambda(<where it goes>)`, or
  `<function>::<variable>(<where it goes>)` for a lambda first kept in a
  local variable;
- a loop that walks a live container of such pointers: a range-for over it,
  an iterator or index loop whose condition reads it, a loop whose body
  indexes it, a walk through its `data()`. A container is live unless it is
  a local held by value or a temporary (a copy returned by value): a member,
  a static, a reference (`e->getChilds()`), a parameter by reference. Key
  `<function>::loop(<container expression>)`;
- a call of a standard algorithm (any function of <algorithm> or <numeric>,
  their std::ranges forms, std::erase_if) whose range is a live container
  of such pointers: given by its begin(), end(), data() ..., by an iterator
  taken from one, or (the ranges forms) as the container itself. The
  functor it is handed runs on each element as the walk goes, as a loop's
  body does. Key `<function>::algorithm(std::<name>,<container expression>)`.

Two places of one file with the same key get `#2`, `#3` ... in the order of
the file, so every entry names exactly one place.

Speed: the units are parsed in parallel processes; each header is walked
once; the library headers come from a precompiled header. The same walk
gathers the call graph the recursion check reads (tools/check_recursion.py)
and the calls of managers' getInstance the manager check reads
(tools/check_managers.py), so every unit is parsed; --save writes the parse
to a file and --load reads it, and the test run parses once for every check.

Usage: check_kept_pointers.py (--build BUILD_DIR | --load FILE) --allowed DIR
                              [--src SRC_DIR] [--list] [--jobs N] [--timing]
       check_kept_pointers.py --build BUILD_DIR --save FILE [--src SRC_DIR]
                              [--jobs N] [--timing]
BUILD_DIR holds compile_commands.json (CMAKE_EXPORT_COMPILE_COMMANDS); SRC_DIR
defaults to the src/ beside this tools/ folder. DIR holds the allow-list,
one file per layer (`scene.txt`, `ui.txt` ...), each line
"<file> <key>: <reason>" with <file> relative to SRC_DIR. --list prints
every place found with its allow-list reason (or "NOT ALLOWED"). Prints one
line per fault and exits 1 when any: a place not in the list, an entry that
names no place any more, a file of SRC_DIR that no compile command covers,
or a unit that does not parse.
"""
import argparse
import collections
import ctypes
import hashlib
import json
import multiprocessing
import os
import re
import shlex
import sys
import tempfile
import time

# Classes a script can destroy, or that die with one.
ROOTS = ['InputResponder', 'Effector', 'Bone', 'Skeleton', 'Surface3D', 'AnimationTrack', 'ScreenFocusInfo']
# What every object has for its liveness: a pointer to one is no view of a
# destroyable object.
LIVENESS_BASES = {'Validated', 'RefCounted'}
# Templates that keep a pointer watched, not raw: it answers null (or the
# handle refuses) once its object has died.
WATCHED_TEMPLATES = {'WatchedPtr', 'LuaCheckedPtr'}
# Standard templates that keep a reference to their argument.
REFERENCE_TEMPLATES = {'std::reference_wrapper'}
# Calls that keep what they are given even when it is passed as is.
KEEPING_CALLS = {'connect', 'push_back', 'emplace_back', 'push_front', 'emplace_front', 'push', 'emplace',
                 'insert', 'assign', 'emplace_hint', 'try_emplace', 'insert_or_assign'}
# Member calls that read a container (in a loop's head, or for an iterator
# or data() walk), and those that read one element (in a loop's body).
HEAD_CALLS = {'begin', 'end', 'cbegin', 'cend', 'rbegin', 'rend', 'crbegin', 'crend', 'size', 'empty', 'data',
              'front', 'back', 'find', 'lower_bound', 'upper_bound', 'equal_range'}
BODY_CALLS = {'operator[]', 'at', 'front', 'back', 'data'}
FREE_CALLS = {'begin', 'end', 'cbegin', 'cend', 'rbegin', 'rend', 'size', 'ssize', 'empty', 'data'}
# What a call graph follows into, and what it does not: the library's own
# code (a call into it is no edge; the algorithms and owning pointers are
# read at the call).
CALLABLE_KINDS = None
NAME_REFS = None
LIBRARY_USRS = ('c:@N@std@', 'c:@N@__gnu_cxx@', 'c:@N@boost@', 'c:@N@luabind@')
# Library calls that make an object of the class they are given, and member
# calls of an owning pointer or container that destroy what it holds.
MAKING_CALLS = {'make_unique', 'make_shared', 'allocate_shared'}
DESTROYING_CALLS = {'reset', 'clear', 'erase', 'pop_back', 'pop_front', 'operator=', 'resize', 'assign'}
# Library templates that hold a class without owning an object of it.
NOT_OWNING_TEMPLATES = {'std::weak_ptr', 'std::reference_wrapper', 'std::function', 'std::hash', 'std::less',
                        'std::equal_to', 'std::allocator', 'std::default_delete', 'std::type_info'}
# Calls that hand a container's elements to an algorithm as its range.
RANGE_CALLS = {'begin', 'end', 'cbegin', 'cend', 'rbegin', 'rend', 'crbegin', 'crend', 'data'}
# The functions of <algorithm> and <numeric> (and their std::ranges forms,
# and the free erase_if): each walks the range it is given, calling what it
# is handed on the elements.
ALGORITHMS = {
    'adjacent_find', 'all_of', 'any_of', 'binary_search', 'contains', 'contains_subrange', 'copy', 'copy_backward',
    'copy_if', 'copy_n', 'count', 'count_if', 'ends_with', 'equal', 'equal_range', 'erase', 'erase_if', 'fill',
    'fill_n', 'find', 'find_end', 'find_first_of', 'find_if', 'find_if_not', 'find_last', 'find_last_if',
    'find_last_if_not', 'fold_left', 'fold_left_first', 'fold_right', 'fold_right_last', 'for_each', 'for_each_n',
    'generate', 'generate_n', 'includes', 'inplace_merge', 'is_heap', 'is_heap_until', 'is_partitioned',
    'is_permutation', 'is_sorted', 'is_sorted_until', 'lexicographical_compare', 'lower_bound', 'make_heap',
    'max_element', 'merge', 'min_element', 'minmax_element', 'mismatch', 'move', 'move_backward',
    'next_permutation', 'none_of', 'nth_element', 'partial_sort', 'partial_sort_copy', 'partition',
    'partition_copy', 'partition_point', 'pop_heap', 'prev_permutation', 'push_heap', 'remove', 'remove_copy',
    'remove_copy_if', 'remove_if', 'replace', 'replace_copy', 'replace_copy_if', 'replace_if', 'reverse',
    'reverse_copy', 'rotate', 'rotate_copy', 'sample', 'search', 'search_n', 'set_difference', 'set_intersection',
    'set_symmetric_difference', 'set_union', 'shift_left', 'shift_right', 'shuffle', 'random_shuffle', 'sort',
    'sort_heap', 'stable_partition', 'stable_sort', 'starts_with', 'swap_ranges', 'transform', 'unique',
    'unique_copy', 'upper_bound',
    'accumulate', 'adjacent_difference', 'exclusive_scan', 'inclusive_scan', 'inner_product', 'iota',
    'partial_sum', 'reduce', 'transform_exclusive_scan', 'transform_inclusive_scan', 'transform_reduce',
}

# What in Lua 5.2's API can raise a Lua error, read from its lapi.c and
# lauxlib.c (tools/check_lua_errors.py checks where the calls are made): a
# call that runs a metamethod or Lua code, that takes a step of the collector
# (luaC_checkGC: any call that makes a string, table, closure, userdata or
# thread), or that raises by itself. Calls that can fail only for want of
# memory (lua_rawseti, luaL_ref ...) are not listed, nor those whose own
# protected call catches everything (lua_pcall, lua_load, luaL_loadbuffer).
# Macros are seen as what they expand to, and shown as written
# (lua_pushliteral, lua_newtable, lua_register, lua_tostring, luaL_optint ...).
LUA_RAISING = {
    # metamethods, Lua code, errors
    'lua_gettable', 'lua_settable', 'lua_getfield', 'lua_setfield', 'lua_getglobal', 'lua_setglobal',
    'lua_compare', 'lua_arith', 'lua_concat', 'lua_len', 'lua_callk', 'lua_error', 'lua_yieldk',
    'lua_next',     # "invalid key to 'next'"
    'lua_rawset',   # "table index is nil" / "is NaN"
    # a collector step
    'lua_pushlstring', 'lua_pushstring', 'lua_pushvfstring', 'lua_pushfstring', 'lua_pushcclosure',
    'lua_createtable', 'lua_newuserdata', 'lua_newthread', 'lua_tolstring', 'lua_gc',
    # the auxiliary library
    'luaL_error', 'luaL_argerror', 'luaL_checkversion_', 'luaL_getmetafield', 'luaL_callmeta', 'luaL_tolstring',
    'luaL_checklstring', 'luaL_optlstring', 'luaL_checknumber', 'luaL_optnumber', 'luaL_checkinteger',
    'luaL_optinteger', 'luaL_checkunsigned', 'luaL_optunsigned', 'luaL_checkstack', 'luaL_checktype',
    'luaL_checkany', 'luaL_newmetatable', 'luaL_setmetatable', 'luaL_testudata', 'luaL_checkudata', 'luaL_where',
    'luaL_checkoption', 'luaL_loadfilex', 'luaL_len', 'luaL_gsub', 'luaL_setfuncs', 'luaL_getsubtable',
    'luaL_traceback', 'luaL_requiref', 'luaL_openlibs', 'luaL_fileresult', 'luaL_execresult', 'luaL_buffinitsize',
    'luaL_prepbuffsize', 'luaL_addlstring', 'luaL_addstring', 'luaL_addvalue', 'luaL_pushresult',
    'luaL_pushresultsize', 'luaL_pushmodule', 'luaL_openlib',
}
# lua_pushcclosure with no upvalue makes no value; lua_gc steps the
# collector only when asked to collect or change its mode.
LUA_GC_QUIET = {0, 1, 3, 4, 6, 7, 8, 9}  # STOP, RESTART, COUNT, COUNTB, SETPAUSE, SETSTEPMUL, SETMAJORINC, ISRUNNING
# luabind 0.9.1's operations that reach one of those (its headers and
# sources): the name each is shown by. A luabind::object made from a value
# (`object(L, value)`) pushes the value first; from_stack, a copy, globals()
# and object_cast only take or read references.
LUABIND_RAISING = {
    'luabind::open': 'luabind::open',
    'luabind::module_::operator[]': 'luabind::module',
    'luabind::set_package_preload': 'luabind::set_package_preload',
    'luabind::newtable': 'luabind::newtable',
    'luabind::gettable': 'luabind::gettable', 'luabind::settable': 'luabind::settable',
    'luabind::rawget': 'luabind::rawget', 'luabind::rawset': 'luabind::rawset',
    'luabind::property': 'luabind::property',
    'luabind::call_function': 'luabind::call_function', 'luabind::call_member': 'luabind::call_member',
    'luabind::resume_function': 'luabind::resume_function', 'luabind::resume': 'luabind::resume',
    'luabind::detail::convert_to_lua': 'luabind::detail::convert_to_lua',
    'luabind::detail::push': 'luabind::detail::push',
    'luabind::detail::make_instance': 'luabind::detail::make_instance',
    'luabind::detail::class_registry::get_registry': 'luabind::detail::class_registry::get_registry',
    'luabind::detail::format_signature': 'luabind::detail::format_signature',
    'luabind::detail::function_object::format_signature': 'luabind::detail::function_object::format_signature',
    'luabind::adl::object::object': 'luabind::object',
    'luabind::adl::object::operator[]': 'luabind::object[]',
    'luabind::adl::argument::operator[]': 'luabind::object[]',
    'luabind::adl::index_proxy::operator[]': 'luabind::object[]',
    'luabind::adl::iterator_proxy::operator[]': 'luabind::object[]',
    'luabind::adl::index_proxy::operator=': 'luabind::object[]=',
    'luabind::adl::iterator_proxy::operator=': 'luabind::object[]=',
    'luabind::adl::index_proxy::operator object': 'luabind::object[]',
    'luabind::adl::iterator_proxy::operator object': 'luabind::object[]',
    'luabind::adl::index_proxy::push': 'luabind::object[]',
    'luabind::adl::object_interface::operator()': 'luabind::object()',
    'luabind::adl::call_proxy::operator object': 'luabind::object()',
    'luabind::adl::call_proxy::operator[]': 'luabind::object()',
    'luabind::detail::basic_iterator::basic_iterator': 'luabind::iterator',
    'luabind::adl::operator==': 'luabind::operator==', 'luabind::adl::operator!=': 'luabind::operator!=',
    'luabind::adl::operator<': 'luabind::operator<', 'luabind::adl::operator<=': 'luabind::operator<=',
    'luabind::adl::operator>': 'luabind::operator>', 'luabind::adl::operator>=': 'luabind::operator>=',
}
# The engine's own protected calls: a lambda handed to one of these runs in
# one protected call (registerProtected's too, with the globals' metatable
# set aside for the engine's registration), as does a function whose
# address is handed to one.
PROTECTED_CALLS = {'QeltEngine::runProtected': 'protected', 'QeltEngine::callProtected': 'protected',
                   'QeltEngine::writeRawGlobalWith': 'protected', 'QeltEngine::registerProtected': 'registration'}
# Functions whose address is handed to one of these run inside one protected
# call made for the registration of the engine's Lua API.
REGISTRATION_INSTALLERS = {'QeltEngine::ScriptManager::setGlobalsRegistration'}


def load_clang():
    """The Debian binding (python3-clang-14) also when another interpreter runs this."""
    try:
        import clang.cindex as cindex
    except ImportError:
        sys.path.append('/usr/lib/python3/dist-packages')
        import clang.cindex as cindex
    try:
        cindex.conf.lib
    except Exception:
        for candidate in ('/usr/lib/llvm-14/lib/libclang-14.so.1', '/usr/lib/x86_64-linux-gnu/libclang-14.so.1',
                          '/usr/lib/llvm-14/lib/libclang.so.1'):
            if os.path.exists(candidate):
                cindex.Config.library_file = candidate
                break
        cindex.conf.lib
    return cindex


ci = None
CK = None
TK = None
# The real path of each file name a parse gives, for every unit a process walks.
REAL_PATHS = {}


# ---- compile commands --------------------------------------------------------

KEEP_WITH_VALUE = {'-I', '-isystem', '-iquote', '-idirafter', '-include', '-imacros', '-D', '-U'}
PATH_FLAGS = {'-I', '-isystem', '-iquote', '-idirafter', '-include', '-imacros'}


def parse_flags(entry):
    """The flags that change what the parse sees: macros, include paths and
    the language standard. Optimisation, warnings, sanitizers and outputs are
    left out (a sanitizer flag changes nothing a declaration says)."""
    args = list(entry['arguments']) if 'arguments' in entry else shlex.split(entry['command'])
    while args and os.path.basename(args[0]) in ('ccache', 'sccache', 'distcc'):
        args.pop(0)
    args = args[1:]
    directory = entry.get('directory', '.')
    flags = []
    i = 0
    while i < len(args):
        a = args[i]
        if a in KEEP_WITH_VALUE and i + 1 < len(args):
            value = args[i + 1]
            if a in PATH_FLAGS:
                value = os.path.join(directory, value)
            flags += [a, value]
            i += 2
            continue
        for flag in PATH_FLAGS:
            if a.startswith(flag) and len(a) > len(flag) and flag != '-include':
                a = flag + os.path.join(directory, a[len(flag):])
                break
        if a.startswith(('-D', '-U', '-I', '-isystem', '-iquote', '-idirafter', '-std=')) or a == '-pthread':
            flags.append(a)
        i += 1
    return flags + ['-Wno-everything']


INCLUDE_LINE = re.compile(r'^\s*#\s*include\s*"([^"]+)"\s*$')


def under(path, roots):
    return path.startswith(tuple(root + os.sep for root in roots))


def units(build, roots):
    """(unit path, flags, owned files): each .cpp of the roots (src/, and
    game/ with --also) owns itself; a header-alone unit (a file outside them
    that only includes one of their headers) owns that header."""
    with open(os.path.join(build, 'compile_commands.json'), encoding='utf-8') as f:
        entries = json.load(f)
    result = {}
    for entry in entries:
        path = os.path.realpath(os.path.join(entry.get('directory', '.'), entry['file']))
        if path in result:
            continue
        flags = parse_flags(entry)
        if under(path, roots):
            result[path] = (flags, {path})
            continue
        try:
            with open(path, encoding='utf-8', errors='replace') as f:
                lines = [line for line in f.read().splitlines() if line.strip() and not line.strip().startswith('//')]
        except OSError:
            continue
        if len(lines) != 1 or not INCLUDE_LINE.match(lines[0]):
            continue
        name = INCLUDE_LINE.match(lines[0]).group(1)
        folders = [os.path.dirname(path)] + [flags[i + 1] for i, a in enumerate(flags[:-1]) if a == '-I'] + \
                  [a[2:] for a in flags if a.startswith('-I') and len(a) > 2]
        for folder in folders:
            header = os.path.realpath(os.path.join(folder, name))
            if os.path.isfile(header):
                if under(header, roots):
                    result[path] = (flags, {header})
                break
    return result


NOT_CODE = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^(\s]*)\(.*?\)\1"|"(?:[^"\\\n]|\\.)*"|\'(?:[^\'\\\n]|\\.)*\'', re.S)
ANY_INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>|(\S+))', re.M)


class SourceTree:
    """What the text of src/ tells before any parse: which files of src/ a
    file includes, and the names it mentions."""

    def __init__(self, src, roots=None):
        self.src = src
        self.roots = roots or (src,)
        self.files = {}

    def info(self, path):
        if path not in self.files:
            try:
                with open(path, encoding='utf-8', errors='replace') as f:
                    text = f.read()
            except OSError:
                text = ''
            includes, opaque = [], False
            for m in ANY_INCLUDE.finditer(text):
                name = m.group(1) or m.group(2)
                if name is None:
                    opaque = True  # `#include MACRO`: could be anything
                    continue
                for root in (self.src, os.path.dirname(path)):
                    q = os.path.realpath(os.path.join(root, name))
                    if under(q, self.roots) and os.path.isfile(q):
                        includes.append(q)
                        break
            binds = re.search(r'^\s*#\s*include\s*<luabind/luabind\.hpp>', text, re.M) is not None
            code = NOT_CODE.sub(' ', text)  # comments and literals name nothing
            self.files[path] = (includes, set(re.findall(r'[A-Za-z_]\w*', code)), opaque, binds)
        return self.files[path]

    def closure(self, paths):
        """The files of src/ these include, themselves too."""
        seen = set()
        todo = list(paths)
        while todo:
            p = todo.pop()
            if p not in seen:
                seen.add(p)
                todo.extend(self.info(p)[0])
        return seen

    def mentions(self, paths, names):
        """Whether the text of these files and of all they include could
        name one of `names` (a file that includes a macro may name anything)."""
        return any(self.info(p)[2] or not self.info(p)[1].isdisjoint(names) for p in self.closure(paths))


def plan(build, roots, tree):
    """Which unit walks which files. A header is walked once, in a source
    file that includes it (one of its own name first) when there is one, so
    its header-alone unit need not be parsed; the others in their own unit.
    Returns (unit, flags, owned files, precompiled header variant)."""
    all_units = units(build, roots)
    sources = {p: v for p, v in all_units.items() if under(p, roots)}
    header_units = {next(iter(v[1])): (p, v[0]) for p, v in all_units.items() if p not in sources}
    includers = collections.defaultdict(list)
    for path in sorted(sources):
        for header in tree.closure([path]):
            if header != path:
                includers[header].append(path)
    jobs = {path: (path, flags, set(owned)) for path, (flags, owned) in sources.items()}
    load = collections.Counter()
    root_of = {path: next(root for root in roots if under(path, (root,))) for path in set(sources) | set(includers)}
    for header in sorted(set(header_units) | {h for h in includers if h not in sources}):
        # A header is walked with a source of its own folder tree: src/'s
        # with src/, whose results every check reads.
        candidates = [c for c in includers.get(header, []) if root_of[c] == root_of.get(header)]
        own = [c for c in candidates if os.path.splitext(c)[0] == os.path.splitext(header)[0]]
        if own or candidates:
            chosen = own[0] if own else min(candidates, key=lambda c: (load[c], c))
            jobs[chosen][2].add(header)
            load[chosen] += 1
        elif header in header_units:
            unit, flags = header_units[header]
            jobs[unit] = (unit, flags, {header})
    fallback = {header: header_units[header] for header in header_units}
    result = []
    for unit, flags, owned in jobs.values():
        binds = any(tree.info(p)[3] for p in tree.closure(owned))
        result.append((unit, flags, owned, 'big' if binds else 'small'))
    return result, fallback


# ---- precompiled headers -------------------------------------------------------
#
# Most of a unit's parse is the same library headers (the standard library,
# Boost.Signals2, and luabind for the files that bind to Lua). They are
# parsed once into a precompiled header that every unit with the same
# macros loads; the library headers a unit includes itself then find their
# include guards set. A unit that does not parse with it is parsed again
# without. luabind's precompiled header costs more to load than it saves in
# a unit that does not bind classes (include luabind.hpp), hence two.
SMALL_HEADERS = ['algorithm', 'array', 'atomic', 'chrono', 'cmath', 'cstddef', 'cstdint', 'cstdio', 'cstdlib',
                 'cstring', 'deque', 'exception', 'filesystem', 'fstream', 'functional', 'map', 'memory', 'mutex',
                 'set', 'sstream', 'stdexcept', 'string', 'thread', 'unordered_map', 'unordered_set', 'utility',
                 'vector', 'boost/signals2/connection.hpp', 'boost/signals2/dummy_mutex.hpp',
                 'boost/signals2/expired_slot.hpp', 'boost/signals2/signal_type.hpp', 'boost/signals2/signal.hpp',
                 'boost/format.hpp']
BIG_HEADERS = SMALL_HEADERS + ['luabind/luabind.hpp']
# Making one costs about two parses of a unit without it, and it saves some
# four fifths of each: worth it from four units on (a layer's few binding
# units with include paths of their own, say).
PCH_MIN_UNITS = 4


def macro_flags(flags):
    """What a precompiled header must share with a unit: all but include paths of src/'s layers."""
    out = []
    i = 0
    while i < len(flags):
        if flags[i] == '-I':
            i += 2
            continue
        if not flags[i].startswith('-I'):
            out.append(flags[i])
        i += 1
    return tuple(out)


def build_pch(job):
    flags, variant, folder = job
    name = os.path.join(folder, variant + '-' + hashlib.sha1('\0'.join(flags).encode()).hexdigest()[:12])
    with open(name + '.h', 'w', encoding='utf-8') as f:
        for header in BIG_HEADERS if variant == 'big' else SMALL_HEADERS:
            f.write(f'#if __has_include(<{header}>)\n#include <{header}>\n#endif\n')
    try:
        tu = _index.parse(name + '.h', args=list(flags) + ['-x', 'c++-header'])
        if any(d.severity >= ci.Diagnostic.Error for d in tu.diagnostics):
            return None
        tu.save(name + '.pch')
    except (ci.TranslationUnitLoadError, ci.TranslationUnitSaveError):
        return None
    return name + '.pch'


# ---- the parse of one unit ---------------------------------------------------

class Walker:
    def __init__(self, tu, owned, roots):
        self.tu = tu
        self.owned = owned
        self.roots = tuple(root + os.sep for root in roots)
        self.real = REAL_PATHS
        self.places = []      # (file, line, kind, key, held, text)
        self.classes = {}     # qualified name -> [qualified bases]
        self.seen_files = set()
        self.qual_memo = {}
        self.held_memo = {}
        self.owns_memo = {}
        # The call graph: every function defined in the files walked, its
        # calls, the methods each overrides and what each class's teardown
        # destroys (see the recursion check).
        self.functions = {}   # usr -> [name, file, line]
        self.calls = set()    # (caller usr, callee usr, how, receiver): how is 'call', 'virtual', 'dtor' or
                              # 'ctor'; a virtual call's receiver is the class of the object it is made on
        self.overrides = {}   # virtual method usr -> [its class usr, [usrs of the methods it overrides]]
        self.class_info = {}  # class usr -> {name, file, line, bases, owns, dtor, ctors}
        # Every call that asks for a manager singleton, and how its caller
        # handles a null answer (see the manager check).
        self.manager_uses = []
        self.manager_memo = {}
        # Every call that can raise a Lua error, every call of a function of
        # src/ with where it is made, and how Lua reaches functions other than
        # by a call (see the Lua error check).
        self.lua_raises = []   # [file, line, column, scope, shown, context, function usr, alive, string, text]
        self.lua_sites = []    # [callee usr, how, receiver, context, function usr, alive, file, line]
        self.lua_entries = collections.defaultdict(set)  # usr -> {'cfunction', 'bound', 'body', 'registration', 'address'}
        self.lua_params = {}   # usr -> [parameters luabind converts into an object with a destructor]
        self.lua_memo = {}
        self.lines_memo = {}

    # -- names and files

    def file_of(self, cursor):
        f = cursor.location.file
        if f is None:
            return None
        name = f.name
        real = self.real.get(name)
        if real is None:
            real = os.path.realpath(name)
            self.real[name] = real
        return real

    def qualname(self, decl):
        usr = decl.get_usr() or decl.hash
        name = self.qual_memo.get(usr)
        if name is None:
            parts = []
            c = decl
            while c is not None and c.kind != CK.TRANSLATION_UNIT:
                parts.append(c.spelling or '')
                c = c.semantic_parent
            name = '::'.join(reversed(parts))
            self.qual_memo[usr] = name
        return name

    def scope_name(self, cursor):
        """A class's or function's name with its classes and functions, no
        namespaces: `Entity::updateTree`, `Entity::updateTree::Frame`."""
        parts = []
        c = cursor
        while c is not None and c.kind != CK.TRANSLATION_UNIT:
            if c.kind not in (CK.NAMESPACE, CK.LINKAGE_SPEC, CK.UNEXPOSED_DECL) and c.spelling:
                parts.append(c.spelling.replace(' ', ''))
            c = c.semantic_parent
        return '::'.join(reversed(parts))

    def text(self, cursor):
        return ''.join(t.spelling for t in cursor.get_tokens())

    def line_text(self, cursor):
        path = self.file_of(cursor)
        try:
            with open(path, encoding='utf-8', errors='replace') as f:
                lines = f.readlines()
            return lines[cursor.location.line - 1].strip()
        except (OSError, IndexError, TypeError):
            return ''

    # -- types

    def held(self, t):
        """The classes a type keeps a raw pointer or reference to."""
        t = t.get_canonical()
        key = t.spelling
        if key in self.held_memo:
            return self.held_memo[key]
        self.held_memo[key] = frozenset()  # a type that holds itself
        kind = t.kind
        result = set()
        if kind in (TK.POINTER, TK.LVALUEREFERENCE, TK.RVALUEREFERENCE):
            p = t.get_pointee().get_canonical()
            if p.kind == TK.RECORD:
                decl = p.get_declaration()
                if not p.spelling.startswith('(lambda at'):
                    result.add(self.qualname(decl))
                result |= self.held_record(p)
            elif p.kind not in (TK.FUNCTIONPROTO, TK.FUNCTIONNOPROTO):
                result |= self.held(p)
        elif kind in (TK.CONSTANTARRAY, TK.INCOMPLETEARRAY, TK.VARIABLEARRAY, TK.DEPENDENTSIZEDARRAY):
            result |= self.held(t.element_type)
        elif kind == TK.RECORD:
            result |= self.held_record(t)
        result = frozenset(result)
        self.held_memo[key] = result
        return result

    def held_record(self, t):
        if t.spelling.startswith('(lambda at'):
            result = set()
            for f in t.get_fields():
                result |= self.held(f.type)
            return result
        decl = t.get_declaration()
        name = self.qualname(decl)
        if name.split('::')[-1] in WATCHED_TEMPLATES:
            return set()
        n = t.get_num_template_arguments()
        result = set()
        for i in range(max(n, 0)):
            a = t.get_template_argument_type(i)
            if a.kind in (TK.INVALID, TK.FUNCTIONPROTO, TK.FUNCTIONNOPROTO):
                continue
            a = a.get_canonical()
            if a.kind in (TK.FUNCTIONPROTO, TK.FUNCTIONNOPROTO):
                continue
            if name in REFERENCE_TEMPLATES and a.kind == TK.RECORD:
                result.add(self.qualname(a.get_declaration()))
            result |= self.held(a)
        if n > 0 and self.in_src(decl):
            result |= self.held_dependent_members(t, decl)
        return result

    def in_src(self, cursor):
        f = self.file_of(cursor)
        return f is not None and f.startswith(self.roots)

    def held_dependent_members(self, t, decl):
        """A user template's members whose type names its parameters, as
        this specialization has them (`T* m` with T = Entity)."""
        template = ci.conf.lib.clang_getSpecializedCursorTemplate(decl)
        if template is None:
            return set()
        dependent = set()
        for c in template.get_children():
            if c.kind == CK.FIELD_DECL and 'type-parameter' in c.type.get_canonical().spelling:
                dependent.add(c.spelling)
        result = set()
        for f in t.get_fields():
            if f.spelling in dependent:
                result |= self.held(f.type)
        return result

    def is_iterator(self, t):
        t = t.get_canonical()
        if t.kind in (TK.LVALUEREFERENCE, TK.RVALUEREFERENCE):
            t = t.get_pointee().get_canonical()
        if t.kind != TK.RECORD:
            return False
        name = t.get_declaration().spelling
        return name.lower().endswith('iterator')

    def container_like(self, t):
        """A list of such pointers, not one pointer or reference to one
        object, nor a pointer into a list, nor an iterator."""
        t = t.get_canonical()
        if t.kind in (TK.LVALUEREFERENCE, TK.RVALUEREFERENCE, TK.POINTER):
            t = t.get_pointee().get_canonical()
        if t.kind == TK.RECORD:
            return not self.is_iterator(t) and not t.spelling.startswith('(lambda at') and bool(self.held_record(t))
        return t.kind in (TK.CONSTANTARRAY, TK.INCOMPLETEARRAY, TK.VARIABLEARRAY)

    # -- places

    def add(self, cursor, kind, key, held, text=None):
        if not held:
            return
        path = self.file_of(cursor)
        self.places.append((path, cursor.location.line, kind, key, sorted(held),
                            text if text is not None else self.line_text(cursor)))

    def run(self):
        # A file is seen when it declares anything here.
        main = os.path.realpath(self.tu.spelling)
        if main in self.owned:
            self.seen_files.add(main)
        for c in self.tu.cursor.get_children():
            f = self.file_of(c)
            if f in self.owned:
                self.seen_files.add(f)
                self.visit_decl(c, '')
        if self.seen_files != self.owned:
            # One that declares nothing (it only includes others) is seen
            # when it was included.
            for inclusion in self.tu.get_includes():
                name = inclusion.include.name
                if name not in self.real:
                    self.real[name] = os.path.realpath(name)
                if self.real[name] in self.owned:
                    self.seen_files.add(self.real[name])
        return self

    def record_bases(self, c):
        if not c.spelling:
            return
        bases = []
        for child in c.get_children():
            if child.kind == CK.CXX_BASE_SPECIFIER:
                decl = child.type.get_canonical().get_declaration()
                if decl.kind != CK.NO_DECL_FOUND:
                    bases.append(self.qualname(decl))
        self.classes[self.qualname(c)] = bases

    def visit_decl(self, c, scope):
        """A declaration outside any function body."""
        k = c.kind
        if k in (CK.NAMESPACE, CK.LINKAGE_SPEC, CK.UNEXPOSED_DECL):
            for child in c.get_children():
                if self.file_of(child) in self.owned:
                    self.visit_decl(child, scope)
        elif k in CLASS_KINDS:
            self.visit_class(c, self.scope_name(c) if c.spelling else scope)
        elif k in FUNCTION_KINDS:
            if c.is_definition():
                self.visit_function(c, self.scope_name(c))
        elif k == CK.VAR_DECL:
            parent = c.semantic_parent
            if parent is not None and parent.kind in CLASS_KINDS:
                return  # a static member's definition: listed in its class
            if not c.is_definition():
                return
            self.add(c, 'static', self.join(scope, c.spelling), self.held(c.type))
            self.visit_body(c, scope, None, {'traced': {}}, None)

    def join(self, scope, name):
        return f'{scope}::{name}' if scope else name

    def visit_class(self, c, scope):
        if not c.is_definition():
            return
        self.record_bases(c)
        info = self.class_node(c, scope)
        for child in c.get_children():
            k = child.kind
            if k == CK.FIELD_DECL:
                self.add(child, 'member', self.join(scope, child.spelling), self.held(child.type))
                info['owns'].update(self.owns(child.type))
                self.visit_body(child, scope, None, {'traced': {}}, None)
            elif k == CK.VAR_DECL:
                self.add(child, 'static', self.join(scope, child.spelling), self.held(child.type))
                self.visit_body(child, scope, None, {'traced': {}}, None)
            elif k in CLASS_KINDS:
                self.visit_class(child, self.join(scope, child.spelling) if child.spelling else scope)
            elif k in FUNCTION_KINDS:
                self.member_node(child, info)
                if child.is_definition():
                    self.visit_function(child, self.join(scope, child.spelling.replace(' ', '')))
        info['owns'] = sorted(info['owns'])

    def visit_function(self, c, scope):
        state = {'traced': {}}
        usr = self.node_usr(c)
        self.functions[usr] = [scope, self.file_of(c), c.location.line]
        parent = c.semantic_parent
        owner = (usr, c.kind in (CK.CONSTRUCTOR, CK.DESTRUCTOR),
                 self.node_usr(parent) if parent is not None and parent.kind in CLASS_KINDS else '', frozenset())
        converted = self.lua_converted_parameters(c)
        if converted:
            self.lua_params[usr] = converted
        if self.plain_name(c).startswith('luabind::'):
            self.lua_entries[usr].add('luabind')  # ours for luabind to call: a converter, a holder
        for child in c.get_children():
            if child.kind == CK.PARM_DECL:
                continue
            self.visit_body(child, scope, (c, None), state, owner)

    def visit_body(self, root, scope, link, state, owner):
        """Statements and expressions: locals, function-local statics,
        lambdas, loops, algorithms and calls. `link` is the chain of
        enclosing cursors; `owner` the function the calls are made by (a
        lambda that is kept rather than called at once runs as a handler:
        its calls are no calls of the function)."""
        stack = [(root, link, False, owner)]
        while stack:
            c, up, loop_variable, owner = stack.pop()
            k = c.kind
            here = (c, up)
            if k == CK.VAR_DECL:
                if not loop_variable:
                    self.local(c, scope, state)
                if owner is not None and c.storage_class != ci.StorageClass.STATIC:
                    for cls in self.owns(c.type):
                        self.calls.add((owner[0], cls, 'dtor', ''))
            elif k in CLASS_KINDS:
                self.visit_class(c, self.join(scope, c.spelling) if c.spelling else scope)
                continue
            elif k == CK.LAMBDA_EXPR and owner is not None:
                # A lambda called at once, or kept in one of the function's
                # own variables (called by the function later), makes its
                # calls for the function; inside the latter, a call of that
                # variable is the function calling itself. A lambda kept
                # elsewhere runs as a handler: its calls are no edges.
                if self.lambda_place(c, c.type, up, scope, 'lambda') is not None:
                    if self.kept_local is not None:
                        owner = owner[:3] + (owner[3] | {self.kept_local.hash},)
                    else:
                        owner = None
            elif k == CK.LAMBDA_EXPR:
                self.lambda_place(c, c.type, up, scope, 'lambda')
            elif k == CK.DECL_REF_EXPR:
                ref = c.referenced
                if ref is not None and ref.kind == CK.VAR_DECL and ref.type.get_canonical().spelling.startswith('(lambda at'):
                    self.lambda_place(c, ref.type, up, scope, ref.spelling)
                elif ref is not None and ref.kind in (CK.OVERLOADED_DECL_REF,) + FUNCTION_KINDS:
                    self.lua_function_use(c, ref, up)
            elif k == CK.CALL_EXPR:
                self.call(c, scope, state, owner, up)
                self.manager_call(c, up, scope)
                self.lua_call(c, up, scope)
            elif k == CK.CXX_DELETE_EXPR and owner is not None:
                kids = list(c.get_children())
                if kids:
                    t = kids[-1].type.get_canonical()
                    if t.kind == TK.POINTER and t.get_pointee().get_canonical().kind == TK.RECORD:
                        decl = t.get_pointee().get_canonical().get_declaration()
                        if self.in_src(decl):
                            self.calls.add((owner[0], self.node_usr(decl), 'dtor', ''))
            if k in LOOP_KINDS:
                self.loop(c, scope, state)
            children = list(c.get_children())
            if k == CK.CXX_FOR_RANGE_STMT and children and children[0].kind == CK.VAR_DECL:
                # The loop's own variable: the loop is the place.
                stack.append((children[0], here, True, owner))
                children = children[1:]
            for child in reversed(children):
                stack.append((child, here, False, owner))

    def local(self, c, scope, state):
        t = c.type
        held = self.held(t)
        if not held:
            return
        tls = False
        try:
            tls = c.tls_kind != ci.TLSKind.NONE
        except Exception:
            pass
        if c.storage_class == ci.StorageClass.STATIC or tls:
            self.add(c, 'static', self.join(scope, c.spelling), held)
            return
        if c.storage_class == ci.StorageClass.EXTERN:
            return
        self.trace(c, state)
        if self.container_like(t):
            self.add(c, 'local', self.join(scope, c.spelling), held)

    def trace(self, var, state):
        """A local set from a container's begin(), data() ... walks that
        container wherever a loop uses it."""
        for child in var.get_children():
            for node in child.walk_preorder():
                found = self.read_container(node, HEAD_CALLS)
                if found is not None:
                    state['traced'][var.hash] = found
                    return

    # -- the call graph

    def node_usr(self, decl):
        """The function or class a declaration names, the same in every
        unit: a specialization of a template is its template."""
        template = ci.conf.lib.clang_getSpecializedCursorTemplate(decl)
        if template is not None:
            decl = template
        return decl.get_usr()

    def class_node(self, c, scope):
        usr = self.node_usr(c)
        info = self.class_info.get(usr)
        if info is None:
            bases = []
            for child in c.get_children():
                if child.kind == CK.CXX_BASE_SPECIFIER:
                    decl = child.type.get_canonical().get_declaration()
                    if decl.kind != CK.NO_DECL_FOUND and self.in_src(decl):
                        bases.append(self.node_usr(decl))
            info = {'name': scope, 'file': self.file_of(c), 'line': c.location.line, 'bases': bases,
                    'owns': set(), 'dtor': None, 'ctors': []}
            self.class_info[usr] = info
        else:
            info['owns'] = set(info['owns'])  # a specialization of a template met before
        return info

    def member_node(self, c, info):
        """A class's constructors and destructor, and the methods each
        virtual method overrides."""
        if c.kind == CK.DESTRUCTOR:
            info['dtor'] = self.node_usr(c)
        elif c.kind == CK.CONSTRUCTOR:
            info['ctors'].append(self.node_usr(c))
        elif c.kind == CK.CXX_METHOD and c.is_virtual_method():
            parent = c.semantic_parent
            self.overrides[self.node_usr(c)] = [self.node_usr(parent) if parent is not None else '',
                                                sorted({self.node_usr(o) for o in overridden_cursors(c)})]

    def owns(self, t):
        """The classes of src/ whose objects a value of this type destroys
        with itself: itself, or what its library wrapper or container holds
        by value or through an owning pointer (not through a raw pointer, a
        reference, a weak or watched pointer, a function object)."""
        t = t.get_canonical()
        key = t.spelling
        if key in self.owns_memo:
            return self.owns_memo[key]
        self.owns_memo[key] = frozenset()
        result = set()
        if t.kind in (TK.CONSTANTARRAY, TK.INCOMPLETEARRAY):
            result |= self.owns(t.element_type)
        elif t.kind == TK.RECORD and not key.startswith('(lambda at'):
            decl = t.get_declaration()
            name = self.qualname(decl)
            if self.in_src(decl):
                if name.split('::')[-1] not in WATCHED_TEMPLATES:
                    result.add(self.node_usr(decl))
            elif name not in NOT_OWNING_TEMPLATES:
                for i in range(max(t.get_num_template_arguments(), 0)):
                    a = t.get_template_argument_type(i)
                    if a.kind != TK.INVALID:
                        result |= self.owns(a)
        result = frozenset(result)
        self.owns_memo[key] = result
        return result

    def call(self, c, scope, state, owner, up):
        """A call: an edge of the graph to a function of src/, or a walk
        by an algorithm of the standard library. Every call of a function
        of src/ is also kept with where it is made, from a handler too."""
        ref = c.referenced
        if ref is None:
            self.dependent_call(c, owner, up)
            return
        usr = ref.get_usr() or ''
        if owner is not None and owner[3] and ref.spelling == 'operator()' and self.calls_itself(c, ref, owner):
            self.calls.add((owner[0], owner[0], 'call', ''))
            return
        if usr.startswith(LIBRARY_USRS):
            if usr.startswith('c:@N@std@'):
                self.algorithm(c, ref, usr, scope, state)
                if owner is not None:
                    self.library_call(c, ref, owner)
            return
        if ref.kind not in CALLABLE_KINDS or not self.in_src(ref):
            return
        site = owner if owner is not None else ('', False, '', frozenset())
        if ref.kind == CK.CXX_METHOD and ref.is_virtual_method() and not self.static_dispatch(c, site):
            edge = (self.node_usr(ref), 'virtual', self.receiver(c, site))
        else:
            edge = (self.node_usr(ref), 'call', '')
        if owner is not None:
            self.calls.add((owner[0],) + edge)
        self.lua_site(c, up, edge)

    def calls_itself(self, c, ref, owner):
        """A lambda calling the variable that keeps it."""
        kids = list(c.get_children())
        obj = self.strip(kids[0]) if kids else None
        return obj is not None and obj.kind == CK.DECL_REF_EXPR and obj.referenced is not None and \
            obj.referenced.hash in owner[3]

    def dependent_call(self, c, owner, up):
        """A call in a template that names a function its arguments choose
        (`walk(child)` with a child of the template's type): a call of every
        function of that name it can see."""
        for decl in self.named_decls(c):
            if decl.kind in CALLABLE_KINDS and self.in_src(decl):
                if owner is not None:
                    self.calls.add((owner[0], self.node_usr(decl), 'call', ''))
                self.lua_site(c, up, (self.node_usr(decl), 'call', ''))

    def named_decls(self, c):
        """The declarations a call names: the one it calls, or, in a
        template, every one of the name the arguments choose among."""
        if c.referenced is not None:
            return [c.referenced]
        kids = list(c.get_children())
        callee = self.strip(kids[0]) if kids else None
        if callee is not None and callee.kind == CK.DECL_REF_EXPR:
            callee = callee.referenced
        if callee is None or callee.kind != CK.OVERLOADED_DECL_REF:
            return []
        return self.overloads(callee)

    def overloads(self, ref):
        found = []
        for i in range(ci.conf.lib.clang_getNumOverloadedDecls(ref)):
            decl = ci.conf.lib.clang_getOverloadedDecl(ref, i)
            if decl is not None:
                found.append(decl)
        return found

    def receiver(self, c, owner):
        """The class of the object a method is called on, as the code
        names it: only its own overrides and those below it can run."""
        kids = list(c.get_children())
        callee = self.strip(kids[0]) if kids else None
        obj = None
        if callee is not None and callee.kind == CK.MEMBER_REF_EXPR:
            inner = [k for k in callee.get_children() if k.kind not in NAME_REFS]
            if not inner:
                return owner[2]  # the object the calling method runs on
            obj = inner[0]
        elif kids:
            obj = kids[0]  # an operator's object
        obj = self.strip(obj)  # the conversion to the method's class is no object of that class
        if obj is None:
            return ''
        t = obj.type.get_canonical()
        if t.kind in (TK.POINTER, TK.LVALUEREFERENCE, TK.RVALUEREFERENCE):
            t = t.get_pointee().get_canonical()
        if t.kind != TK.RECORD:
            return ''
        return self.node_usr(t.get_declaration())

    def static_dispatch(self, c, owner):
        """A virtual method called by its qualified name (`Base::f()`), or
        on the object under construction or destruction."""
        kids = list(c.get_children())
        callee = self.strip(kids[0]) if kids else None
        if callee is None or callee.kind != CK.MEMBER_REF_EXPR:
            return False
        kids = list(callee.get_children())
        if any(k.kind in NAME_REFS for k in kids):
            return True  # Base::f()
        if owner[1]:
            return not kids or self.strip(kids[0]).kind == CK.CXX_THIS_EXPR
        return False

    def library_call(self, c, ref, owner):
        """What a library call makes or destroys of src/'s classes:
        make_unique and make_shared construct one; reset, clear, erase ...
        on an owning pointer or container destroy what it holds."""
        name = ref.spelling
        if name in MAKING_CALLS and ref.semantic_parent.kind == CK.NAMESPACE:
            t = c.type.get_canonical()
            if t.kind == TK.RECORD and t.get_num_template_arguments() > 0:
                a = t.get_template_argument_type(0).get_canonical()
                if a.kind == TK.RECORD and self.in_src(a.get_declaration()):
                    self.calls.add((owner[0], self.node_usr(a.get_declaration()), 'ctor', ''))
        elif name in DESTROYING_CALLS and ref.kind == CK.CXX_METHOD:
            kids = list(c.get_children())
            if not kids:
                return
            first = self.strip(kids[0])
            obj = kids[0]  # an operator's object comes first
            if first is not None and first.kind == CK.MEMBER_REF_EXPR and first.referenced is not None and \
                    first.referenced.kind == CK.CXX_METHOD:
                inner = list(first.get_children())
                obj = inner[0] if inner else None
            if obj is None:
                return
            t = obj.type.get_canonical()
            if t.kind in (TK.POINTER, TK.LVALUEREFERENCE, TK.RVALUEREFERENCE):
                t = t.get_pointee()
            for cls in self.owns(t):
                self.calls.add((owner[0], cls, 'dtor', ''))

    def algorithm(self, c, ref, usr, scope, state):
        """A call of a standard algorithm whose range is a live container
        of such pointers: a walk, like a loop over it."""
        name = ref.spelling
        kids = list(c.get_children())
        by_range = False
        if name == 'operator()' and usr.startswith('c:@N@std@N@ranges@'):
            # std::ranges::sort(list, ...): a call of a function object
            fn = None
            for kid in kids:
                s = self.strip(kid)
                if s is not None and s.kind == CK.DECL_REF_EXPR and s.referenced is not None and \
                        s.referenced.kind == CK.VAR_DECL and (s.referenced.get_usr() or '').startswith('c:@N@std@N@ranges@'):
                    fn = s
                    break
            if fn is None or fn.spelling not in ALGORITHMS:
                return
            label = 'std::ranges::' + fn.spelling
            args = [k for k in kids if self.strip(k) != fn]
            by_range = True
        elif name in ALGORITHMS and ref.kind in (CK.FUNCTION_DECL, CK.FUNCTION_TEMPLATE) and \
                ref.semantic_parent is not None and ref.semantic_parent.kind == CK.NAMESPACE:
            if name == 'move' and len(kids) < 4:
                return  # std::move(x) of <utility>
            label = 'std::' + name
            args = kids[1:]
            by_range = name in ('erase', 'erase_if')
        else:
            return
        found = []
        for arg in args:
            if by_range:
                held = self.holds_destroyable_list(arg.type)
                if held and not self.is_iterator(arg.type):
                    found.append((arg, held))
                    continue
            for node in self.walk_own(arg):
                hit = self.read_container(node, RANGE_CALLS) or self.traced(node, state)
                if hit:
                    found.append(hit)
        self.add_walks(c, 'algorithm', scope, found, lambda expr: f'algorithm({label},{expr})')

    # -- manager calls (read by tools/check_managers.py)

    def singleton_member(self, ref, name):
        """The manager T when `ref` is Singleton<T>::<name>, else None."""
        if ref.spelling != name:
            return None
        parent = ref.semantic_parent
        if parent is None or parent.spelling != 'Singleton' or parent.type.get_num_template_arguments() < 1:
            return None
        t = parent.type.get_template_argument_type(0).get_canonical()
        return t.get_declaration().spelling if t.kind == TK.RECORD else None

    def manager_result(self, ref):
        """The class a function of src/ returns a pointer to, when that
        class is a manager singleton or is not defined where it is called
        (the check keeps such a call only when the function hands on a
        manager's getInstance)."""
        usr = ref.get_usr() or ref.hash
        if usr in self.manager_memo:
            return self.manager_memo[usr]
        found = None
        t = ref.result_type.get_canonical()
        if t.kind == TK.POINTER and t.get_pointee().get_canonical().kind == TK.RECORD:
            decl = t.get_pointee().get_canonical().get_declaration()
            defined = decl.get_definition()
            if defined is None:
                found = decl.spelling
            else:
                for child in defined.get_children():
                    if child.kind == CK.CXX_BASE_SPECIFIER and \
                            child.type.get_canonical().get_declaration().spelling == 'Singleton':
                        found = decl.spelling
                        break
        self.manager_memo[usr] = found
        return found

    def manager_call(self, c, up, scope):
        """A call of Singleton<T>::getInstance, or of a function of src/ that
        may hand one on: where its answer goes, and whether it is tested for
        null before it is used."""
        ref = c.referenced
        if ref is None or ref.kind not in CALLABLE_KINDS:
            return
        manager = self.singleton_member(ref, 'getInstance')
        callee = ''
        if manager is None:
            parent = ref.semantic_parent
            if parent is not None and parent.spelling == 'Singleton':
                return
            if not self.in_src(ref):
                return
            manager = self.manager_result(ref)
            if manager is None:
                return
            callee = self.node_usr(ref)
        ancestors = []
        node = up
        while node is not None:
            ancestors.append(node[0])
            node = node[1]
        if ancestors and ancestors[-1].kind in FUNCTION_KINDS and \
                ancestors[-1].semantic_parent is not None and ancestors[-1].semantic_parent.spelling == 'Singleton':
            return  # the singleton's own code
        if ancestors and ancestors[-1].kind in (CK.FIELD_DECL, CK.VAR_DECL):
            scope = self.join(scope, ancestors[-1].spelling)  # an initialiser outside any function
        status, line, returns = self.answer_use(c, ancestors, manager)
        if status == 'variable':
            status, line, returns = self.variable_uses(line, ancestors, manager)
        self.manager_uses.append([self.file_of(c), c.location.line, c.location.column, scope, manager, callee,
                                  status, line or c.location.line, returns, self.line_text(c)])

    def climb(self, node, ancestors):
        """From an expression up through what hands its value on unchanged
        (parentheses, conversions, a branch of ?:): (the last such node,
        the index of the first ancestor that does something with it)."""
        i = 0
        while i < len(ancestors):
            p = ancestors[i]
            k = p.kind
            if k in (CK.UNEXPOSED_EXPR, CK.PAREN_EXPR, CK.CXX_STATIC_CAST_EXPR, CK.CXX_CONST_CAST_EXPR,
                     CK.CXX_REINTERPRET_CAST_EXPR, CK.CXX_DYNAMIC_CAST_EXPR) or \
                    (k == CK.CSTYLE_CAST_EXPR and p.type.get_canonical().kind != TK.VOID) or \
                    (k == CK.CONDITIONAL_OPERATOR and not self.is_first_child(p, node)):
                node = p
                i += 1
                continue
            break
        return node, i

    def is_first_child(self, parent, node):
        kids = list(parent.get_children())
        return bool(kids) and kids[0] == node

    def operator(self, c):
        """The operator of a unary or binary expression, from its tokens."""
        kids = list(c.get_children())
        tokens = list(c.get_tokens())
        if c.kind == CK.UNARY_OPERATOR:
            if tokens and kids and tokens[0].extent.start.offset < kids[0].extent.start.offset:
                return tokens[0].spelling
            return tokens[-1].spelling if tokens else None
        if len(kids) != 2:
            return None
        end = kids[0].extent.end.offset
        for t in tokens:
            if t.extent.start.offset >= end:
                return t.spelling
        return None

    def is_null(self, c):
        c = self.strip_parens(c)
        if c is None:
            return False
        if c.kind in (CK.CXX_NULL_PTR_LITERAL_EXPR, CK.GNU_NULL_EXPR):
            return True
        if c.kind == CK.INTEGER_LITERAL:
            tokens = list(c.get_tokens())
            return len(tokens) == 1 and tokens[0].spelling == '0'
        return False

    def condition_of(self, statement):
        """The condition of an if or while, and the children after it."""
        kids = list(statement.get_children())
        for i, kid in enumerate(kids):
            if kid.kind.is_expression():
                return kid, kids[i + 1:]
        return None, []

    def answer_use(self, c, ancestors, manager):
        """What the code does with a value that may be null: ('tested' |
        'unused' | 'returned' | 'dereferenced' | 'passed on' | 'variable',
        line or variable, function it is returned from)."""
        node, i = self.climb(c, ancestors)
        p = ancestors[i] if i < len(ancestors) else None
        after = ancestors[i + 1:]
        if p is None:
            return 'passed on', None, None
        k = p.kind
        if k in (CK.MEMBER_REF_EXPR, CK.ARRAY_SUBSCRIPT_EXPR):
            guarded = ('alive', manager) in self.guards(node, ancestors[i:])
            return ('tested' if guarded else 'dereferenced'), None, None
        if k == CK.UNARY_OPERATOR:
            op = self.operator(p)
            if op == '!':
                return 'tested', None, None
            if op == '*':
                guarded = ('alive', manager) in self.guards(node, ancestors[i:])
                return ('tested' if guarded else 'dereferenced'), None, None
            return 'passed on', None, None
        if k == CK.BINARY_OPERATOR:
            op = self.operator(p)
            kids = list(p.get_children())
            if op in ('&&', '||'):
                return 'tested', None, None
            if op in ('==', '!=') and len(kids) == 2 and any(self.is_null(x) for x in kids):
                return 'tested', None, None
            if op == '=' and len(kids) == 2 and kids[0] == node:
                return 'unused', None, None  # written, not read
            if op == '=' and len(kids) == 2 and kids[1] == node:
                target = self.strip_parens(kids[0])
                if target is not None and target.kind == CK.DECL_REF_EXPR and target.referenced is not None and \
                        self.is_local(target.referenced):
                    return 'variable', target.referenced, None
            return 'passed on', None, None
        if k == CK.CONDITIONAL_OPERATOR:
            return 'tested', None, None  # its condition
        if k in (CK.IF_STMT, CK.WHILE_STMT, CK.DO_STMT, CK.FOR_STMT, CK.SWITCH_STMT):
            condition, _ = self.condition_of(p)
            if condition is not None and condition == node:
                return 'tested', None, None
            return 'unused', None, None  # a statement of its own
        if k == CK.VAR_DECL:
            if after and after[0].kind in (CK.IF_STMT, CK.WHILE_STMT):
                return 'tested', None, None  # if (T* t = ...)
            if self.is_local(p):
                return 'variable', p, None
            return 'passed on', None, None
        if k == CK.RETURN_STMT:
            for q in after:
                if q.kind == CK.LAMBDA_EXPR:
                    return 'passed on', None, None
                if q.kind in FUNCTION_KINDS:
                    return 'returned', None, self.node_usr(q)
            return 'passed on', None, None
        if k == CK.COMPOUND_STMT or (k == CK.CSTYLE_CAST_EXPR and p.type.get_canonical().kind == TK.VOID):
            return 'unused', None, None
        return 'passed on', None, None

    def variable_uses(self, var, ancestors, manager):
        """A local the answer is kept in: each later use is a test, or lies
        where a test has shown it (or the manager) is not null."""
        root = ancestors[-1] if ancestors else None
        if root is None:
            return 'passed on', None, None
        tested = False
        returns = None
        stack = [(root, None)]
        while stack:
            c, up = stack.pop()
            if c.kind == CK.DECL_REF_EXPR and c.referenced is not None and c.referenced == var:
                chain = []
                node = up
                while node is not None:
                    chain.append(node[0])
                    node = node[1]
                status, _, returned = self.answer_use(c, chain, manager)
                if status == 'returned':
                    returns = returned
                elif status == 'tested':
                    tested = True
                elif status in ('dereferenced', 'passed on', 'variable'):
                    facts = self.guards(c, chain, var)
                    if ('var', var.hash) not in facts and ('alive', manager) not in facts:
                        return ('dereferenced' if status == 'dereferenced' else 'used untested'), \
                            c.location.line, returns
                    tested = True
                continue
            for child in c.get_children():
                stack.append((child, (c, up)))
        if returns is not None:
            return 'returned', None, returns
        return ('tested' if tested else 'unused'), None, None

    def guards(self, node, ancestors, var=None):
        """What is known where `node` is evaluated, from the conditions
        around it: {('var', hash)} a local is not null, {('alive', T)}
        manager T is there (its getInstance answers it). Inside a lambda
        only what holds for `var` as the lambda copies it where it is made."""
        facts = set()
        child = node
        copied = False
        for p in ancestors:
            k = p.kind
            if k == CK.LAMBDA_EXPR and var is not None and self.copies(p, var.spelling):
                copied = True
                child = p
                continue
            if k == CK.LAMBDA_EXPR or k in FUNCTION_KINDS:
                break
            if k in (CK.IF_STMT, CK.WHILE_STMT):
                condition, rest = self.condition_of(p)
                if condition is not None and rest:
                    if rest[0] == child:
                        facts |= self.known(condition, True)
                    elif k == CK.IF_STMT and len(rest) > 1 and rest[1] == child:
                        facts |= self.known(condition, False)
            elif k == CK.CONDITIONAL_OPERATOR:
                kids = list(p.get_children())
                if len(kids) == 3:
                    if kids[1] == child:
                        facts |= self.known(kids[0], True)
                    elif kids[2] == child:
                        facts |= self.known(kids[0], False)
            elif k == CK.BINARY_OPERATOR:
                kids = list(p.get_children())
                if len(kids) == 2 and kids[1] == child:
                    op = self.operator(p)
                    if op == '&&':
                        facts |= self.known(kids[0], True)
                    elif op == '||':
                        facts |= self.known(kids[0], False)
            elif k == CK.COMPOUND_STMT:
                # An `if (!t) return ...;` before the statement: past it, t is there.
                for statement in p.get_children():
                    if statement == child:
                        break
                    if statement.kind == CK.IF_STMT:
                        condition, rest = self.condition_of(statement)
                        if condition is not None and len(rest) == 1 and self.leaves(rest[0]):
                            facts |= self.known(condition, False)
            child = p
        if copied:
            facts = {f for f in facts if f == ('var', var.hash)}
        return facts

    def copies(self, lam, name):
        """Whether a lambda captures `name` by copy (`[name]`, `[=]`)."""
        tokens = [t.spelling for t in lam.get_tokens()]
        if not tokens or tokens[0] != '[':
            return False
        captures = tokens[1:tokens.index(']')] if ']' in tokens else []
        if name in captures:
            i = captures.index(name)
            return i == 0 or captures[i - 1] != '&'
        return bool(captures) and captures[0] == '='

    def leaves(self, statement):
        k = statement.kind
        if k in (CK.RETURN_STMT, CK.BREAK_STMT, CK.CONTINUE_STMT, CK.GOTO_STMT, CK.CXX_THROW_EXPR):
            return True
        if k == CK.COMPOUND_STMT:
            kids = list(statement.get_children())
            return bool(kids) and self.leaves(kids[-1])
        return False

    def known(self, condition, truth):
        """What a condition being `truth` shows (see guards)."""
        c = self.strip_parens(condition)
        if c is None:
            return set()
        k = c.kind
        if k == CK.DECL_REF_EXPR:
            ref = c.referenced
            if truth and ref is not None and ref.kind == CK.VAR_DECL and \
                    ref.type.get_canonical().kind == TK.POINTER:
                return {('var', ref.hash)}
            return set()
        if k == CK.UNARY_OPERATOR and self.operator(c) == '!':
            kids = list(c.get_children())
            return self.known(kids[0], not truth) if kids else set()
        if k == CK.BINARY_OPERATOR:
            kids = list(c.get_children())
            if len(kids) != 2:
                return set()
            op = self.operator(c)
            if op == '&&' and truth:
                return self.known(kids[0], True) | self.known(kids[1], True)
            if op == '||' and not truth:
                return self.known(kids[0], False) | self.known(kids[1], False)
            if op in ('==', '!='):
                nulls = [self.is_null(x) for x in kids]
                if nulls[0] != nulls[1] and truth == (op == '!='):
                    return self.known(kids[1] if nulls[0] else kids[0], True)
            return set()
        if k == CK.CALL_EXPR and c.referenced is not None:
            destroyed = self.singleton_member(c.referenced, 'isDestroyed')
            if destroyed is not None and not truth:
                return {('alive', destroyed)}
            made = self.singleton_member(c.referenced, 'getInstance')
            if made is not None and truth:
                return {('alive', made)}
        return set()

    # -- calls into Lua (read by tools/check_lua_errors.py)

    def plain_name(self, decl):
        """A declaration's qualified name without empty parts (a C function
        inside extern "C" has them)."""
        return '::'.join(p for p in self.qualname(decl).split('::') if p)

    def evaluate(self, c):
        """The integer value of a constant expression, or None."""
        lib = ci.conf.lib
        f = lib.clang_Cursor_Evaluate
        if not getattr(f, '_set_up', False):
            f.argtypes = [ci.Cursor]
            f.restype = ctypes.c_void_p
            lib.clang_EvalResult_getKind.argtypes = [ctypes.c_void_p]
            lib.clang_EvalResult_getKind.restype = ctypes.c_int
            lib.clang_EvalResult_getAsInt.argtypes = [ctypes.c_void_p]
            lib.clang_EvalResult_getAsInt.restype = ctypes.c_int
            lib.clang_EvalResult_dispose.argtypes = [ctypes.c_void_p]
            f._set_up = True
        result = f(c)
        if not result:
            return None
        try:
            return lib.clang_EvalResult_getAsInt(result) if lib.clang_EvalResult_getKind(result) == 1 else None
        finally:
            lib.clang_EvalResult_dispose(result)

    def written_name(self, c, default):
        """The name a call is written with: a macro's (lua_pushliteral
        expands to lua_pushlstring) when the call comes from one."""
        path = self.file_of(c)
        lines = self.lines_memo.get(path)
        if lines is None:
            try:
                with open(path, encoding='utf-8', errors='replace') as f:
                    lines = f.read().splitlines()
            except (OSError, TypeError):
                lines = []
            self.lines_memo[path] = lines
        line, column = c.location.line, c.location.column
        if 0 < line <= len(lines):
            m = re.match(r'[A-Za-z_]\w*', lines[line - 1][column - 1:])
            if m and m.group(0).startswith(('lua_', 'luaL_')):
                return m.group(0)
        return default

    def lua_raising(self, c):
        """The name a call that can raise a Lua error is shown by, or None."""
        for decl in self.named_decls(c):
            name = self.plain_name(decl)
            if name in LUA_RAISING:
                args = list(c.get_arguments())
                if name == 'lua_pushcclosure' and len(args) == 3 and self.evaluate(args[2]) == 0:
                    return None
                if name == 'lua_gc' and len(args) >= 2 and self.evaluate(args[1]) in LUA_GC_QUIET:
                    return None
                return self.written_name(c, name)
            params = [p for p in decl.get_children() if p.kind == CK.PARM_DECL]
            if name == 'luabind::adl::object::object' and \
                    (len(params) < 2 or 'lua_State' not in params[0].type.spelling):
                continue  # an object taken from the stack, or a copy
            if name == 'luabind::detail::basic_iterator::basic_iterator' and \
                    (len(params) != 1 or 'basic_iterator' in params[0].type.spelling):
                continue  # the end, or a copy
            if name in LUABIND_RAISING:
                return LUABIND_RAISING[name]
            if name.startswith('boost::iterators::') and \
                    any('luabind::detail::basic_iterator' in a.type.get_canonical().spelling for a in c.get_arguments()):
                return 'luabind::iterator'  # a step (lua_next) or a comparison of keys
        ref = c.referenced
        if ref is not None and ref.kind in (CK.FIELD_DECL, CK.VAR_DECL, CK.PARM_DECL) and \
                ref.type.get_canonical().spelling == 'int (*)(lua_State *)':
            return 'lua_CFunction'  # a C function Lua would call, called by hand
        return None

    def lua_call(self, c, up, scope):
        shown = self.lua_raising(c)
        if shown is None:
            return
        context, usr, alive = self.lua_context(c, up)
        string = False
        if shown in ('lua_tostring', 'lua_tolstring'):
            args = list(c.get_arguments())
            string = len(args) >= 2 and self.lua_string_known(c, up, self.lua_index(args[1]))
        self.lua_raises.append([self.file_of(c), c.location.line, c.location.column, scope, shown, context, usr,
                                sorted(set(alive)), string, self.line_text(c)])

    def lua_site(self, c, up, edge):
        context, usr, alive = self.lua_context(c, up)
        self.lua_sites.append(list(edge) + [context, usr, sorted(set(alive)), self.file_of(c), c.location.line])

    def lua_context(self, c, up):
        """Where a call runs: ('protected' | 'registration', usr of the
        function around, alive) inside the body of a protected call;
        ('function', usr, alive) in a function, through the lambdas it calls
        at once; ('handler', usr, alive) in a lambda kept to run later;
        ('static', '', alive) in an initialiser outside any function.
        `alive`: what has a destructor and lives at the call in the frames a
        raise would jump over up to there (locals, the temporaries of the
        statement, a caught exception)."""
        alive = self.lua_temporaries(c, up)
        child, node = c, up
        while node is not None:
            anc, parent = node
            k = anc.kind
            if k == CK.COMPOUND_STMT:
                alive += self.lua_alive_before(anc, child)
            elif k in (CK.IF_STMT, CK.WHILE_STMT, CK.SWITCH_STMT, CK.FOR_STMT, CK.CXX_FOR_RANGE_STMT):
                for part in anc.get_children():
                    if part == child:
                        break
                    if part.kind == CK.VAR_DECL:
                        alive += self.lua_alive_variables([part])
                    elif part.kind == CK.DECL_STMT:
                        alive += self.lua_alive_variables(part.get_children())
                    elif k == CK.CXX_FOR_RANGE_STMT and part.kind.is_expression() and self.lua_temporary(part):
                        alive.append(f'the loop\'s range ({part.type.spelling})')
            elif k == CK.CXX_CATCH_STMT:
                kids = list(anc.get_children())
                if kids and kids[-1] == child:
                    alive.append('the exception being handled')
            elif k == CK.LAMBDA_EXPR:
                role = self.lua_lambda_role(anc, parent)
                if role in ('protected', 'registration', 'handler'):
                    return role, self.lua_function_around(parent), alive
                alive += self.lua_temporaries(anc, parent, itself=True)
            elif k in FUNCTION_KINDS:
                return 'function', self.node_usr(anc), alive
            child, node = anc, parent
        return 'static', '', alive

    def lua_function_around(self, node):
        while node is not None:
            if node[0].kind in FUNCTION_KINDS:
                return self.node_usr(node[0])
            node = node[1]
        return ''

    def lua_lambda_role(self, lam, up):
        """'protected' or 'registration' for the body handed to a protected
        call, 'now' for a lambda the function calls (at once, or kept in a
        variable of its own), 'handler' for one kept to run later."""
        key = ('role', lam.hash)
        if key in self.lua_memo:
            return self.lua_memo[key]
        role = None
        node = up
        while node is not None and node[0].kind in (CK.UNEXPOSED_EXPR, CK.PAREN_EXPR):
            node = node[1]
        if node is not None and node[0].kind == CK.CALL_EXPR:
            for decl in self.named_decls(node[0]):
                role = PROTECTED_CALLS.get(self.plain_name(decl), role)
        if role is None:
            target = self.lambda_target(lam, lam.type, up)
            role = 'now' if target is None or self.kept_local is not None else 'handler'
        self.lua_memo[key] = role
        return role

    def lua_function_use(self, c, ref, up):
        """A function named other than in a call of it: how Lua or the
        engine reaches it then."""
        decls = self.overloads(ref) if ref.kind == CK.OVERLOADED_DECL_REF else [ref]
        decls = [d for d in decls if d.kind in FUNCTION_KINDS and self.in_src(d)]
        if not decls:
            return
        node = up
        address = False
        while node is not None and node[0].kind in (CK.UNEXPOSED_EXPR, CK.PAREN_EXPR, CK.UNARY_OPERATOR,
                                                   CK.CXX_STATIC_CAST_EXPR, CK.CSTYLE_CAST_EXPR,
                                                   CK.CXX_REINTERPRET_CAST_EXPR):
            address = address or node[0].kind == CK.UNARY_OPERATOR
            node = node[1]
        how = None
        if node is not None and node[0].kind == CK.CALL_EXPR:
            call = node[0]
            if not address and (call.referenced is not None and call.referenced in decls or
                                self.is_first_child(call, self.lua_below(c, call, up))):
                return  # the function called
            names = {self.plain_name(d) for d in self.named_decls(call)} or {self.chained_class(call) + '::'}
            if names & REGISTRATION_INSTALLERS:
                how = 'registration'
            elif any(PROTECTED_CALLS.get(n) for n in names):
                how = 'body'
            elif any(n.startswith('luabind::') for n in names):
                how = 'bound'
        for decl in decls:
            kind = how
            if kind is None:
                kind = 'cfunction' if decl.type.get_canonical().spelling == 'int (lua_State *)' else 'address'
            self.lua_entries[self.node_usr(decl)].add(kind)

    def chained_class(self, call):
        """The class a call of a member names in a template
        (`class_<T>(name).def(...).def(...)`), followed down its chain to
        the first object whose type names its class, or ''."""
        while call is not None:
            kids = list(call.get_children())
            member = self.strip(kids[0]) if kids else None
            if member is None or member.kind != CK.MEMBER_REF_EXPR:
                return ''
            inner = [k for k in member.get_children() if k.kind not in NAME_REFS]
            if not inner:
                return ''
            obj = self.strip(inner[0])
            decl = obj.type.get_canonical().get_declaration()
            if decl.kind != CK.NO_DECL_FOUND:
                return self.plain_name(decl)
            call = obj if obj.kind == CK.CALL_EXPR and obj.referenced is None else None
        return ''

    def lua_below(self, c, ancestor, up):
        """The child of `ancestor` on the way down to c."""
        child, node = c, up
        while node is not None and node[0] != ancestor:
            child, node = node[0], node[1]
        return child

    def lua_converted_parameters(self, c):
        """The parameters luabind would make an object with a destructor for
        in its own frame, if Lua called the function through a binding:
        those taken by value or by const reference of such a class."""
        found = []
        for p in c.get_children():
            if p.kind != CK.PARM_DECL:
                continue
            t = p.type.get_canonical()
            if t.kind == TK.LVALUEREFERENCE:
                t = t.get_pointee()
                if not t.is_const_qualified():
                    continue
            if t.kind == TK.RECORD and self.lua_destructs(t):
                found.append(f'{p.spelling} ({p.type.spelling})')
        return found

    # What only destroys what its arguments are: its destructor does
    # something exactly when one of theirs does.
    VALUE_TEMPLATES = {'std::pair', 'std::tuple', 'std::optional', 'boost::optional', 'std::array',
                       'boost::optional_detail::optional_base'}

    def lua_destructs(self, t):
        """Whether an object of this type has a destructor that does
        anything: its own (not defaulted), a virtual one, or one of a base
        or a member. A library template whose bases the parse does not
        show (an implicit instantiation) counts as having one, unless it
        only holds its arguments (VALUE_TEMPLATES)."""
        t = t.get_canonical()
        while t.kind in (TK.CONSTANTARRAY, TK.INCOMPLETEARRAY):
            t = t.element_type.get_canonical()
        if t.kind != TK.RECORD:
            return False
        key = ('destructs', t.spelling)
        if key in self.lua_memo:
            return self.lua_memo[key]
        self.lua_memo[key] = False  # a type that holds itself
        decl = t.get_declaration()
        result = False
        if t.spelling.startswith('(lambda at'):
            result = any(self.lua_destructs(f.type) for f in t.get_fields())
        else:
            name = '::'.join(p for p in self.qualname(decl).split('::') if p and p != '__cxx11')
            template = ci.conf.lib.clang_getSpecializedCursorTemplate(decl)
            if name in self.VALUE_TEMPLATES:
                result = any(self.lua_destructs(t.get_template_argument_type(i))
                             for i in range(max(t.get_num_template_arguments(), 0)))
            else:
                own = list(decl.get_children())
                pattern = template.get_definition() or template if template is not None and not own else None
                shape = list(pattern.get_children()) if pattern is not None else own
                if pattern is None and decl.get_definition() is None:
                    result = True  # not defined here: nothing is known of it
                for child in shape:
                    if child.kind == CK.DESTRUCTOR and (child.is_virtual_method() or not child.is_default_method()):
                        result = True
                    elif child.kind == CK.CXX_BASE_SPECIFIER:
                        if pattern is not None or self.lua_destructs(child.type):
                            result = True
                if not result:
                    result = any(self.lua_destructs(f.type) for f in t.get_fields())
        self.lua_memo[key] = result
        return result

    def lua_pattern_destructs(self, decl):
        """Whether a class template's objects may have a destructor that
        does anything: its own, or a base or member that may."""
        if decl is None or decl.kind not in CLASS_KINDS:
            return False
        decl = decl.get_definition() or decl
        for child in decl.get_children():
            if child.kind == CK.DESTRUCTOR and (child.is_virtual_method() or not child.is_default_method()):
                return True
            if child.kind == CK.CXX_BASE_SPECIFIER:
                return True
            if child.kind == CK.FIELD_DECL:
                t = child.type.get_canonical()
                if t.kind == TK.RECORD and self.lua_destructs(t) or t.kind == TK.UNEXPOSED:
                    return True
        return False

    def lua_alive_variables(self, cursors):
        alive = []
        for v in cursors:
            if v.kind != CK.VAR_DECL or v.storage_class in (ci.StorageClass.STATIC, ci.StorageClass.EXTERN):
                continue
            t = v.type.get_canonical()
            if t.kind not in (TK.LVALUEREFERENCE, TK.RVALUEREFERENCE) and self.lua_destructs(t):
                alive.append(f'{v.spelling} ({v.type.spelling})')
        return alive

    def lua_alive_before(self, block, child):
        """The variables with a destructor a block has made before `child`."""
        key = ('block', block.hash, block.extent.start.offset)
        memo = self.lua_memo.get(key)
        if memo is None:
            memo = []
            alive = []
            for statement in block.get_children():
                memo.append((statement, list(alive)))
                if statement.kind == CK.DECL_STMT:
                    alive = alive + self.lua_alive_variables(statement.get_children())
            self.lua_memo[key] = memo
        for statement, alive in memo:
            if statement == child:
                return list(alive)
        return []

    def lua_temporary(self, c):
        """The type of the temporary with a destructor an expression makes,
        or None."""
        k = c.kind
        if k in (CK.LAMBDA_EXPR, CK.CXX_FUNCTIONAL_CAST_EXPR):
            return c.type.spelling if self.lua_destructs(c.type) else None
        if k != CK.CALL_EXPR:
            return None
        ref = c.referenced
        if ref is None:
            # In a template: a temporary if what a candidate returns by
            # value may have a destructor.
            for decl in self.named_decls(c):
                if decl.kind in FUNCTION_KINDS and decl.kind != CK.CONSTRUCTOR:
                    result = decl.result_type.get_canonical()
                    if result.kind == TK.RECORD and self.lua_destructs(result) or \
                            result.kind == TK.UNEXPOSED and self.lua_pattern_destructs(result.get_declaration()):
                        return decl.result_type.spelling
            return None
        if ref.kind == CK.CONSTRUCTOR:
            return c.type.spelling if self.lua_destructs(c.type) else None
        if ref.kind in FUNCTION_KINDS:
            result = ref.result_type.get_canonical()
            if result.kind == TK.RECORD and self.lua_destructs(result):
                return c.type.spelling
        return None

    def lua_copies(self, call):
        """In a template, the arguments of a call its arguments choose that
        are copied into a parameter taken by value: the copy lives in this
        frame until the statement ends."""
        found = []
        args = list(call.get_arguments())
        for decl in self.named_decls(call):
            if decl.kind not in FUNCTION_KINDS:
                continue
            params = [p for p in decl.get_children() if p.kind == CK.PARM_DECL]
            for arg, param in zip(args, params):
                if param.type.get_canonical().kind in (TK.LVALUEREFERENCE, TK.RVALUEREFERENCE):
                    continue
                t = arg.type.get_canonical()
                if t.kind in (TK.LVALUEREFERENCE, TK.RVALUEREFERENCE):
                    t = t.get_pointee().get_canonical()
                if t.kind == TK.RECORD and self.lua_destructs(t) or \
                        t.kind == TK.UNEXPOSED and self.lua_pattern_destructs(t.get_declaration()):
                    found.append((arg, f'a copy of {arg.type.spelling} for {self.plain_name(decl)}'))
        return found

    def lua_temporaries(self, c, up, itself=False):
        """The temporaries with a destructor of c's statement that may live
        while c runs: all but those c is part of (with `itself`, c too: a
        lambda called at once). A lambda's body is a frame of its own, and
        what a declaration or a return initialises is no temporary."""
        root, node = c, up
        above = set()
        while node is not None and node[0].kind.is_expression() and node[0].kind != CK.LAMBDA_EXPR:
            root = node[0]
            above.add(root.hash)
            node = node[1]
        key = ('temporaries', root.hash, root.extent.start.offset)
        found = self.lua_memo.get(key)
        if found is None:
            found = []
            made = root
            if node is not None and node[0].kind in (CK.VAR_DECL, CK.RETURN_STMT, CK.FIELD_DECL):
                while made.kind in (CK.UNEXPOSED_EXPR, CK.PAREN_EXPR):
                    kids = list(made.get_children())
                    if len(kids) != 1:
                        break
                    made = kids[0]
            else:
                made = None
            stack = [root]
            while stack:
                x = stack.pop()
                made_here = None if made is not None and x == made else self.lua_temporary(x)
                if made_here:
                    found.append((x, f'a temporary {made_here}'))
                if x.kind == CK.CALL_EXPR and x.referenced is None:
                    found += self.lua_copies(x)
                if x.kind != CK.LAMBDA_EXPR:
                    stack.extend(x.get_children())
            self.lua_memo[key] = found
        return [what for x, what in found if (itself or x != c) and x.hash not in above]

    def lua_index(self, c):
        """What a stack index argument is, to compare it with another:
        ('int', value) or ('var', declaration), or None."""
        c = self.strip_parens(c)
        if c is None:
            return None
        value = self.evaluate(c)
        if value is not None:
            return ('int', value)
        if c.kind == CK.DECL_REF_EXPR and c.referenced is not None:
            return ('var', c.referenced.hash)
        return None

    LUA_TSTRING = 4
    # An index at or above 1, or at or below the first pseudo-index
    # (LUA_REGISTRYINDEX, then the upvalues), names one value whatever the
    # top; one from -1 down names another after every push or pop.
    LUA_FIRST_PSEUDO = -1001000
    # What Lua's API only reads: it moves no value on the stack and makes
    # none (a value made may take a step of the collector, whose finalizers
    # run Lua code).
    LUA_STILL = {
        'lua_gettop', 'lua_absindex', 'lua_checkstack', 'lua_type', 'lua_typename', 'lua_isnumber',
        'lua_isstring', 'lua_iscfunction', 'lua_isuserdata', 'lua_tonumberx', 'lua_tointegerx', 'lua_tounsignedx',
        'lua_toboolean', 'lua_tocfunction', 'lua_touserdata', 'lua_tothread', 'lua_topointer', 'lua_rawlen',
        'lua_rawequal', 'lua_status', 'lua_getstack', 'lua_gethook', 'lua_gethookmask', 'lua_gethookcount',
        'lua_upvalueid', 'lua_version',
    }
    # What pushes a value it does not make: an index counted from the
    # bottom still names its value afterwards (lua_pushcclosure only with
    # no upvalue).
    LUA_PUSHING = {
        'lua_pushnil', 'lua_pushnumber', 'lua_pushinteger', 'lua_pushunsigned', 'lua_pushboolean',
        'lua_pushlightuserdata', 'lua_pushvalue', 'lua_pushthread', 'lua_pushcclosure', 'lua_rawgeti',
        'lua_rawgetp', 'lua_getupvalue', 'lua_getuservalue', 'lua_getmetatable',
    }

    def lua_type_of(self, c):
        """(index, local) when `c` tells the type of a stack index: the
        call lua_type(L, i) itself (local None), or a const local
        initialised so (local: the one whose initialiser makes the call)."""
        c = self.strip_parens(c)
        if c is None:
            return None
        if c.kind == CK.DECL_REF_EXPR and c.referenced is not None and c.referenced.kind == CK.VAR_DECL:
            inits = [x for x in c.referenced.get_children() if x.kind.is_expression()]
            if inits and c.referenced.type.is_const_qualified():
                found = self.lua_type_of(inits[-1])
                if found is not None:
                    return found[0], c.referenced if found[1] is None else found[1]
            return None
        if c.kind == CK.CALL_EXPR and c.referenced is not None and self.plain_name(c.referenced) == 'lua_type':
            args = list(c.get_arguments())
            index = self.lua_index(args[1]) if len(args) == 2 else None
            return None if index is None else (index, None)
        return None

    def lua_strings(self, condition, truth):
        """The indexes a condition being `truth` shows to hold strings, each
        with the local holding the type it compares (None: it calls
        lua_type itself)."""
        c = self.strip_parens(condition)
        if c is None:
            return {}
        if c.kind == CK.UNARY_OPERATOR and self.operator(c) == '!':
            kids = list(c.get_children())
            return self.lua_strings(kids[0], not truth) if kids else {}
        if c.kind != CK.BINARY_OPERATOR:
            return {}
        kids = list(c.get_children())
        if len(kids) != 2:
            return {}
        op = self.operator(c)
        if op == '&&' and truth or op == '||' and not truth:
            found = self.lua_strings(kids[0], truth)
            for index, local in self.lua_strings(kids[1], truth).items():
                if index not in found or local is None:
                    found[index] = local
            return found
        if op in ('==', '!=') and truth == (op == '=='):
            for a, b in (kids, kids[::-1]):
                tested = self.lua_type_of(a)
                if tested is not None and self.evaluate(b) == self.LUA_TSTRING:
                    return {tested[0]: tested[1]}
        return {}

    def lua_string_known(self, c, up, index):
        """Whether the value at `index` is known to be a string where c
        runs (lua_tolstring then makes nothing): a test of its lua_type
        around it (an if, a ?:, the left of && or ||), an `if` before it
        that leaves otherwise, or the LUA_TSTRING case of a switch on its
        type; and nothing that may run between the test and c changes what
        `index` names (lua_index_kept). Walking up from c, `stretch`
        gathers what may run before c since the test, up to the test, or on
        to the declaration of the const local the test reads the type from.
        A loop on the way would run its body's other turns in between too:
        the test must be inside the loop."""
        if index is None:
            return False
        stretch = []
        local = None  # once the test is found: the local its type was kept in
        child, node = c, up
        while node is not None:
            p = node[0]
            k = p.kind
            if k in FUNCTION_KINDS or k == CK.LAMBDA_EXPR or k in LOOP_KINDS:
                return False
            kids = list(p.get_children())
            shown = {}
            if k == CK.COMPOUND_STMT:
                verdict, local, switch = self.lua_string_before(p, node[1], kids, child, index, local, stretch)
                if verdict is not None:
                    return verdict
                if switch is not None:
                    child, node = switch[0], switch[1]  # on from the switch that tested the type
                else:
                    child, node = p, node[1]
                continue
            if k in (CK.CASE_STMT, CK.DEFAULT_STMT, CK.LABEL_STMT):
                # Entered from elsewhere: the block it is in weighs that.
                parent = node[1][0] if node[1] is not None else None
                if parent is None or parent.kind not in (CK.COMPOUND_STMT, CK.CASE_STMT, CK.DEFAULT_STMT,
                                                         CK.LABEL_STMT):
                    return False
            elif local is None and k in (CK.IF_STMT, CK.CONDITIONAL_OPERATOR):
                condition, rest = self.condition_of(p)
                if condition is not None and rest and rest[0] == child:
                    shown = self.lua_strings(condition, True)
                elif condition is not None and len(rest) > 1 and rest[1] == child:
                    shown = self.lua_strings(condition, False)
            elif local is None and k == CK.BINARY_OPERATOR and len(kids) == 2 and kids[1] == child:
                op = self.operator(p)
                condition = kids[0]
                shown = self.lua_strings(condition, op == '&&') if op in ('&&', '||') else {}
            if index not in shown:
                stretch += self.lua_run_before(p, kids, child)
            elif shown[index] is None:
                stretch.append(condition)
                return self.lua_index_kept(index, stretch)
            else:
                stretch.append(condition)
                local = shown[index]
            child, node = p, node[1]
        return False

    def lua_string_before(self, block, up, kids, child, index, local, stretch):
        """lua_string_known in a block, from its statement `child` back,
        gathering what runs before into `stretch`: (verdict, local, switch)
        with verdict True or False when that decides, else None to go on
        up, from the node of the switch whose LUA_TSTRING case this block
        holds when `switch`; `local` as found."""
        at = next((i for i, kid in enumerate(kids) if kid == child), None)
        if at is None:
            return False, local, None
        switch = up[0] if up is not None and up[0].kind == CK.SWITCH_STMT else None
        for j in range(at, -1, -1):
            labels, inner = self.labels_of(kids[j])
            if j < at:
                if local is not None and inner.kind == CK.DECL_STMT and \
                        any(d.kind == CK.VAR_DECL and d == local for d in inner.get_children()):
                    stretch.append(kids[j])
                    return self.lua_index_kept(index, stretch), local, None
                condition, rest = self.condition_of(inner) if inner.kind == CK.IF_STMT else (None, [])
                shown = self.lua_strings(condition, False) if local is None and condition is not None and \
                    len(rest) == 1 and self.leaves(rest[0]) else {}
                if index in shown:
                    stretch.append(condition)
                    if shown[index] is None:
                        return self.lua_index_kept(index, stretch), local, None
                    local = shown[index]
                    continue  # the if runs its test whichever way it is entered
                stretch.append(kids[j])
            if not labels:
                continue
            # Entered at a label too: from a goto, or from a switch.
            if local is not None or switch is None or any(x.kind == CK.LABEL_STMT for x in labels):
                return False, local, None
            condition, _ = self.condition_of(switch)
            tested = self.lua_type_of(condition) if condition is not None else None
            if tested is None or tested[0] != index:
                # A switch on something else: a test before it may hold.
                stretch += kids[:j]
                return None, local, None
            case = list(labels[0].get_children()) if len(labels) == 1 and labels[0].kind == CK.CASE_STMT else []
            if not case or self.evaluate(case[0]) != self.LUA_TSTRING or \
                    j > 0 and not self.leaves(self.labels_of(kids[j - 1])[1]):
                return False, local, None  # another type may come here
            stretch.append(condition)
            if tested[1] is None:
                return self.lua_index_kept(index, stretch), local, None
            return None, tested[1], up
        return None, local, None

    def labels_of(self, statement):
        """The case, default and goto labels a statement carries, and the
        statement under them."""
        labels = []
        while statement.kind in (CK.CASE_STMT, CK.DEFAULT_STMT, CK.LABEL_STMT):
            labels.append(statement)
            kids = list(statement.get_children())
            if not kids:
                break
            statement = kids[-1]
        return labels, statement

    def lua_run_before(self, p, kids, child):
        """The parts of p that may run before its part `child`: what comes
        before it in a statement or a sequenced operator (not the branch
        not taken), every other operand of any other expression."""
        at = next((i for i, kid in enumerate(kids) if kid == child), None)
        if at is None:
            return kids
        if p.kind in (CK.IF_STMT, CK.CONDITIONAL_OPERATOR):
            _, rest = self.condition_of(p)
            if len(rest) > 1 and rest[1] == child:
                return [kid for kid in kids[:at] if kid != rest[0]]
            return kids[:at]
        if not p.kind.is_expression() or p.kind == CK.BINARY_OPERATOR and self.operator(p) in ('&&', '||', ','):
            return kids[:at]
        return kids[:at] + kids[at + 1:]

    def lua_index_kept(self, index, stretch):
        """Whether nothing in `stretch` changes what `index` names: no call
        that may move a value on the stack or make one (lua_call_keeps),
        and, for an index in a variable, no write to it."""
        bottom = index[0] == 'int' and (index[1] > 0 or index[1] <= self.LUA_FIRST_PSEUDO)
        todo = [(part, None) for part in stretch]
        while todo:
            c, parent = todo.pop()
            if c.kind == CK.LAMBDA_EXPR:
                continue  # made, not run here; calling it is a call of a functor
            if c.kind == CK.CALL_EXPR and not self.lua_call_keeps(c, bottom):
                return False
            if index[0] == 'var' and c.kind == CK.DECL_REF_EXPR and c.referenced is not None and \
                    c.referenced.hash == index[1] and parent is not None and self.writes_to(parent, c):
                return False
            todo += [(kid, c) for kid in c.get_children()]
        return True

    def writes_to(self, parent, ref):
        """Whether `parent` assigns to, steps or takes the address of the
        variable `ref` names."""
        kids = list(parent.get_children())
        if parent.kind == CK.COMPOUND_ASSIGNMENT_OPERATOR or \
                parent.kind == CK.BINARY_OPERATOR and self.operator(parent) == '=':
            return bool(kids) and kids[0] == ref
        return parent.kind == CK.UNARY_OPERATOR and self.operator(parent) in ('++', '--', '&')

    def lua_call_keeps(self, c, bottom):
        """Whether a call leaves every value on the stack where it is, when
        `bottom` those counted from the bottom only: a call of Lua's API
        that only reads (or, `bottom`, only pushes a value it does not
        make), or a call handed neither a lua_State nor a luabind value
        (what a lambda or another functor holds is not seen: its call
        may change anything)."""
        decls = self.named_decls(c)
        names = {self.plain_name(d) for d in decls}
        if names and names <= self.LUA_STILL:
            return True
        if bottom and names and names <= self.LUA_PUSHING:
            args = list(c.get_arguments())
            return names != {'lua_pushcclosure'} or len(args) == 3 and self.evaluate(args[2]) == 0
        if any(name.startswith(('lua_', 'luaL_', 'luaopen_')) for name in names) or \
                any(d.spelling == 'operator()' for d in decls):
            return False
        types = [a.type for a in c.get_arguments()]
        kids = list(c.get_children())
        callee = self.strip(kids[0]) if kids else None
        if callee is not None and callee.kind == CK.MEMBER_REF_EXPR:
            types += [x.type for x in callee.get_children()]
        for d in decls:
            types += [x.type for x in d.get_arguments()]
        return not any('lua_State' in t.get_canonical().spelling or 'luabind::' in t.get_canonical().spelling
                       for t in types)

    # -- lambdas

    def lambda_place(self, c, closure, up, scope, what):
        """Where a lambda is kept (None when it is called at once, or
        followed where it is used), listed when it captures such a pointer."""
        target = self.lambda_target(c, closure, up)
        if target is None:
            return None
        held = set()
        for f in closure.get_canonical().get_fields():
            held |= self.held(f.type)
        label = 'lambda' if what == 'lambda' else what
        self.add(c, 'lambda', self.join(scope, f'{label}({target})'), held)
        return target

    def lambda_target(self, c, closure, up):
        """Where a lambda goes when it is kept; also sets kept_local to the
        function's own variable that keeps it, if one does."""
        self.kept_local = None
        closure_decl = closure.get_canonical().get_declaration()
        converted = False
        child = c
        node = up
        while node is not None:
            anc, parent = node
            k = anc.kind
            wrapper = k in (CK.UNEXPOSED_EXPR, CK.PAREN_EXPR, CK.CXX_FUNCTIONAL_CAST_EXPR,
                            CK.CXX_STATIC_CAST_EXPR, CK.CSTYLE_CAST_EXPR)
            if k == CK.CALL_EXPR:
                ref = anc.referenced
                wrapper = ref is not None and ref.kind == CK.CONSTRUCTOR
            if not wrapper:
                break
            if not self.same_record(anc.type, closure_decl):
                converted = True
            child = anc
            node = parent
        if node is None:
            return None
        anc = node[0]
        k = anc.kind
        target = None
        if k == CK.VAR_DECL:
            if converted or anc.storage_class == ci.StorageClass.STATIC or anc.semantic_parent.kind not in FUNCTION_KINDS:
                target = anc.spelling
                if self.is_local(anc):
                    self.kept_local = anc
            else:
                return None  # a local closure: followed where it is used
        elif k == CK.FIELD_DECL:
            target = anc.spelling
        elif k == CK.RETURN_STMT:
            target = 'return'
        elif k in FUNCTION_KINDS:
            # A constructor's member initialiser.
            target = 'init'
            previous = None
            for x in anc.get_children():
                if x == child and previous is not None:
                    target = previous.spelling
                    break
                if x.kind == CK.MEMBER_REF:
                    previous = x
        elif k == CK.CALL_EXPR:
            name = anc.spelling
            kids = list(anc.get_children())
            if name == 'operator=':
                target = self.text(kids[0]) if kids else name
                var = self.strip(kids[0]) if kids else None
                if var is not None and var.kind == CK.DECL_REF_EXPR and var.referenced is not None and \
                        self.is_local(var.referenced):
                    self.kept_local = var.referenced
            else:
                callee = self.callee_text(anc)
                if name == 'operator()' and kids and kids[0] == child and not converted:
                    return None  # called where it is made
                if not converted and name not in KEEPING_CALLS:
                    return None  # handed to a template that calls it at once
                target = callee
        elif converted:
            target = k.name.lower()
        else:
            return None
        return target

    def is_local(self, var):
        return var.kind == CK.VAR_DECL and var.storage_class != ci.StorageClass.STATIC and \
            var.semantic_parent is not None and var.semantic_parent.kind in FUNCTION_KINDS

    def same_record(self, t, decl):
        t = t.get_canonical()
        if t.kind in (TK.LVALUEREFERENCE, TK.RVALUEREFERENCE):
            t = t.get_pointee().get_canonical()
        return t.kind == TK.RECORD and t.get_declaration() == decl

    def callee_text(self, call):
        """The called expression as written: `onDestroy.connect`."""
        kids = list(call.get_children())
        if kids:
            text = self.text(self.strip(kids[0]))
            if text:
                return text
        return call.spelling

    # -- loops

    def strip(self, c):
        while c is not None and c.kind in (CK.UNEXPOSED_EXPR, CK.PAREN_EXPR, CK.CXX_STATIC_CAST_EXPR,
                                          CK.CSTYLE_CAST_EXPR, CK.CXX_CONST_CAST_EXPR):
            kids = list(c.get_children())
            if len(kids) != 1:
                break
            c = kids[0]
        return c

    def holds_destroyable_list(self, t):
        t = t.get_canonical()
        if t.kind in (TK.LVALUEREFERENCE, TK.RVALUEREFERENCE, TK.POINTER):
            t = t.get_pointee().get_canonical()
        if t.kind == TK.RECORD and (self.is_iterator(t) or t.spelling.startswith('(lambda at')):
            return frozenset()
        if t.kind not in (TK.RECORD, TK.CONSTANTARRAY, TK.INCOMPLETEARRAY):
            return frozenset()
        return self.held(t)

    def read_container(self, node, calls):
        """The container a call reads (`x.begin()`, `x[i]`, `std::size(x)`),
        when it holds such pointers: (cursor, held), else None."""
        if node.kind != CK.CALL_EXPR:
            return None
        name = node.spelling
        kids = list(node.get_children())
        if not kids:
            return None
        obj = None
        first = self.strip(kids[0])
        if name == 'operator[]' and 'operator[]' in calls:
            obj = kids[0]
        elif first is not None and first.kind == CK.MEMBER_REF_EXPR and name in calls:
            inner = list(first.get_children())
            obj = inner[0] if inner else None
        elif name in FREE_CALLS and (calls is HEAD_CALLS or calls is RANGE_CALLS) and name in calls | HEAD_CALLS:
            ref = node.referenced
            if ref is not None and ref.kind in (CK.FUNCTION_DECL, CK.FUNCTION_TEMPLATE) and len(kids) >= 2:
                obj = kids[1]
        if obj is None:
            return None
        held = self.holds_destroyable_list(obj.type)
        if not held:
            return None
        return (obj, held)

    def live(self, c):
        """Whether a container expression names a list that lives on (not a
        local copy or a temporary)."""
        c = self.strip(c)
        if c is None:
            return True
        k = c.kind
        if k in (CK.INIT_LIST_EXPR, CK.CXX_FUNCTIONAL_CAST_EXPR):
            return False  # a list made for the loop
        if k == CK.DECL_REF_EXPR:
            ref = c.referenced
            if ref is None:
                return True
            if ref.kind in (CK.VAR_DECL, CK.PARM_DECL):
                t = ref.type.get_canonical()
                if t.kind in (TK.LVALUEREFERENCE, TK.RVALUEREFERENCE):
                    return True
                if ref.kind == CK.PARM_DECL:
                    return False
                if ref.storage_class == ci.StorageClass.STATIC:
                    return True
                parent = ref.semantic_parent
                return parent is None or parent.kind not in FUNCTION_KINDS
            return True
        if k == CK.CALL_EXPR:
            ref = c.referenced
            if ref is None:
                return True
            if ref.kind == CK.CONSTRUCTOR:
                return False
            result = ref.result_type.get_canonical()
            return result.kind in (TK.LVALUEREFERENCE, TK.RVALUEREFERENCE, TK.POINTER)
        return True

    def loop(self, c, scope, state):
        children = list(c.get_children())
        if not children:
            return
        k = c.kind
        found = []
        if k == CK.CXX_FOR_RANGE_STMT:
            if len(children) >= 3:
                rng = children[1]
                held = self.holds_destroyable_list(rng.type)
                if held:
                    found.append((rng, held))
            head, body = [], children[-1]
        elif k == CK.DO_STMT:
            head, body = children[1:], children[0]
        else:
            head, body = children[:-1], children[-1]
        for part in head:
            for node in self.walk_own(part):
                hit = self.read_container(node, HEAD_CALLS)
                if hit:
                    found.append(hit)
                hit = self.traced(node, state)
                if hit:
                    found.append(hit)
        for node in self.walk_own(body):
            hit = self.read_container(node, BODY_CALLS)
            if hit:
                found.append(hit)
            hit = self.traced(node, state)
            if hit:
                found.append(hit)
            if node.kind == CK.ARRAY_SUBSCRIPT_EXPR:
                kids = list(node.get_children())
                if kids:
                    held = self.holds_destroyable_list(self.strip(kids[0]).type) \
                        if self.strip(kids[0]).type.get_canonical().kind != TK.POINTER else frozenset()
                    if held:
                        found.append((kids[0], held))
        self.add_walks(c, 'loop', scope, found, lambda expr: f'loop({expr})')

    def add_walks(self, c, kind, scope, found, name):
        """Records each walked list that is live once, under name(its text)."""
        done = set()
        for obj, held in found:
            if not self.live(obj):
                continue
            expr = self.text(self.strip_parens(obj))
            if expr in done:
                continue
            done.add(expr)
            self.add(c, kind, self.join(scope, name(expr)), held)

    def strip_parens(self, c):
        c = self.strip(c)
        while c is not None and c.kind == CK.PAREN_EXPR:
            kids = list(c.get_children())
            if len(kids) != 1:
                break
            c = self.strip(kids[0])
        return c

    def traced(self, node, state):
        if node.kind != CK.DECL_REF_EXPR:
            return None
        ref = node.referenced
        if ref is None:
            return None
        return state['traced'].get(ref.hash) if state else None

    def walk_own(self, root):
        """A loop's part without the loops and lambdas nested in it (they
        are places of their own)."""
        if root.kind in LOOP_KINDS or root.kind == CK.LAMBDA_EXPR:
            return
        stack = [root]
        while stack:
            c = stack.pop()
            yield c
            for child in c.get_children():
                if child.kind in LOOP_KINDS or child.kind == CK.LAMBDA_EXPR:
                    continue
                stack.append(child)


def overridden_cursors(c):
    """The methods a virtual method overrides, one level up."""
    lib = ci.conf.lib
    f = lib.clang_getOverriddenCursors
    if not getattr(f, '_set_up', False):
        f.argtypes = [ci.Cursor, ctypes.POINTER(ctypes.POINTER(ci.Cursor)), ctypes.POINTER(ctypes.c_uint)]
        f.restype = None
        lib.clang_disposeOverriddenCursors.argtypes = [ctypes.POINTER(ci.Cursor)]
        lib.clang_disposeOverriddenCursors.restype = None
        f._set_up = True
    out = ctypes.POINTER(ci.Cursor)()
    n = ctypes.c_uint(0)
    f(c, ctypes.byref(out), ctypes.byref(n))
    result = []
    for i in range(n.value):
        cursor = ci.Cursor.from_buffer_copy(out[i])
        cursor._tu = c._tu
        result.append(cursor)
    if n.value:
        lib.clang_disposeOverriddenCursors(out)
    return result


def init_kinds():
    global CLASS_KINDS, FUNCTION_KINDS, LOOP_KINDS, CALLABLE_KINDS, NAME_REFS
    CLASS_KINDS = (CK.CLASS_DECL, CK.STRUCT_DECL, CK.UNION_DECL, CK.CLASS_TEMPLATE,
                   CK.CLASS_TEMPLATE_PARTIAL_SPECIALIZATION)
    FUNCTION_KINDS = (CK.FUNCTION_DECL, CK.CXX_METHOD, CK.CONSTRUCTOR, CK.DESTRUCTOR, CK.CONVERSION_FUNCTION,
                      CK.FUNCTION_TEMPLATE)
    LOOP_KINDS = (CK.FOR_STMT, CK.WHILE_STMT, CK.DO_STMT, CK.CXX_FOR_RANGE_STMT)
    CALLABLE_KINDS = FUNCTION_KINDS
    NAME_REFS = (CK.TYPE_REF, CK.TEMPLATE_REF, CK.NAMESPACE_REF)


_index = None


def setup():
    global ci, CK, TK
    if ci is None:
        ci = load_clang()
        CK = ci.CursorKind
        TK = ci.TypeKind
        init_kinds()


def worker_init():
    global _index
    setup()
    _index = ci.Index.create()


def parse_unit(job):
    unit, flags, owned, roots, pch = job
    started = time.process_time()
    tu = None
    if pch:
        try:
            tu = _index.parse(unit, args=flags + ['-include-pch', pch])
            if any(d.severity >= ci.Diagnostic.Error for d in tu.diagnostics):
                tu = None
        except ci.TranslationUnitLoadError:
            tu = None
    if tu is None:
        try:
            tu = _index.parse(unit, args=flags)
        except ci.TranslationUnitLoadError as e:
            return {'unit': unit, 'errors': [f'{unit}: cannot parse ({e})'], 'owned': sorted(owned)}
    errors = [f'{d.location.file}:{d.location.line}: {d.spelling}' for d in tu.diagnostics
              if d.severity >= ci.Diagnostic.Error]
    parsed = time.process_time() - started
    walker = Walker(tu, set(owned), roots).run()
    return {'unit': unit, 'errors': errors[:5], 'owned': sorted(owned), 'seen': sorted(walker.seen_files),
            'places': walker.places, 'classes': walker.classes, 'functions': walker.functions,
            'calls': sorted(walker.calls), 'overrides': walker.overrides, 'class_info': walker.class_info,
            'managers': walker.manager_uses,
            'lua': {'raises': walker.lua_raises, 'sites': walker.lua_sites, 'params': walker.lua_params,
                    'entries': {usr: sorted(kinds) for usr, kinds in walker.lua_entries.items()}},
            'parse': parsed, 'walk': time.process_time() - started - parsed}


# ---- the whole tree ----------------------------------------------------------

def destroyable(classes):
    derived = collections.defaultdict(set)
    for cls, bases in classes.items():
        for b in bases:
            derived[b].add(cls)
    short = lambda name: name.split('::')[-1]
    found = {cls for cls in classes if short(cls) in ROOTS}
    todo = list(found)
    while todo:
        for d in derived.get(todo.pop(), ()):
            if d not in found:
                found.add(d)
                todo.append(d)
    for cls in list(found):
        todo = [cls]
        while todo:
            for b in classes.get(todo.pop(), ()):
                if b not in found and short(b) not in LIVENESS_BASES:
                    found.add(b)
                    todo.append(b)
    return found


def read_allowed(directory):
    allowed = {}
    errors = []
    for list_name in sorted(os.listdir(directory)):
        if not list_name.endswith('.txt'):
            continue
        list_path = os.path.join(directory, list_name)
        with open(list_path, encoding='utf-8') as f:
            for number, raw in enumerate(f, 1):
                line = raw.strip()
                if not line or line.startswith('#'):
                    continue
                key, sep, reason = line.partition(': ')
                if not sep or not reason.strip() or len(key.split()) != 2:
                    errors.append(f'{list_path}:{number}: expected "<file> <key>: <reason>"')
                    continue
                where = tuple(key.split())
                if where in allowed:
                    errors.append(f'{list_path}:{number}: "{key}" is listed twice')
                allowed[where] = (f'{list_path}:{number}', reason.strip())
    return allowed, errors


def parse_tree(build, src, jobs_count, also=()):
    """Every unit of src/ (and of the folders `also` names) parsed once, in
    `jobs_count` processes: one result per unit (its places, classes and
    call graph); those of `also` are marked so, and only the checks that ask
    for them read them."""
    roots = (src,) + tuple(also)
    tree = SourceTree(src, roots)
    jobs, fallback = plan(build, roots, tree)
    header_units = {unit for unit, _ in fallback.values()}
    # The heaviest first, so that no process is left with a long one at the end.
    jobs.sort(key=lambda j: -sum(os.path.getsize(p) for p in j[2]))
    with tempfile.TemporaryDirectory(prefix='kept-pointers-') as folder, \
            multiprocessing.Pool(max(1, jobs_count), initializer=worker_init) as pool:
        headers = {}

        def parse_all(batch):
            groups = collections.OrderedDict()
            for unit, flags, owned, variant in sorted(batch, key=lambda j: j[3] != 'small'):
                groups.setdefault((macro_flags(flags), variant), []).append(
                    (unit, flags, sorted(owned), roots))
            for key, group in groups.items():
                # A few units parse sooner without one.
                if key not in headers and len(group) >= PCH_MIN_UNITS:
                    headers[key] = pool.apply_async(build_pch, ((key[0], key[1], folder),))
            running = [pool.imap_unordered(parse_unit, [job + (headers[key].get() if key in headers else None,)
                                                         for job in group])
                       for key, group in groups.items()]
            done = [r for part in running for r in part]
            # A header its chosen source did not include after all (a
            # condition around the include): walked in its own unit.
            missing = []
            for r in done:
                if r['unit'] in header_units:
                    continue  # a header's own unit: nothing further to fall back on
                for path in sorted(set(r['owned']) - set(r.get('seen', r['owned']))):
                    if path in fallback:
                        unit, flags = fallback[path]
                        missing.append((unit, flags, [path], 'small'))
            return done + (parse_all(missing) if missing else [])

        # Every unit: the call graph needs them all, and the class hierarchy
        # comes whole from the files each unit walks.
        results = parse_all(jobs)
    for r in results:
        if not all(under(path, (src,)) for path in r['owned']):
            r['also'] = True
    return results


def parse_faults(results, src, also=()):
    """A unit that did not parse, and a file of src/ (or of the folders
    parsed with it) that no unit walked."""
    faults = []
    covered = set()
    for r in results:
        faults += [f'cannot parse {r["unit"]}: {e}' for e in r['errors']]
        covered.update(r.get('seen', []))
    for root in (src,) + tuple(also):
        for base, _, files in os.walk(root):
            for name in files:
                path = os.path.join(base, name)
                if name.endswith(('.h', '.cpp')) and path not in covered:
                    faults.append(f'{path}: no compile command covers it (configure the build again)')
    return faults


def add_parse_arguments(parser):
    parser.add_argument('--build', help='build folder with compile_commands.json')
    parser.add_argument('--src', default=os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'src'))
    parser.add_argument('--jobs', type=int, default=min(os.cpu_count() or 1, 8))
    parser.add_argument('--timing', action='store_true')
    parser.add_argument('--load', metavar='FILE', help='read the parse --save wrote instead of parsing')
    parser.add_argument('--also', action='append', default=[], metavar='DIR',
                        help='parse the sources of this folder too (the game\'s), for the checks that read them')


def get_parse(args):
    """The parse of src/: read from --load, or made now. (results, None),
    or (None, why not). args.also becomes the folders parsed besides."""
    src = os.path.realpath(args.src)
    args.also = [os.path.realpath(folder) for folder in args.also]
    if args.load:
        try:
            with open(args.load, encoding='utf-8') as f:
                saved = json.load(f)
        except (OSError, ValueError) as e:
            return None, f'cannot read the parse {args.load} ({e})'
        if saved.get('src') != src:
            return None, f'{args.load} is the parse of {saved.get("src")}, not of {src}'
        args.also = saved.get('also', [])
        return saved['results'], None
    if not args.build:
        return None, '--build or --load is needed'
    if not os.path.isfile(os.path.join(args.build, 'compile_commands.json')):
        return None, (f'{args.build}/compile_commands.json is missing: configure the build first '
                      f'(CMAKE_EXPORT_COMPILE_COMMANDS is on in CMakeLists.txt)')
    try:
        setup()
    except Exception as e:  # no binding, or no libclang for it
        return None, (f'libclang\'s Python binding cannot be loaded ({e}): install python3-clang-14 '
                      f'(tools/install-deps.sh)')
    started = time.time()
    results = parse_tree(args.build, src, args.jobs, args.also)
    if args.timing:
        parse = sum(r.get('parse', 0) for r in results)
        walk = sum(r.get('walk', 0) for r in results)
        print(f'{len(results)} units parsed, {args.jobs} processes: {time.time() - started:.1f} s '
              f'(parse {parse:.1f} s, walk {walk:.1f} s of process time)', file=sys.stderr)
        for r in sorted(results, key=lambda r: -r.get('parse', 0) - r.get('walk', 0))[:12]:
            print(f'  {os.path.relpath(r["unit"], src)}: parse {r.get("parse", 0):.1f} s, '
                  f'walk {r.get("walk", 0):.1f} s', file=sys.stderr)
    return results, None


def save_parse(results, src, path, also=()):
    folder = os.path.dirname(os.path.abspath(path))
    os.makedirs(folder, exist_ok=True)
    with tempfile.NamedTemporaryFile('w', dir=folder, delete=False, suffix='.tmp', encoding='utf-8') as f:
        json.dump({'src': src, 'also': list(also), 'results': results}, f)
    os.replace(f.name, path)


def check_places(results, src, allowed_dir, listing):
    """The kept pointers and walks found against the allow-list: the faults."""
    faults = []
    classes = {}
    places = {}
    for r in results:
        classes.update(r.get('classes', {}))
        for place in r.get('places', []):
            places.setdefault((place[0], place[1], place[3]), place)

    kinds = destroyable(classes)
    found = []
    by_key = collections.defaultdict(list)
    for (path, line, _), place in sorted(places.items()):
        if set(place[4]) & kinds:
            by_key[(path, place[3])].append(place)
    for (path, key), group in by_key.items():
        group.sort(key=lambda p: p[1])
        for n, place in enumerate(group, 1):
            found.append((os.path.relpath(path, src), place[1], key if n == 1 else f'{key}#{n}', place[5]))
    found.sort()

    allowed, list_errors = read_allowed(allowed_dir)
    faults += list_errors
    used = set()
    for path, line, key, statement in found:
        if (path, key) in allowed:
            used.add((path, key))
            if listing:
                print(f'{path}:{line}: {key}: {allowed[(path, key)][1]}')
            continue
        if listing:
            print(f'{path}:{line}: {key}: NOT ALLOWED ({statement})')
        faults.append(f'src/{path}:{line}: {key} keeps or walks raw pointers to objects a script can destroy '
                      f'({statement}); keep them watched, or add "{path} {key}: <why it is safe>" '
                      f'to the allow-list of its layer in {allowed_dir}')
    return faults + unused_entries(allowed, used, 'kept pointer or loop')


def unused_entries(allowed, used, what):
    """A fault for each entry of the allow-lists that names no place the
    check found."""
    return [f'{where}: "{key[0]} {key[1]}" names no {what}; remove the entry'
            for key, (where, _) in sorted(allowed.items(), key=lambda kv: kv[1][0]) if key not in used]


def check_main(description, check, save=False, also=False):
    """The command line of a check over the parse: check(results, src,
    allowed_dir, listing) answers the faults, printed one a line; the exit
    status is 1 when there is any. With `also`, the results of the folders
    parsed besides src/ (--also) are handed to the check too."""
    parser = argparse.ArgumentParser(description=description)
    add_parse_arguments(parser)
    parser.add_argument('--allowed', help='the allow-lists' + (' (not with --save)' if save else ''),
                        required=not save)
    parser.add_argument('--list', action='store_true')
    if save:
        parser.add_argument('--save', metavar='FILE', help='parse, write the parse here for --load, check nothing')
    args = parser.parse_args()
    src = os.path.realpath(args.src)
    if save and not args.save and not args.allowed:
        parser.error('--allowed is needed')
    results, why = get_parse(args)
    if results is None:
        print(why, file=sys.stderr)
        return 1
    if save and args.save:
        save_parse(results, src, args.save, args.also)
        return 0
    if not also:
        results = [r for r in results if not r.get('also')]
    faults = parse_faults(results, src, args.also if also else ()) + \
        check(results, src, args.allowed, args.list)
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


def main():
    return check_main(__doc__.split('\n')[0], check_places, save=True)


if __name__ == '__main__':
    sys.exit(main())
