/*
 * Turns the C++ signature texts luabind prints into the types a script sees. addClass has to be
 * called for every registered class before parse, because parse goes through luaType and
 * resultKind. Those both look classes up in the two maps it fills: C++ name to Lua name, and Lua
 * name to C++ name. Other types fall back to fixed rules for numbers, strings, luabind objects and
 * holders. resultKind then decides whether a registered object arrives as a copy, a handle, a
 * shared holder or a raw pointer or reference.
 */
#include "LuaApiTypes.h"

#include <cxxabi.h>

#include <cstdlib>
#include <set>

namespace QeltEngine::LuaApi {

namespace {

// Only spaces count as blanks here; an all-blank string gives "".
std::string trim(const std::string& s) {
    const auto begin = s.find_first_not_of(' ');
    if (begin == std::string::npos) return "";
    const auto end = s.find_last_not_of(' ');
    return s.substr(begin, end - begin + 1);
}

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Strips const, references and pointers; `pointer` tells whether a pointer was among them.
std::string bareType(std::string s, bool* pointer = nullptr) {
    // Qualifiers can nest, so it loops until a pass changes nothing. "const Foo* const&" goes to
    // "Foo* const&", then "Foo* const", then "Foo*", then "Foo" with `pointer` set. The flag is
    // only ever set, so callers start it at false.
    bool changed = true;
    while (changed) {
        changed = false;
        s = trim(s);
        if (startsWith(s, "const ")) { s.erase(0, 6); changed = true; }
        if (endsWith(s, " const")) { s.erase(s.size() - 6); changed = true; }
        if (endsWith(s, "&")) { s.pop_back(); changed = true; }
        if (endsWith(s, "*")) {
            s.pop_back();
            changed = true;
            if (pointer) *pointer = true;
        }
    }
    return s;
}

void eraseAll(std::string& s, const std::string& what) {
    // Searching resumes at the erase position, so text that the removal joins together is checked
    // again.
    for (auto p = s.find(what); p != std::string::npos; p = s.find(what, p)) s.erase(p, what.size());
}

// The text inside `Name<...>` when `s` is that template, else empty.
std::string templateArgument(const std::string& s, const std::string& name) {
    // For example, ("RefPtr<Sprite>", "RefPtr") reads from index 7 for 14 - 6 - 2 = 6 characters
    // and gives "Sprite".
    if (!startsWith(s, name + "<") || !endsWith(s, ">")) return "";
    return s.substr(name.size() + 1, s.size() - name.size() - 2);
}

// Splits at the commas outside brackets.
std::vector<std::string> splitTopLevel(const std::string& s) {
    std::vector<std::string> parts;
    int depth = 0;
    std::string current;
    for (char c : s) {
        // All three bracket kinds share one depth, so a comma inside any of them stays in its
        // part.
        if (c == '<' || c == '(' || c == '[') ++depth;
        if (c == '>' || c == ')' || c == ']') --depth;
        if (c == ',' && depth == 0) {
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // An empty or all-blank list gives no parts, so "()" means no arguments.
    if (!trim(current).empty() || !parts.empty()) parts.push_back(current);
    return parts;
}

} // namespace

std::string demangle(const std::string& mangled) {
    int status = 0;
    char* text = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
    // A text that is not a mangled name comes back unchanged. The buffer comes from malloc and is
    // released with free.
    if (status != 0 || !text) return mangled;
    std::string result(text);
    std::free(text);
    return result;
}

void TypeNames::addClass(const std::string& mangled, const std::string& luaName) {
    const std::string cpp = demangle(mangled);
    // A second class with the same demangled or Lua name overwrites the first entry.
    m_luaNameOfCpp[cpp] = luaName;
    m_cppOfLuaName[luaName] = cpp;
}

bool holdsRawElements(const std::string& demangled) {
    std::string s = trim(demangled);
    // The longer prefixes come first, so "std::__cxx11::list<...>" loses its whole prefix and not
    // just "std::".
    for (const char* space : {"std::__cxx11::", "std::__debug::", "std::", "boost::"}) {
        if (startsWith(s, space)) {
            s.erase(0, std::string(space).size());
            break;
        }
    }
    static const std::set<std::string> containers = {
        "vector", "list", "forward_list", "deque", "map", "multimap", "unordered_map", "unordered_multimap",
        "set", "multiset", "unordered_set", "unordered_multiset", "pair", "tuple", "array", "optional"};
    const auto open = s.find('<');
    if (open == std::string::npos || !endsWith(s, ">") || !containers.count(s.substr(0, open))) return false;
    // Function types among the arguments (a comparator's, say) take and give
    // pointers without holding any.
    std::string arguments = s.substr(open + 1, s.size() - open - 2);
    // Each parenthesised group, nested ones included, is cut out before looking for '*' or '&'.
    // For example, "set<int, bool (*)(int,int)>" is left with "int, bool " and gives false, while
    // "vector<Sprite*>" gives true.
    for (auto p = arguments.find('('); p != std::string::npos; p = arguments.find('(')) {
        int depth = 0;
        auto end = p;
        for (; end < arguments.size(); ++end) {
            if (arguments[end] == '(') ++depth;
            if (arguments[end] == ')' && --depth == 0) break;
        }
        arguments.erase(p, end - p + 1);
    }
    return arguments.find('*') != std::string::npos || arguments.find('&') != std::string::npos;
}

std::string TypeNames::cppDisplayName(const std::string& mangled) const {
    std::string name = demangle(mangled);
    // This also removes the namespace inside template arguments.
    eraseAll(name, "QeltEngine::");
    return name;
}

std::string TypeNames::luaType(const std::string& cppType) const {
    bool pointer = false;
    std::string s = bareType(cppType, &pointer);
    // "custom [" is 8 characters, so the mangled name inside runs to size - 9, and it is demangled
    // before mapping. Only a pointer to char becomes "string"; a plain char falls through to
    // "integer".
    if (startsWith(s, "custom [") && endsWith(s, "]")) return fromCpp(demangle(s.substr(8, s.size() - 9)));
    if (s == "char" && pointer) return "string";
    return fromCpp(s);
}

std::string TypeNames::fromCpp(std::string s) const {
    s = bareType(s);
    // Registered classes take precedence over every built-in rule below.
    const auto known = m_luaNameOfCpp.find(s);
    if (known != m_luaNameOfCpp.end()) return known->second;

    static const std::set<std::string> integers = {
        "char", "signed char", "unsigned char", "short", "unsigned short", "int", "unsigned int",
        "unsigned", "long", "unsigned long", "long long", "unsigned long long"};
    if (integers.count(s)) return "integer";
    if (s == "float" || s == "double" || s == "long double") return "number";
    if (s == "bool") return "boolean";
    // An empty type makes parse drop the argument, so a lua_State* parameter never shows, and a
    // void result stays empty.
    if (s == "void" || s == "lua_State") return "";
    if (s == "std::string" || startsWith(s, "std::__cxx11::basic_string<char") ||
        startsWith(s, "std::basic_string<char"))
        return "string";
    if (s == "luabind::object" || s == "luabind::adl::object" || s == "luabind::argument" ||
        s == "luabind::adl::argument")
        return "any";
    if (startsWith(s, "luabind::table<") || startsWith(s, "luabind::adl::table<")) return "table";
    if (startsWith(s, "std::function<")) return "function";
    // Holders stand for the object they hold.
    for (const char* holder : {"QeltEngine::LuaCheckedPtr", "QeltEngine::RefPtr", "std::shared_ptr"}) {
        // Holders unwrap recursively, so a std::shared_ptr of an engine class becomes that class's
        // Lua name.
        const std::string inner = templateArgument(s, holder);
        if (!inner.empty()) return fromCpp(inner);
    }
    eraseAll(s, "QeltEngine::");
    return s;
}

ResultKind TypeNames::resultKind(const std::string& cppType, const std::string& luaName) const {
    std::string s = trim(cppType);
    if (startsWith(s, "custom [") && endsWith(s, "]")) s = demangle(s.substr(8, s.size() - 9));
    eraseAll(s, "QeltEngine::");
    const auto registered = m_cppOfLuaName.find(luaName);
    // Whether the type is a class depends on the Lua name luaType already produced, not on the C++
    // text.
    if (registered == m_cppOfLuaName.end()) {
        // Not a class: a Lua value of its own, unless it is a list of
        // pointers (which luabind could not even push).
        return holdsRawElements(bareType(s)) ? ResultKind::PointerList : ResultKind::Copy;
    }
    // These tests use the bare type, so a reference to a holder still counts as Handle or Shared.
    if (startsWith(bareType(s), "LuaCheckedPtr<")) return ResultKind::Handle;
    if (startsWith(bareType(s), "RefPtr<") || startsWith(bareType(s), "std::shared_ptr<"))
        return ResultKind::Shared;
    if (endsWith(s, "*")) return ResultKind::Pointer;
    if (endsWith(s, "&")) return ResultKind::Reference;
    // A copy of a registered class: a container's copy still points where
    // its elements point.
    return holdsRawElements(registered->second) ? ResultKind::PointerList : ResultKind::Copy;
}

Signature TypeNames::parse(const std::string& text, bool dropSelf) const {
    Signature signature;
    // The argument list opens at the first parenthesis outside brackets:
    // unregistered types appear as "custom [Name<void (int)>]".
    std::string::size_type open = std::string::npos;
    int depth = 0;
    // For "custom [Fn<void (int)>] get(Sprite&)", the parentheses inside the brackets are skipped
    // and `open` lands after "get".
    for (std::string::size_type i = 0; i < text.size() && open == std::string::npos; ++i) {
        const char c = text[i];
        if (c == '<' || c == '[') ++depth;
        else if (c == '>' || c == ']') --depth;
        else if (c == '(' && depth == 0) open = i;
    }
    const auto close = text.rfind(')');
    // Malformed text yields an empty signature: no arguments, no result, Copy.
    if (open == std::string::npos || close == std::string::npos || close < open) return signature;
    const std::string head = text.substr(0, open);
    const auto space = head.rfind(' ');
    // The head keeps everything before the last space, which drops the function name and keeps
    // types such as "unsigned int".
    const std::string result = space == std::string::npos ? head : head.substr(0, space);
    signature.result = luaType(result);
    signature.kind = resultKind(result, signature.result);

    std::vector<std::string> raw = splitTopLevel(text.substr(open + 1, close - open - 1));
    // dropSelf removes the first argument, which is the object the member is called on.
    if (dropSelf && !raw.empty()) raw.erase(raw.begin());
    for (const std::string& argument : raw) {
        std::string type = luaType(argument);
        if (!type.empty()) signature.arguments.push_back(type);
    }
    return signature;
}

} // namespace QeltEngine::LuaApi
