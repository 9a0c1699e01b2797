#include "resources/XMLDocument.h"
#include "foundation/EngineOwnedFiles.h"
#include "resources/XMLDocumentBinding.h"
#include <stdexcept>

namespace QeltEngine {

namespace {

using Element = XMLDocument::XMLElement;
using Attribute = XMLDocument::XMLAttribute;
// The lists scripts see hold shared handles too, so an element pushed from
// Lua and then dropped by the script is still there when read back.
using ElementList = std::vector<std::shared_ptr<Element>>;
using AttributeList = std::vector<std::shared_ptr<Attribute>>;

// Scripts get shared handles wherever the engine side hands out plain
// pointers: an element or attribute a script still holds stays alive after
// its document is collected, instead of dangling.
std::shared_ptr<Element> shared(Element* element) {
    return element ? element->shared_from_this() : nullptr;
}

std::shared_ptr<Element> rootElement(const XMLDocument& document) { return document.GetRoot(); }

bool load(XMLDocument& document, const std::string& path) { return document.LoadForScript(path); }

bool loadFromResource(XMLDocument& document, const std::string& path) {
    return document.LoadFromResource(path);
}

bool save(const XMLDocument& document, const std::string& path) {
    if (EngineOwnedFiles::refuse("XMLDocument:Save", path)) return false;
    return document.Save(path);
}

// A script-made element joins the parent's list; the parent shares its
// ownership with Lua, so neither side can free it under the other.
void addElement(Element& parent, Element* child) {
    if (!child) throw std::invalid_argument("XMLElement:AddElement: element is nil");
    if (!parent.AddElement(child->shared_from_this()))
        throw std::invalid_argument("XMLElement:AddElement: the element would contain itself");
}

std::shared_ptr<Attribute> getAttribute(const Element& element, const std::string& name) {
    return element.FindAttribute(name);
}

std::string elementString(const Element& element) { return element.GetString(""); }
std::string elementStringIndent(const Element& element, const std::string& indent) {
    return element.GetString(indent);
}

std::shared_ptr<Element> elementAt(const ElementList& list, int index) {
    if (index < 0 || static_cast<size_t>(index) >= list.size())
        throw std::out_of_range("vector_XMLElement: index out of range");
    return list[static_cast<size_t>(index)];
}

void pushElement(ElementList& list, Element* element) { list.push_back(shared(element)); }

ElementList getElements(const Element& element) { return element.elementList(); }
AttributeList getAttributes(const Element& element) { return element.attributeList(); }

void eraseElement(ElementList& list, int index) {
    if (index < 0 || static_cast<size_t>(index) >= list.size())
        throw std::out_of_range("vector_XMLElement: index out of range");
    list.erase(list.begin() + index);
}

int elementCount(const ElementList& list) { return static_cast<int>(list.size()); }
bool elementsEmpty(const ElementList& list) { return list.empty(); }

std::shared_ptr<Attribute> attributeAt(const AttributeList& list, int index) {
    if (index < 0 || static_cast<size_t>(index) >= list.size())
        throw std::out_of_range("vector_XMLAttribute: index out of range");
    return list[static_cast<size_t>(index)];
}

int attributeCount(const AttributeList& list) { return static_cast<int>(list.size()); }
bool attributesEmpty(const AttributeList& list) { return list.empty(); }

} // namespace

void XMLDocument::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<Attribute, std::shared_ptr<Attribute>>("XMLAttribute")
            .def(constructor<const std::string&, const std::string&>())
            .def("GetString", &Attribute::GetString)
            .def_readwrite("name", &Attribute::name)
            .def_readwrite("value", &Attribute::value),

        class_<AttributeList>("vector_XMLAttribute")
            .def("get", &attributeAt)
            .def("size", &attributeCount)
            .def("empty", &attributesEmpty),

        class_<Element, std::shared_ptr<Element>>("XMLElement")
            // An element a script makes comes back to it once added to
            // another: the value made here is its one value.
            .def(constructor<const std::string&>(), luaKeptOnConstruction<Element>())
            .def("GetName", &Element::GetName)
            .def("SetName", &Element::SetName)
            .def("GetValue", &Element::GetValue)
            .def("SetValue", &Element::SetValue)
            .def("AddElement", &addElement)
            .def("AddAttribute", &Element::AddAttribute)
            .def("GetAttributes", &getAttributes)
            .def("GetAttribute", &getAttribute)
            .def("HasAttribute", &Element::HasAttribute)
            .def("GetElements", &getElements)
            .def("GetString", &elementString)
            .def("GetString", &elementStringIndent),

        class_<ElementList>("vector_XMLElement")
            .def("push_back", &pushElement)
            .def("get", &elementAt)
            .def("size", &elementCount)
            .def("empty", &elementsEmpty)
            .def("erase", &eraseElement),

        class_<XMLDocument>("XMLDocument")
            .def(constructor<const std::string&>())
            .def("GetRootElement", &rootElement)
            .def("Load", &load)
            .def("LoadFromResource", &loadFromResource)
            .def("Save", &save)
            .def("GetErrorId", &XMLDocument::GetErrorId)
    ];
}

} // namespace QeltEngine
