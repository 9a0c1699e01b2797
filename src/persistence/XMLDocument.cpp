/*
 * Converts between XML text and the engine's element tree. Loading parses with TinyXML, then
 * copies the parsed nodes into XMLElement and XMLAttribute objects (takeParsed, then
 * convertElement recursively). Saving serialises the root through GetString at the empty indent
 * and hands that text to an atomic file write. Every successful load ends in takeParsed, which
 * records the parser's error id and swaps in a new root only when a top element exists. Attribute
 * values and element text share one escape routine, so reading back yields the strings that were
 * written.
 */
#include "persistence/XMLDocument.h"
#include "foundation/DataStream.h"
#include "foundation/Log.h"
#include "persistence/PersistenceFiles.h"
#include <tinyxml.h>

namespace QeltEngine {

// ---------------------------------------------------------------- attribute

XMLDocument::XMLAttribute::XMLAttribute(const std::string& name_, const std::string& value_)
    : name(name_), value(value_) {}

// The reserve covers name, value, '=' and two quotes; escaping can still grow it. For example,
// name "id" and value a<b give id="a&lt;b".
std::string XMLDocument::XMLAttribute::GetString() const {
    std::string text;
    text.reserve(name.size() + value.size() + 3);
    text += name;
    text += "=\"";
    text += escape(value);
    text += '"';
    return text;
}

// ------------------------------------------------------------------ element

XMLDocument::XMLElement::XMLElement(const std::string& name) : m_name(name) {}

void XMLDocument::XMLElement::AddAttribute(const std::string& name, const std::string& value) {
    m_attributes.push_back(std::make_shared<XMLAttribute>(name, value));
}

void XMLDocument::XMLElement::AddElement(const std::shared_ptr<XMLElement>& element) {
    if (element) m_elements.push_back(element);
}

// A linear search that returns the first match. Because AddAttribute appends duplicates, a later
// attribute with the same name is never found here.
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

// Builds into one string through appendString, so nested children add no temporary strings.
std::string XMLDocument::XMLElement::GetString(const std::string& indent) const {
    std::string text;
    appendString(text, indent);
    return text;
}

void XMLDocument::XMLElement::appendString(std::string& out, const std::string& indent) const {
    out += indent;
    out += '<';
    out += m_name;
    for (const auto& attribute : m_attributes) {
        out += ' ';
        out += attribute->GetString();
    }
    // No text and no children gives a self-closing tag, e.g. <c/>.
    if (m_value.empty() && m_elements.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    if (!m_value.empty())
        out += escape(m_value);
    else
        out += '\n';
    // Children sit four spaces deeper, one per line. A root "r" with one empty child "c" at the
    // empty indent gives "<r>\n    <c/>\n</r>".
    if (!m_elements.empty()) {
        const std::string childIndent = indent + "    ";
        for (const auto& element : m_elements) {
            element->appendString(out, childIndent);
            out += '\n';
        }
    }
    // The closing tag is indented only when there is no text, so a text-only element stays on one
    // line, like <n>5</n>.
    if (m_value.empty()) out += indent;
    out += "</";
    out += m_name;
    out += '>';
}

// ----------------------------------------------------------------- document

XMLDocument::XMLDocument(const std::string& rootName)
    : m_root(std::make_shared<XMLElement>(rootName)) {}

XMLDocument::~XMLDocument() = default;

std::string XMLDocument::escape(const std::string& text) {
    // Fast path: with nothing to escape, the text comes back unchanged.
    if (text.find_first_of("&<>\"\r") == std::string::npos) return text;
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        // The parser turns a bare CR into LF; keep it as a reference instead.
        case '\r': out += "&#13;"; break;
        default: out += c; break;
        }
    }
    return out;
}

// Only a text node that is the element's first child becomes its value; text appearing after a
// child element is not kept.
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
    // The id is taken before any other check, so each parse overwrites the id left by an earlier
    // load.
    m_errorId = parsed.ErrorId();
    if (parsed.Error()) return false;
    const TiXmlElement* top = parsed.FirstChildElement();
    if (!top) {
        m_errorId = TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY;
        return false;
    }
    // The whole tree is converted into a fresh element before m_root is replaced, so a load never
    // leaves a half-built root.
    auto root = std::make_shared<XMLElement>(top->ValueStr());
    convertElement(top, *root);
    m_root = root;
    return true;
}

bool XMLDocument::Load(const std::string& path) {
    TiXmlDocument parsed;
    parsed.LoadFile(path.c_str());
    return takeParsed(parsed);
}

bool XMLDocument::loadFromText(const std::string& text) {
    TiXmlDocument parsed;
    parsed.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    return takeParsed(parsed);
}

bool XMLDocument::LoadFromStream(DataStream* stream) {
    if (!stream) {
        m_errorId = TiXmlBase::TIXML_ERROR_OPENING_FILE;
        return false;
    }
    std::string text;
    // A stream that cannot be read counts as "can't open", like a missing stream.
    if (!readWholeStream(stream, text)) {
        m_errorId = TiXmlBase::TIXML_ERROR_OPENING_FILE;
        return false;
    }
    // An empty text is TinyXML's "document empty", not "can't open".
    return loadFromText(text);
}

bool XMLDocument::LoadFromResource(const std::string& path) {
    DataStream* stream = persistence::openResource(path);
    if (!stream) {
        m_errorId = TiXmlBase::TIXML_ERROR_OPENING_FILE;
        return false;
    }
    bool loaded = LoadFromStream(stream);
    // The stream is released whether or not loading succeeded.
    stream->release();
    return loaded;
}

bool XMLDocument::Save(const std::string& path) const {
    // Uses the empty indent, the same canonical text that checksums are computed over.
    return persistence::writeFileAtomically(path, m_root->GetString(""));
}

} // namespace QeltEngine
