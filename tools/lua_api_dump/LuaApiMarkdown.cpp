#include "LuaApiMarkdown.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <sstream>

namespace QeltEngine::LuaApi {

// ---------------------------------------------------------------------------
// Notes

bool Notes::load(const std::string& text, std::string& error) {
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') continue;
        const auto colon = line.find(": ");
        if (colon == std::string::npos || colon == 0) {
            error = "line " + std::to_string(number) + ": expected \"<Lua name>: <sentence>\"";
            return false;
        }
        const std::string name = line.substr(0, colon);
        if (m_sentences.count(name)) {
            error = "line " + std::to_string(number) + ": " + name + " is already described";
            return false;
        }
        m_sentences[name] = line.substr(colon + 2);
        m_used[name] = false;
    }
    return true;
}

std::string Notes::take(const std::string& name) {
    const auto it = m_sentences.find(name);
    if (it == m_sentences.end()) return "";
    m_used[name] = true;
    return it->second;
}

std::string Notes::takeOrPrefix(const std::string& name) {
    std::string sentence = take(name);
    if (!sentence.empty()) return sentence;
    std::string best;
    for (const auto& entry : m_sentences) {
        const std::string& key = entry.first;
        if (key.empty() || key.back() != '*' || key.size() <= best.size()) continue;
        if (name.compare(0, key.size() - 1, key, 0, key.size() - 1) == 0) best = key;
    }
    if (best.empty()) return "";
    m_used[best] = true;
    return m_sentences[best];
}

std::vector<std::pair<std::string, std::string>> Notes::takePrefixes(const std::vector<std::string>& names) {
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& entry : m_sentences) {
        const std::string& key = entry.first;
        if (key.empty() || key.back() != '*') continue;
        const std::string prefix = key.substr(0, key.size() - 1);
        for (const std::string& name : names) {
            if (name.compare(0, prefix.size(), prefix) == 0) {
                found.push_back(entry);
                m_used[key] = true;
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

std::string call(const std::string& callee, const Signature& s) {
    std::string text = "`" + callee + "(" + joined(s.arguments, ", ") + ")`";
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
    Writer(const Api& api, const SourceIndex& sources, Notes& notes)
        : m_api(api), m_sources(sources), m_notes(notes) {}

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

    void writeIntro() {
        m_out << "# Lua API reference\n\n"
                 "<!-- Generated by tools/update-lua-api.sh from the engine's own Lua state; do not edit.\n"
                 "     The sentences come from docs/lua-api-notes.txt. -->\n\n"
                 "Everything the engine registers for game scripts before the first script runs, read from\n"
                 "the engine's Lua state itself: the classes with their bases, constructors, properties,\n"
                 "methods and enumeration values, the global functions and the global constants. The\n"
                 "sections follow the engine's layers from the bottom up; a class lists only its own\n"
                 "members, so look at its bases for the rest.\n\n"
                 "- Types are the ones a script passes or gets back: `number`, `integer` (a number the\n"
                 "  engine uses as a whole number), `string`, `boolean`, `any` (any Lua value, such as a\n"
                 "  function), or an engine class. Where a name has several lines, each line is one way\n"
                 "  to call it.\n"
                 "- `Class(...)` is a constructor, `Class:method(...)` is called on an object with a colon\n"
                 "  (`sprite:play()`), `Class.property` is read or assigned with a dot, `Class.NAME` is an\n"
                 "  enumeration value. Functions that create or destroy objects of a class are listed\n"
                 "  with the class.\n"
                 "- Engine objects reach scripts as checked handles, marked (handle): once the object is\n"
                 "  gone, a call through its handle is refused with a Lua error instead of touching freed\n"
                 "  memory. Unmarked results are the script's own copies; (shared) results keep their\n"
                 "  object alive; the few (raw pointer) and (reference) results are listed in\n"
                 "  tools/lua_api_dump/raw-results-allowed.txt with the reason each is safe.\n";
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
        const std::string note = m_notes.takeOrPrefix(cls.name);
        if (!note.empty()) m_out << note << "\n\n";

        std::vector<std::string> lines;
        const auto add = [&](const std::string& key, const std::vector<std::string>& texts) {
            const std::string memberNote = m_notes.take(key);
            for (std::size_t i = 0; i < texts.size(); ++i)
                lines.push_back("- " + withNote(texts[i], i == 0 ? memberNote : ""));
        };
        const auto members = [&](Member::Kind kind) {
            std::vector<const Member*> found;
            for (const Member& m : cls.members)
                if (m.kind == kind) found.push_back(&m);
            return found;
        };

        for (const Member* m : members(Member::Kind::Constructor)) {
            std::vector<std::string> texts;
            for (const Signature& s : m->overloads) texts.push_back(call(cls.name, Signature{s.arguments, ""}));
            add("", texts); // the class's own sentence covers them
        }
        for (const Function* f : m_factories[cls.name]) {
            std::vector<std::string> texts;
            for (const Signature& s : f->overloads) texts.push_back(call(f->name, s));
            add(f->name, texts);
        }
        for (const Member* m : members(Member::Kind::Property)) {
            std::string text = "`" + cls.name + "." + m->name + "`";
            if (!m->type.empty()) text += ": " + resultText(m->type, m->typeKind);
            if (!m->writable) text += ", read-only";
            add(cls.name + "." + m->name, {text});
        }
        for (const Member* m : members(Member::Kind::Method)) {
            std::vector<std::string> texts;
            for (const Signature& s : m->overloads) texts.push_back(call(cls.name + ":" + m->name, s));
            add(cls.name + ":" + m->name, texts);
        }
        for (const Member* m : members(Member::Kind::StaticFunction)) {
            std::vector<std::string> texts;
            for (const Signature& s : m->overloads) texts.push_back(call(cls.name + "." + m->name, s));
            add(cls.name + "." + m->name, texts);
        }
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
            const std::string note = m_notes.take(f->name);
            if (f->overloads.empty()) m_out << "- " << withNote("`" + f->name + "(...)`", note) << "\n";
            for (std::size_t i = 0; i < f->overloads.size(); ++i)
                m_out << "- " << withNote(call(f->name, f->overloads[i]), i == 0 ? note : "") << "\n";
        }
    }

    void writeConstants(const std::string& layer, const std::vector<const Constant*>& constants,
                        const std::vector<const Constant*>& others) {
        if (constants.empty() && others.empty()) return;
        m_out << "\n### " << constantsHeading(layer) << "\n\n";
        std::vector<std::string> names;
        for (const Constant* c : constants) names.push_back(c->name);
        writePrefixNotes(names);
        for (const Constant* c : constants)
            m_out << "- " << withNote("`" + c->name + "` = " + c->value, m_notes.take(c->name)) << "\n";
        for (const Constant* c : others)
            m_out << "- " << withNote("`" + c->name + "` (" + c->value + ")", m_notes.take(c->name)) << "\n";
    }

    const Api& m_api;
    const SourceIndex& m_sources;
    Notes& m_notes;
    std::ostringstream m_out;
    std::vector<std::string> m_order;
    std::map<std::string, Layer> m_layers;
    std::map<std::string, std::vector<const Function*>> m_factories;
};

} // namespace

std::string writeMarkdown(const Api& api, const SourceIndex& sources, Notes& notes) {
    return Writer(api, sources, notes).write();
}

} // namespace QeltEngine::LuaApi
