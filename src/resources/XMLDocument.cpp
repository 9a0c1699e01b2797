#include "resources/XMLDocument.h"
#include "foundation/AtomicFile.h"
#include "foundation/DataStream.h"
#include "foundation/Log.h"
#include "foundation/RegularFile.h"
#include "files/FileLookup.h"
#include "resources/ResourceManager.h"
#include "resources/XMLParseScan.h"
#include <tinyxml.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace QeltEngine {

// ---------------------------------------------------------------- attribute

XMLDocument::XMLAttribute::XMLAttribute(const std::string& name_, const std::string& value_)
    : name(name_), value(value_) {}

std::string XMLDocument::XMLAttribute::GetString() const {
    std::string text;
    text.reserve(name.size() + value.size() + 3);
    text += name;
    text += "=\"";
    text += value;
    text += '"';
    return text;
}

// ------------------------------------------------------------------ element

XMLDocument::XMLElement::XMLElement(const std::string& name) : m_name(name) {}

XMLDocument::XMLElement::~XMLElement() {
    // Children this element alone holds are emptied here, before they die,
    // so each dies with no children of its own left to release.
    std::vector<std::shared_ptr<XMLElement>> dying;
    dying.swap(m_elements);
    while (!dying.empty()) {
        std::shared_ptr<XMLElement> e = std::move(dying.back());
        dying.pop_back();
        if (e && e.use_count() == 1)
            for (auto& child : e->m_elements) dying.push_back(std::move(child));
    }
}

void XMLDocument::XMLElement::AddAttribute(const std::string& name, const std::string& value) {
    m_attributes.push_back(std::make_shared<XMLAttribute>(name, value));
}

bool XMLDocument::XMLElement::AddElement(const std::shared_ptr<XMLElement>& element) {
    if (!element) return false;
    // Walked without recursion, each element once: the child's tree may be
    // deep, and an element shared at many places (twice at each of sixty
    // levels, say) would be reached more often than any walk could end.
    std::vector<const XMLElement*> pending{element.get()};
    std::unordered_set<const XMLElement*> seen{element.get()};
    while (!pending.empty()) {
        const XMLElement* next = pending.back();
        pending.pop_back();
        if (next == this) {
            Log::writeError("XMLElement: <%s> can't be added under itself or its own descendant.",
                            element->GetName().c_str());
            return false;
        }
        for (const auto& child : next->m_elements)
            if (seen.insert(child.get()).second) pending.push_back(child.get());
    }
    m_elements.push_back(element);
    return true;
}

std::shared_ptr<XMLDocument::XMLAttribute>
XMLDocument::XMLElement::FindAttribute(const std::string& name) const {
    for (const auto& attribute : m_attributes)
        if (attribute->name == name) return attribute;
    return nullptr;
}

bool XMLDocument::XMLElement::HasAttribute(const std::string& name) const {
    return FindAttribute(name) != nullptr;
}

XMLDocument::XMLAttribute* XMLDocument::XMLElement::GetAttribute(const std::string& name) const {
    return FindAttribute(name).get();
}

std::vector<XMLDocument::XMLAttribute*> XMLDocument::XMLElement::GetAttributes() const {
    std::vector<XMLAttribute*> list;
    list.reserve(m_attributes.size());
    for (const auto& attribute : m_attributes) list.push_back(attribute.get());
    return list;
}

std::vector<XMLDocument::XMLElement*> XMLDocument::XMLElement::GetElements() const {
    std::vector<XMLElement*> list;
    list.reserve(m_elements.size());
    for (const auto& element : m_elements) list.push_back(element.get());
    return list;
}

namespace {

// What earlier versions wrote: every one of & < > " and CR as a reference.
std::string legacyEscape(const std::string& text) {
    if (text.find_first_of("&<>\"\r") == std::string::npos) return text;
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\r': out += "&#13;"; break;
        default: out += c; break;
        }
    }
    return out;
}

std::string escaped(const std::string& text, XMLDocument::XMLElement::Escaping escaping, bool attribute) {
    switch (escaping) {
    case XMLDocument::XMLElement::Escaping::kStored: return XMLDocument::escape(text, attribute);
    case XMLDocument::XMLElement::Escaping::kLegacy: return legacyEscape(text);
    default: return text;
    }
}

} // namespace

