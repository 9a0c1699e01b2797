#pragma once
#include <memory>
#include <string>
#include <vector>

struct lua_State;
class TiXmlElement;
class TiXmlDocument;

namespace QeltEngine {

class DataStream;

// The engine's own small XML model. TinyXML only parses: a loaded tree is
// copied into these objects at once. Writing is ours, because the player
// files' checksums are taken over exactly the text GetString produces.
class XMLDocument {
public:
    class XMLAttribute : public std::enable_shared_from_this<XMLAttribute> {
    public:
        XMLAttribute(const std::string& name, const std::string& value);

        // name="value", the value escaped as the writer stores it.
        std::string GetString() const;

        std::string name;
        std::string value;
    };

    class XMLElement : public std::enable_shared_from_this<XMLElement> {
    public:
        explicit XMLElement(const std::string& name);

        const std::string& GetName() const { return m_name; }
        void SetName(const std::string& name) { m_name = name; }
        const std::string& GetValue() const { return m_value; }
        void SetValue(const std::string& value) { m_value = value; }

        // Appends; an attribute of the same name stays where it is.
        void AddAttribute(const std::string& name, const std::string& value);
        void AddElement(const std::shared_ptr<XMLElement>& element);

        std::shared_ptr<XMLAttribute> FindAttribute(const std::string& name) const;
        bool HasAttribute(const std::string& name) const;
        XMLAttribute* GetAttribute(const std::string& name) const;
        std::vector<XMLAttribute*> GetAttributes() const;
        std::vector<XMLElement*> GetElements() const;

        const std::vector<std::shared_ptr<XMLAttribute>>& attributeList() const { return m_attributes; }
        const std::vector<std::shared_ptr<XMLElement>>& elementList() const { return m_elements; }

        // The element as indented XML text (four spaces a level, no line
        // feed after the closing tag). With the empty indent this is the
        // canonical text that checksums are taken over.
        std::string GetString(const std::string& indent) const;

    private:
        void appendString(std::string& out, const std::string& indent) const;

        std::string m_name;
        std::string m_value;
        std::vector<std::shared_ptr<XMLAttribute>> m_attributes;
        std::vector<std::shared_ptr<XMLElement>> m_elements;
    };

    explicit XMLDocument(const std::string& rootName);
    virtual ~XMLDocument();

    std::shared_ptr<XMLElement> GetRoot() const { return m_root; }
    XMLElement* GetRootElement() const { return m_root.get(); }

    // Each replaces the root only on success; on failure the previous tree
    // stays and GetErrorId tells why (2: the file can't be opened or read).
    bool Load(const std::string& path);
    bool LoadFromStream(DataStream* stream);
    bool LoadFromResource(const std::string& path);

    // Writes the root's text to a temporary file beside `path` and renames it
    // over `path`, so the old file stays whole until the new one is complete.
    // False (with an Error row) when anything fails; `path` is then untouched.
    bool Save(const std::string& path) const;

    int GetErrorId() const { return m_errorId; }

    // The escaping the writer applies to attribute values and element text:
    // & < > " and CR become entity references, so what the parser gives back
    // is exactly what was written.
    static std::string escape(const std::string& text);

    static void registerLua(lua_State* L);

private:
    bool loadFromText(const std::string& text);
    bool takeParsed(const TiXmlDocument& parsed);
    static void convertElement(const TiXmlElement* source, XMLElement& target);

    std::shared_ptr<XMLElement> m_root;
    int m_errorId = 0;
};

} // namespace QeltEngine
