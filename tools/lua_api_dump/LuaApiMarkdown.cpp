#include "LuaApiMarkdown.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <sstream>

namespace QeltEngine::LuaApi {

// ---------------------------------------------------------------------------
// Notes

namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// "(a, b) ()" -> {{a, b}, {}}; false when it is not such a list.
bool readParameterGroups(const std::string& text, std::vector<std::vector<std::string>>& groups) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') { ++i; continue; }
        if (text[i] != '(') return false;
        const auto close = text.find(')', i);
        if (close == std::string::npos) return false;
        std::vector<std::string> names;
        const std::string inside = trimmed(text.substr(i + 1, close - i - 1));
        if (!inside.empty()) {
            std::istringstream parts(inside);
            for (std::string part; std::getline(parts, part, ',');) {
                part = trimmed(part);
                if (part.empty() || !std::all_of(part.begin(), part.end(), isNameChar)) return false;
                names.push_back(part);
            }
        }
        groups.push_back(names);
        i = close + 1;
    }
    return true;
}

} // namespace

bool Notes::load(const std::string& text, std::string& error) {
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') continue;
        const auto colon = line.find(": ");
        const std::string where = "line " + std::to_string(number) + ": ";
        if (colon == std::string::npos || colon == 0) {
            error = where + "expected \"<Lua name>: <sentence>\"";
            return false;
        }
        std::string name = line.substr(0, colon);
        Note note;
        note.sentence = trimmed(line.substr(colon + 2));
        const auto open = name.find('(');
        if (open != std::string::npos) {
            if (!readParameterGroups(name.substr(open), note.parameters)) {
                error = where + "parameters are written \"(name, name) (name)\"";
                return false;
            }
            name = trimmed(name.substr(0, open));
        }
        if (name.empty() || note.sentence.empty()) {
            error = where + "expected \"<Lua name>: <sentence>\"";
            return false;
        }
        if (m_notes.count(name)) {
            error = where + name + " is already described";
            return false;
        }
        m_notes[name] = note;
        m_used[name] = false;
    }
    return true;
}

bool Notes::matches(const std::string& pattern, const std::string& name) {
    // '*' takes the shortest run of name characters that lets the rest match.
    std::size_t p = 0, n = 0;
    while (p < pattern.size()) {
        if (pattern[p] == '*') {
            for (std::size_t end = n;; ++end) {
                if (matches(pattern.substr(p + 1), name.substr(end))) return true;
                if (end >= name.size() || !isNameChar(name[end])) return false;
            }
        }
        if (n >= name.size() || pattern[p] != name[n]) return false;
        ++p;
        ++n;
    }
    return n == name.size();
}

const Note* Notes::find(const std::string& name) {
    auto it = m_notes.find(name);
    if (it == m_notes.end()) {
        // The most specific pattern: the one with the most fixed characters.
        for (auto entry = m_notes.begin(); entry != m_notes.end(); ++entry) {
            if (!isPattern(entry->first) || !matches(entry->first, name)) continue;
            if (it == m_notes.end() || entry->first.size() > it->first.size()) it = entry;
        }
    }
    if (it == m_notes.end()) return nullptr;
    m_used[it->first] = true;
    return &it->second;
}

std::vector<std::pair<std::string, std::string>> Notes::takePrefixes(const std::vector<std::string>& names) {
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& entry : m_notes) {
        if (!isPattern(entry.first)) continue;
        for (const std::string& name : names) {
            if (matches(entry.first, name)) {
                found.emplace_back(entry.first, entry.second.sentence);
                m_used[entry.first] = true;
                break;
            }
        }
    }
    return found;
}

std::vector<std::string> Notes::unused() const {
    std::vector<std::string> names;
    for (const auto& entry : m_used)
        if (!entry.second) names.push_back(entry.first);
    return names;
}

// ---------------------------------------------------------------------------
// Markdown