namespace {

// Length of a value once escaped the given way.
long long escapedLength(const std::string& text, XMLDocument::XMLElement::Escaping escaping, bool attribute) {
    using Escaping = XMLDocument::XMLElement::Escaping;
    if (escaping == Escaping::kNone) return static_cast<long long>(text.size());
    long long length = 0;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (escaping == Escaping::kLegacy) {
            switch (c) {
            case '&': length += 5; break;
            case '<': case '>': length += 4; break;
            case '"': length += 6; break;
            case '\r': length += 5; break;
            default: length += 1; break;
            }
        } else if (c == '&') {
            length += 5;
        } else if (c == '<') {
            length += 4;
        } else if (c == '"' && attribute) {
            length += 6;
        } else if (u < 0x20 && c != '\t' && c != '\n') {
            length += u < 10 ? 4 : 5; // "&#" digits ";"
        } else {
            length += 1;
        }
    }
    return length;
}

} // namespace

bool XMLDocument::XMLElement::writable(std::string& why, Escaping escaping, std::size_t indentLength,
                                       long long* length) const {
    // Per element, once however many parents share it: its height, how many
    // elements it writes out, and its text length as a + b * (its indent
    // length), b counting the indents its text holds. Everything saturates
    // just past its limit, so nothing overflows.
    struct Measure {
        int height = 0;
        long long written = 0;
        long long a = 0;
        long long b = 0;
    };
    const long long byteCap = kMaxWrittenBytes + 1;
    auto add = [byteCap](long long x, long long y) { return std::min(byteCap, x + y); };
    std::unordered_map<const XMLElement*, Measure> measured;
    std::vector<std::pair<const XMLElement*, bool>> pending{{this, false}};
    while (!pending.empty()) {
        const XMLElement* e = pending.back().first;
        const bool childsDone = pending.back().second;
        if (!childsDone) {
            if (measured.count(e)) {
                pending.pop_back();
                continue;
            }
            if (e->m_attributes.size() > static_cast<std::size_t>(kMaxAttributesPerElement)) {
                why = "<" + e->m_name + "> holds more than " + std::to_string(kMaxAttributesPerElement) +
                      " attributes";
                return false;
            }
            pending.back().second = true;
            for (const auto& child : e->m_elements)
                if (!measured.count(child.get())) pending.emplace_back(child.get(), false);
            continue;
        }
        pending.pop_back();
        Measure m;
        m.written = 1;
        const long long name = static_cast<long long>(e->m_name.size());
        m.a = 1 + name; // "<" name
        m.b = 1;        // the opening indent
        for (const auto& attribute : e->m_attributes)
            m.a = add(m.a, 4 + static_cast<long long>(attribute->name.size()) +
                               escapedLength(attribute->value, escaping, true));
        if (e->m_value.empty() && e->m_elements.empty()) {
            m.a = add(m.a, 2); // "/>"
        } else {
            m.a = add(m.a, 1 + (e->m_value.empty() ? 1 : escapedLength(e->m_value, escaping, false)));
            for (const auto& child : e->m_elements) {
                const Measure& c = measured[child.get()];
                m.height = std::max(m.height, c.height);
                m.written = std::min(kMaxWrittenElements + 1, m.written + c.written);
                // The child's text at this indent plus four, then a line feed.
                m.a = add(m.a, add(c.a, std::min(byteCap, 4 * c.b) + 1));
                m.b = add(m.b, c.b);
            }
            if (e->m_value.empty()) m.b = add(m.b, 1); // the closing indent
            m.a = add(m.a, 3 + name);                   // "</" name ">"
        }
        // Saturated: past the limits nothing is added any more.
        m.height = std::min(m.height + 1, kMaxDepth + 1);
        measured[e] = m;
    }
    const Measure& top = measured[this];
    if (top.height > kMaxDepth) {
        why = "elements nest deeper than " + std::to_string(kMaxDepth) + " levels";
        return false;
    }
    if (top.written > kMaxWrittenElements) {
        why = "more than " + std::to_string(kMaxWrittenElements) + " elements would be written";
        return false;
    }
    const long long indent = std::min(byteCap, static_cast<long long>(indentLength));
    // Both factors are at most just past the byte limit: no overflow.
    const long long total = add(top.a, std::min(byteCap, top.b * indent));
    if (length) *length = total;
    if (total > kMaxWrittenBytes) {
        why = "the text would be longer than " + std::to_string(kMaxWrittenBytes) + " bytes";
        return false;
    }
    return true;
}

std::string XMLDocument::XMLElement::GetString(const std::string& indent) const {
    return GetEscapedString(indent, Escaping::kNone);
}

std::string XMLDocument::XMLElement::GetEscapedString(const std::string& indent, Escaping escaping) const {
    std::string why;
    if (!writable(why, escaping, indent.size())) {
        Log::writeError("XMLElement: <%s> can't be written: %s.", m_name.c_str(), why.c_str());
        return std::string();
    }
    std::string text;
    appendString(text, indent, escaping);
    return text;
}

void XMLDocument::XMLElement::appendString(std::string& out, const std::string& indent, Escaping escaping) const {
    out += indent;
    out += '<';
    out += m_name;
    for (const auto& attribute : m_attributes) {
        out += ' ';
        out += attribute->name;
        out += "=\"";
        out += escaped(attribute->value, escaping, true);
        out += '"';
    }
    if (m_value.empty() && m_elements.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    if (!m_value.empty())
        out += escaped(m_value, escaping, false);
    else
        out += '\n';
    if (!m_elements.empty()) {
        const std::string childIndent = indent + "    ";
        for (const auto& element : m_elements) {
            element->appendString(out, childIndent, escaping);
            out += '\n';
        }
    }
    if (m_value.empty()) out += indent;
    out += "</";
    out += m_name;
    out += '>';
}

// ----------------------------------------------------------------- document

XMLDocument::XMLDocument(const std::string& rootName)
    : m_root(std::make_shared<XMLElement>(rootName)) {}

XMLDocument::~XMLDocument() = default;

namespace {
// Bytes below 0x20 other than tab and line feed: the parser stops at a NUL,
// and XML has no literal form for the others, so they travel as character
// references, which the parser turns back into the same single byte.
bool isControlByte(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 && c != '\t' && c != '\n';
}
} // namespace

std::string XMLDocument::escape(const std::string& text, bool attribute) {
    bool plain = text.find_first_of(attribute ? "&<\"" : "&<") == std::string::npos;
    for (std::size_t i = 0; plain && i < text.size(); ++i) plain = !isControlByte(text[i]);
    if (plain) return text;
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '"':
            if (attribute) out += "&quot;";
            else out += c;
            break;
        default:
            // CR among them: the parser would turn a bare one into LF.
            if (isControlByte(c)) {
                out += "&#";
                out += std::to_string(static_cast<unsigned char>(c));
                out += ';';
            } else {
                out += c;
            }
            break;
        }
    }
    return out;
}

void XMLDocument::convertElement(const TiXmlElement* source, XMLElement& target) {
    const TiXmlNode* first = source->FirstChild();
    if (first && first->ToText()) target.SetValue(first->ValueStr());
    for (const TiXmlAttribute* attribute = source->FirstAttribute(); attribute;
         attribute = attribute->Next())
        target.AddAttribute(attribute->NameTStr(), attribute->ValueStr());
    for (const TiXmlElement* child = source->FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        auto element = std::make_shared<XMLElement>(child->ValueStr());
        convertElement(child, *element);
        target.AddElement(element);
    }
}

// A document that parses but holds no element (only a declaration or
// comments) has nothing to become the root: that load fails as an empty one.
bool XMLDocument::takeParsed(const TiXmlDocument& parsed) {
    m_errorId = parsed.ErrorId();
    if (parsed.Error()) return false;
    const TiXmlElement* top = parsed.FirstChildElement();
    if (!top) {
        m_errorId = TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY;
        return false;
    }
    auto root = std::make_shared<XMLElement>(top->ValueStr());
    convertElement(top, *root);
    m_root = root;
    return true;
}

bool XMLDocument::withinLimits(const std::string& text, bool utf8, std::string& why) {
    const XMLParseScan::Extent extent = XMLParseScan::measure(text, utf8, kMaxDepth, kMaxAttributesPerElement);
    if (extent.attributes > kMaxAttributesPerElement) {
        why = "an element holds more than " + std::to_string(kMaxAttributesPerElement) + " attributes";
        return false;
    }
    if (extent.depth > kMaxDepth) {
        why = "elements nest deeper than " + std::to_string(kMaxDepth) + " levels";
        return false;
    }
    return true;
}

bool XMLDocument::Load(const std::string& path) { return loadFile(path, false); }