namespace {

std::string joined(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

// GitHub's heading anchors: lower case, spaces to '-', other punctuation
// except '-' and '_' dropped.
std::string anchor(const std::string& heading) {
    std::string out;
    for (unsigned char c : heading) {
        if (std::isalnum(c) || c == '-' || c == '_') out += static_cast<char>(std::tolower(c));
        else if (c == ' ') out += '-';
    }
    return out;
}

std::string layerHeading(const std::string& layer) { return "Layer: " + layer; }

// A result's type with how it reaches the script; copies go unmarked.
std::string resultText(const std::string& type, ResultKind kind) {
    if (kind == ResultKind::Copy) return type;
    return type + " (" + (kind == ResultKind::Handle ? "handle" : resultKindName(kind)) + ")";
}

// `names`, when there is one per argument, go before the argument types.
std::string call(const std::string& callee, const Signature& s, const std::vector<std::string>& names = {}) {
    std::vector<std::string> arguments = s.arguments;
    if (names.size() == arguments.size())
        for (std::size_t i = 0; i < arguments.size(); ++i) arguments[i] = names[i] + ": " + arguments[i];
    std::string text = "`" + callee + "(" + joined(arguments, ", ") + ")`";
    if (!s.result.empty()) text += " → " + resultText(s.result, s.kind);
    return text;
}

std::string withNote(std::string line, const std::string& note) {
    if (!note.empty()) line += " — " + note;
    return line;
}

// An operator overload as the expression a script writes.
std::string operatorText(const Member& m, const Signature& s) {
    static const std::map<std::string, std::string> binary = {
        {"__add", "+"}, {"__sub", "-"}, {"__mul", "*"}, {"__div", "/"}, {"__mod", "%"},
        {"__pow", "^"}, {"__concat", ".."}, {"__eq", "=="}, {"__lt", "<"}, {"__le", "<="}};
    const auto a = [&](std::size_t i) { return i < s.arguments.size() ? s.arguments[i] : std::string("?"); };
    std::string expression;
    const auto op = binary.find(m.name);
    if (op != binary.end()) expression = a(0) + " " + op->second + " " + a(1);
    else if (m.name == "__unm") expression = "-" + a(0);
    else if (m.name == "__len") expression = "#" + a(0);
    else if (m.name == "__tostring") expression = "tostring(" + a(0) + ")";
    else return call(m.name, s);
    std::string text = "`" + expression + "`";
    if (!s.result.empty()) text += " → " + resultText(s.result, s.kind);
    return text;
}

struct Layer {
    std::vector<const Class*> classes;
    std::vector<const Function*> functions;
    std::vector<const Constant*> constants;
    std::vector<const Constant*> others;
    bool empty() const { return classes.empty() && functions.empty() && constants.empty() && others.empty(); }
};

class Writer {
public:
    Writer(const Api& api, const SourceIndex& sources, Notes& notes, std::vector<std::string>& problems)
        : m_api(api), m_sources(sources), m_notes(notes), m_problems(problems) {}

    std::string write() {
        assignFactories();
        assignLayers();
        writeIntro();
        writeContents();
        for (const std::string& name : m_order) {
            const Layer& layer = m_layers[name];
            if (layer.empty()) continue;
            m_out << "\n## " << layerHeading(name) << "\n";
            for (const Class* cls : layer.classes) writeClass(*cls);
            writeFunctions(name, layer.functions);
            writeConstants(name, layer.constants, layer.others);
        }
        return m_out.str();
    }

private:
    static constexpr const char* kNotesFile = "docs/lua-api-notes.txt";

    // The note of a registered entry; a missing one is a problem.
    const Note* noteFor(const std::string& key) {
        const Note* note = m_notes.find(key);
        if (!note) m_problems.push_back(key + " has no sentence in " + std::string(kNotesFile));
        return note;
    }

    static std::string arity(const std::vector<Signature>& overloads) {
        std::vector<std::string> lists;
        for (const Signature& s : overloads) lists.push_back("(" + joined(s.arguments, ", ") + ")");
        return joined(lists, " ");
    }

    // The argument names of each overload, from the note's parameter lists:
    // one list per overload in order, or one for overloads of equal arity.
    // `known` is false for a plain C function, whose arguments only the note
    // knows. Anything missing or not matching is a problem.
    std::vector<std::vector<std::string>> parameterNames(const std::string& key, const Note* note,
                                                        const std::vector<Signature>& overloads,
                                                        bool known = true) {
        std::vector<std::vector<std::string>> names(overloads.size());
        if (!note) return names;
        const auto& lists = note->parameters;
        if (!known) {
            if (lists.size() != 1)
                m_problems.push_back(key + " needs its parameter names in " + std::string(kNotesFile) +
                                     ", written (name, name)");
            return lists;
        }
        const bool anyArguments = std::any_of(overloads.begin(), overloads.end(),
                                              [](const Signature& s) { return !s.arguments.empty(); });
        if (!anyArguments) return names;
        bool fits = false;
        if (lists.size() == overloads.size()) {
            fits = true;
            for (std::size_t i = 0; i < lists.size(); ++i) fits = fits && lists[i].size() == overloads[i].arguments.size();
            if (fits) names = lists;
        } else if (lists.size() == 1) {
            fits = std::all_of(overloads.begin(), overloads.end(),
                               [&](const Signature& s) { return s.arguments.size() == lists[0].size(); });
            if (fits) names.assign(overloads.size(), lists[0]);
        }
        if (!fits)
            m_problems.push_back(key + " takes " + arity(overloads) + ": name each argument in " +
                                 std::string(kNotesFile) + ", one (name, ...) per line of the reference");
        return names;
    }

    // Global functions that make (Create..., create...) or free (Destroy...)
    // objects of one class are listed with that class.
    void assignFactories() {
        std::set<std::string> classNames;
        for (const Class& cls : m_api.classes) classNames.insert(cls.name);
        for (const Function& f : m_api.functions) {
            if (f.overloads.empty()) continue;
            const Signature& s = f.overloads.front();
            std::string owner;
            const bool creates = f.name.rfind("Create", 0) == 0 || f.name.rfind("create", 0) == 0;
            const bool destroys = f.name.rfind("Destroy", 0) == 0 || f.name.rfind("destroy", 0) == 0;
            if (creates && classNames.count(s.result)) owner = s.result;
            if (destroys && !s.arguments.empty() && classNames.count(s.arguments.front()))
                owner = s.arguments.front();
            if (!owner.empty()) m_factories[owner].push_back(&f);
        }
    }

    void assignLayers() {
        m_order = m_sources.layerOrder();
        std::set<const Function*> attached;
        for (const auto& entry : m_factories) attached.insert(entry.second.begin(), entry.second.end());
        for (const Class& cls : m_api.classes) m_layers[m_sources.layerOfClass(cls)].classes.push_back(&cls);
        for (const Function& f : m_api.functions)
            if (!attached.count(&f)) m_layers[m_sources.layerOfGlobal(baseName(f.name))].functions.push_back(&f);
        for (const Constant& c : m_api.constants) m_layers[m_sources.layerOfGlobal(c.name)].constants.push_back(&c);
        for (const Constant& c : m_api.others) m_layers[SourceIndex::kOtherLayer].others.push_back(&c);
        // A layer the order does not know (cannot happen for folders) still gets written.
        for (const auto& entry : m_layers)
            if (std::find(m_order.begin(), m_order.end(), entry.first) == m_order.end())
                m_order.push_back(entry.first);
    }

    static std::string baseName(const std::string& name) {
        const auto dot = name.find('.');
        return dot == std::string::npos ? name : name.substr(0, dot);
    }

    // The game layer's factories of classes of other layers: they are listed
    // with their class, but arrive with the game layer all the same.
    std::string gameFactoriesListedElsewhere() const {
        std::vector<std::string> names;
        for (const Class& cls : m_api.classes) {
            const auto found = m_factories.find(cls.name);
            if (found == m_factories.end() || m_sources.layerOfClass(cls) == "game") continue;
            for (const Function* f : found->second)
                if (m_sources.layerOfGlobal(baseName(f->name)) == "game")
                    names.push_back("`" + f->name + "` (listed under " + cls.name + ")");
        }
        std::string text;
        for (size_t i = 0; i < names.size(); ++i)
            text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
        return text;
    }

    void writeIntro() {
        const std::string elsewhere = gameFactoriesListedElsewhere();
        m_out << "# Lua API reference\n\n"
                 "<!-- Generated by tools/update-lua-api.sh from the engine's own Lua state; do not edit.\n"
                 "     The sentences and argument names come from docs/lua-api-notes.txt. -->\n\n"
                 "Everything the engine registers for game scripts, read from the engine's Lua state\n"
                 "itself: the classes with their bases, constructors, properties, methods and enumeration\n"
                 "values, the global functions and the global constants. All of it exists before the first\n"
                 "script runs, except the game layer's functions, which arrive just before\n"
                 "Data/Scripts/Init.lua: section \"game\""
              << (elsewhere.empty() ? std::string() : " and " + elsewhere)
              << ".\n"
                 "The sections follow the engine's layers from the bottom up; a class lists only its own\n"
                 "members, so look at its bases for the rest.\n\n"
                 "- Each argument is written `name: type`. Types are the ones a script passes or gets\n"
                 "  back: `number`, `integer` (a number the engine uses as a whole number), `string`,\n"
                 "  `boolean`, `any` (any Lua value, such as a function), or an engine class. Where a\n"
                 "  name has several lines, each line is one way to call it.\n"
                 "- `Class(...)` is a constructor, `Class:method(...)` is called on an object with a colon\n"
                 "  (`sprite:play()`), `Class.property` is read or assigned with a dot, `Class.NAME` is an\n"
                 "  enumeration value. Functions that create or destroy objects of a class are listed\n"
                 "  with the class.\n"
                 "- Engine objects reach scripts as checked handles, marked (handle): once the object is\n"
                 "  gone, a call through its handle is refused with a Lua error instead of touching freed\n"
                 "  memory. Unmarked results are the script's own copies; (shared) results keep their\n"
                 "  object alive; the few (raw pointer), (reference) and (list of raw pointers) results\n"
                 "  are listed in tools/lua_api_dump/raw-results-allowed.txt with the reason each is safe.\n"
                 "- What the engine gives a game and expects from it (start-up, globals, input, window\n"
                 "  modes, errors, saving) is in the game maker's guide, docs/game-guide.md.\n";
    }

    void writeContents() {
        m_out << "\n## Contents\n\n";
        for (const std::string& name : m_order) {
            const Layer& layer = m_layers[name];
            if (layer.empty()) continue;
            std::vector<std::string> links;
            for (const Class* cls : layer.classes) links.push_back("[" + cls->name + "](#" + anchor(cls->name) + ")");
            if (!layer.functions.empty())
                links.push_back("[functions](#" + anchor(functionsHeading(name)) + ")");
            if (!layer.constants.empty() || !layer.others.empty())
                links.push_back("[constants](#" + anchor(constantsHeading(name)) + ")");
            m_out << "- [" << layerHeading(name) << "](#" << anchor(layerHeading(name)) << "): "
                  << joined(links, ", ") << "\n";
        }
    }

    static std::string functionsHeading(const std::string& layer) { return "Functions (" + layer + ")"; }
    static std::string constantsHeading(const std::string& layer) { return "Constants (" + layer + ")"; }

    void writeClass(const Class& cls) {
        m_out << "\n### " << cls.name << "\n\n";
        if (!cls.bases.empty()) {
            std::vector<std::string> links;
            for (const std::string& base : cls.bases) links.push_back("[" + base + "](#" + anchor(base) + ")");
            m_out << "Derives from " << joined(links, ", ") << ".\n\n";
        }
        const Note* classNote = noteFor(cls.name);
        if (classNote) m_out << classNote->sentence << "\n\n";

        std::vector<std::string> lines;
        const auto addLines = [&](const Note* note, const std::vector<std::string>& texts) {
            for (std::size_t i = 0; i < texts.size(); ++i)
                lines.push_back("- " + withNote(texts[i], i == 0 && note ? note->sentence : ""));
        };
        const auto add = [&](const std::string& key, const std::vector<std::string>& texts) {
            addLines(noteFor(key), texts);
        };
        // A callable: its note names the arguments of each overload.
        const auto addCall = [&](const std::string& key, const std::string& callee,
                                 const std::vector<Signature>& overloads) {
            const Note* note = noteFor(key);
            const auto names = parameterNames(key, note, overloads);
            std::vector<std::string> texts;
            for (std::size_t i = 0; i < overloads.size(); ++i) texts.push_back(call(callee, overloads[i], names[i]));
            addLines(note, texts);
        };
        const auto members = [&](Member::Kind kind) {
            std::vector<const Member*> found;
            for (const Member& m : cls.members)
                if (m.kind == kind) found.push_back(&m);
            return found;
        };

        for (const Member* m : members(Member::Kind::Constructor)) {
            // The class's own sentence covers them; its note names their arguments.
            std::vector<Signature> overloads;
            for (const Signature& s : m->overloads) overloads.push_back(Signature{s.arguments, ""});
            const auto names = parameterNames(cls.name, classNote, overloads);
            std::vector<std::string> texts;
            for (std::size_t i = 0; i < overloads.size(); ++i) texts.push_back(call(cls.name, overloads[i], names[i]));
            addLines(nullptr, texts);
        }
        for (const Function* f : m_factories[cls.name]) addCall(f->name, f->name, f->overloads);
        for (const Member* m : members(Member::Kind::Property)) {
            std::string text = "`" + cls.name + "." + m->name + "`";
            if (!m->type.empty()) text += ": " + resultText(m->type, m->typeKind);
            if (!m->writable) text += ", read-only";
            add(cls.name + "." + m->name, {text});
        }
        for (const Member* m : members(Member::Kind::Method))
            addCall(cls.name + ":" + m->name, cls.name + ":" + m->name, m->overloads);
        for (const Member* m : members(Member::Kind::StaticFunction))
            addCall(cls.name + "." + m->name, cls.name + "." + m->name, m->overloads);
        for (const Constant& c : cls.constants)
            add(cls.name + "." + c.name, {"`" + cls.name + "." + c.name + "` = " + c.value});
        for (const Member* m : members(Member::Kind::Operator)) {
            std::vector<std::string> texts;
            for (const Signature& s : m->overloads) texts.push_back(operatorText(*m, s));
            add(cls.name + "." + m->name, texts);
        }
        if (lines.empty()) lines.push_back("No members of its own.");
        for (const std::string& line : lines) m_out << line << "\n";
    }

    void writePrefixNotes(const std::vector<std::string>& names) {
        for (const auto& entry : m_notes.takePrefixes(names))
            m_out << "`" << entry.first << "`: " << entry.second << "\n\n";
    }

    void writeFunctions(const std::string& layer, const std::vector<const Function*>& functions) {
        if (functions.empty()) return;
        m_out << "\n### " << functionsHeading(layer) << "\n\n";
        std::vector<std::string> names;
        for (const Function* f : functions) names.push_back(f->name);
        writePrefixNotes(names);
        for (const Function* f : functions) {
            const Note* note = noteFor(f->name);
            // A pattern's sentence stands once above the list.
            const std::string sentence = note && m_notes.isExact(f->name) ? note->sentence : "";
            if (f->overloads.empty()) {
                const auto names = parameterNames(f->name, note, {}, false);
                const std::string arguments = names.empty() ? "..." : joined(names.front(), ", ");
                m_out << "- " << withNote("`" + f->name + "(" + arguments + ")`", sentence) << "\n";
            }
            const auto names = parameterNames(f->name, note, f->overloads);
            for (std::size_t i = 0; i < f->overloads.size(); ++i)
                m_out << "- " << withNote(call(f->name, f->overloads[i], names[i]), i == 0 ? sentence : "") << "\n";
        }
    }

    void writeConstants(const std::string& layer, const std::vector<const Constant*>& constants,
                        const std::vector<const Constant*>& others) {
        if (constants.empty() && others.empty()) return;
        m_out << "\n### " << constantsHeading(layer) << "\n\n";
        std::vector<std::string> names;
        for (const Constant* c : constants) names.push_back(c->name);
        writePrefixNotes(names);
        const auto sentence = [&](const std::string& name) {
            const Note* note = noteFor(name);
            return note && m_notes.isExact(name) ? note->sentence : std::string();
        };
        for (const Constant* c : constants)
            m_out << "- " << withNote("`" + c->name + "` = " + c->value, sentence(c->name)) << "\n";
        for (const Constant* c : others)
            m_out << "- " << withNote("`" + c->name + "` (" + c->value + ")", sentence(c->name)) << "\n";
    }

    const Api& m_api;
    const SourceIndex& m_sources;
    Notes& m_notes;
    std::vector<std::string>& m_problems;
    std::ostringstream m_out;
    std::vector<std::string> m_order;
    std::map<std::string, Layer> m_layers;
    std::map<std::string, std::vector<const Function*>> m_factories;
};

} // namespace

std::string writeMarkdown(const Api& api, const SourceIndex& sources, Notes& notes,
                          std::vector<std::string>& problems) {
    return Writer(api, sources, notes, problems).write();
}

} // namespace QeltEngine::LuaApi