bool XMLDocument::LoadForScript(const std::string& path) {
    if (loadFile(path, true)) return true;
    // Something is there and was refused or did not parse: its row is written.
    if (m_errorId != TiXmlBase::TIXML_ERROR_OPENING_FILE) return false;
    const bool relative = !path.empty() && path[0] != '/';
    ResourceManager* resources = ResourceManager::getInstance();
    if (relative && resources && FileLookup::isSafeResourcePath(path)) {
        if (DataStream* stream = resources->openFile(path)) {
            const bool loaded = loadStream(stream, true);
            stream->release();
            return loaded;
        }
    }
    Log::writeWarning("XMLDocument: %s does not exist or can't be opened.", path.c_str());
    m_errorId = TiXmlBase::TIXML_ERROR_OPENING_FILE;
    return false;
}

bool XMLDocument::loadFile(const std::string& path, bool reportFailures) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) {
        m_errorId = TiXmlBase::TIXML_ERROR_OPENING_FILE;
        return false;
    }
    // Player and state files are read at start: a FIFO there must not wait
    // for a writer, nor a device or a huge file fill the memory.
    std::string raw, why;
    if (!readRegularFile(path, kMaxWholeFileBytes, raw, why)) {
        Log::writeError("XMLDocument: %s is not a readable file: %s.", path.c_str(), why.c_str());
        m_errorId = TiXmlBase::TIXML_ERROR;
        return false;
    }
    // Line ends as the parser's own file loading gives them: CR LF and CR
    // become LF before parsing.
    std::string text;
    text.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\r') {
            text += raw[i];
        } else {
            text += '\n';
            if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
        }
    }
    // As the parser's own file loading reads it: the encoding is found from
    // the text, not assumed to be UTF-8.
    return loadFromText(text, path, false, reportFailures);
}

bool XMLDocument::loadFromText(const std::string& text, const std::string& name, bool utf8,
                               bool reportFailures) {
    std::string why;
    if (!withinLimits(text, utf8, why)) {
        Log::writeError("XMLDocument: %s refused: %s.", name.c_str(), why.c_str());
        m_errorId = TiXmlBase::TIXML_ERROR;
        return false;
    }
    // The parser steps over a UTF-8 sequence by the length its lead byte
    // claims, without looking for the end of the text: a lead byte at the end
    // would take it past the terminator. Padding of as many terminators as a
    // sequence is long keeps every such step inside the buffer.
    std::string padded;
    padded.reserve(text.size() + kUtf8Padding);
    padded.append(text).append(kUtf8Padding, '\0');
    TiXmlDocument parsed;
    parsed.Parse(padded.data(), nullptr, utf8 ? TIXML_ENCODING_UTF8 : TIXML_DEFAULT_ENCODING);
    const bool taken = takeParsed(parsed);
    if (!taken && reportFailures) {
        if (parsed.Error())
            Log::writeError("XMLDocument: %s is not well-formed XML: %s (line %d, column %d).", name.c_str(),
                            parsed.ErrorDesc(), parsed.ErrorRow(), parsed.ErrorCol());
        else
            Log::writeError("XMLDocument: %s holds no element.", name.c_str());
    }
    return taken;
}

bool XMLDocument::LoadFromStream(DataStream* stream) { return loadStream(stream, false); }

bool XMLDocument::loadStream(DataStream* stream, bool reportFailures) {
    if (!stream) {
        m_errorId = TiXmlBase::TIXML_ERROR_OPENING_FILE;
        return false;
    }
    std::string text;
    if (!readWholeStream(stream, text)) {
        m_errorId = TiXmlBase::TIXML_ERROR_OPENING_FILE;
        return false;
    }
    // An empty text is TinyXML's "document empty", not "can't open".
    return loadFromText(text, stream->getName(), true, reportFailures);
}

bool XMLDocument::LoadFromResource(const std::string& path) {
    DataStream* stream = ResourceManager::getInstance()->openFile(path);
    if (!stream) {
        m_errorId = TiXmlBase::TIXML_ERROR_OPENING_FILE;
        return false;
    }
    bool loaded = LoadFromStream(stream);
    stream->release();
    return loaded;
}

bool XMLDocument::Save(const std::string& path) const {
    // A tree no load could give back is not written: the old file stays.
    std::string why;
    if (!m_root->writable(why, XMLElement::Escaping::kStored)) {
        Log::writeError("XMLDocument: %s not saved: %s.", path.c_str(), why.c_str());
        return false;
    }
    return writeFileAtomically(path, m_root->GetEscapedString("", XMLElement::Escaping::kStored));
}

} // namespace QeltEngine
