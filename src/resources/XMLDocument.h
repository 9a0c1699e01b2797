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

        // name="value", the value as it is (no escaping).
        std::string GetString() const;

        std::string name;
        std::string value;
    };

    class XMLElement : public std::enable_shared_from_this<XMLElement> {
    public:
        explicit XMLElement(const std::string& name);
        // Releases a deep chain of elements level by level, not one
        // destructor frame per level.
        ~XMLElement();
        XMLElement(const XMLElement&) = default;
        XMLElement& operator=(const XMLElement&) = default;

        const std::string& GetName() const { return m_name; }
        void SetName(const std::string& name) { m_name = name; }
        const std::string& GetValue() const { return m_value; }
        void SetValue(const std::string& value) { m_value = value; }

        // Appends; an attribute of the same name stays where it is.
        void AddAttribute(const std::string& name, const std::string& value);
        // Appends; false (with an Error row) for null, or for this element
        // or one of its ancestors in the child's tree, which would make a cycle.
        bool AddElement(const std::shared_ptr<XMLElement>& element);

        std::shared_ptr<XMLAttribute> FindAttribute(const std::string& name) const;
        bool HasAttribute(const std::string& name) const;
        XMLAttribute* GetAttribute(const std::string& name) const;
        std::vector<XMLAttribute*> GetAttributes() const;
        std::vector<XMLElement*> GetElements() const;

        const std::vector<std::shared_ptr<XMLAttribute>>& attributeList() const { return m_attributes; }
        const std::vector<std::shared_ptr<XMLElement>>& elementList() const { return m_elements; }

        // The element as indented XML text (four spaces a level, no line
        // feed after the closing tag), values copied as they are. With the
        // empty indent this is the canonical text that checksums are taken
        // over. A tree no load could give back (deeper than kMaxDepth, an
        // element with more than kMaxAttributesPerElement attributes, more
        // than kMaxWrittenElements elements or kMaxWrittenBytes bytes once
        // shared elements are written out at each place) gives the empty
        // text, with an Error row; its size is measured before any text is
        // built.
        std::string GetString(const std::string& indent) const;

        // The same layout with values escaped: kStored is what Save writes
        // (only what XML needs), kLegacy what earlier versions wrote and
        // took their checksums over (& < > " and CR everywhere).
        enum class Escaping { kNone, kStored, kLegacy };
        std::string GetEscapedString(const std::string& indent, Escaping escaping) const;
        // False (and why) for a tree GetString refuses; the size is that of
        // the text with the given escaping and indent length, and `length`
        // (when given) receives it (just past kMaxWrittenBytes at most).
        bool writable(std::string& why, Escaping escaping = Escaping::kNone,
                      std::size_t indentLength = 0, long long* length = nullptr) const;

    private:
        void appendString(std::string& out, const std::string& indent, Escaping escaping) const;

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
    // stays and GetErrorId tells why (2: the file does not exist or can't be
    // opened; 1: it is not a regular file, can't be read, or nests deeper or
    // holds more attributes in one element than the limits below).
    static constexpr int kMaxDepth = 256;
    static constexpr int kMaxAttributesPerElement = 1024;
    static constexpr size_t kUtf8Padding = 4;   // the longest UTF-8 sequence
    static constexpr long long kMaxWrittenElements = 10000000;
    static constexpr long long kMaxWrittenBytes = 256LL * 1024 * 1024;
    // The local file at `path`; relative paths start at the working folder
    // (the game's folder). A missing file and one that does not parse write
    // no row: a first start has no player files, and the profiles report a
    // damaged one themselves. What is refused unread (not a regular file,
    // too large, past the limits) is logged.
    bool Load(const std::string& path);
    bool LoadFromStream(DataStream* stream);
    bool LoadFromResource(const std::string& path);
    // Scripts' Load: the local file as Load reads it, so a game reads back
    // what it saved. A relative path with nothing there is read as
    // LoadFromResource reads it, as scripts' Load did before (packaged data
    // has no local file). Every failure writes a row naming the file: a
    // script has no other way to learn why.
    bool LoadForScript(const std::string& path);

    // Writes the root's text to a temporary file beside `path` and renames it
    // over `path`, so the old file stays whole until the new one is complete.
    // False (with an Error row) when anything fails, the tree included (see
    // GetString); `path` is then untouched.
    bool Save(const std::string& path) const;

    int GetErrorId() const { return m_errorId; }

    // The escaping the writer applies: & and < (and " in attribute values)
    // as XML requires, and the control bytes other than tab and line feed
    // (NUL, which would end the parse, and CR, which the parser would turn
    // into LF, among them) as character references, so what the parser
    // gives back is exactly what was written. A bare > stays.
    static std::string escape(const std::string& text, bool attribute);

    static void registerLua(lua_State* L);

private:
    bool loadFile(const std::string& path, bool reportFailures);
    bool loadStream(DataStream* stream, bool reportFailures);
    bool loadFromText(const std::string& text, const std::string& name, bool utf8, bool reportFailures);
    // The parser recurses once per level and checks attribute names pairwise;
    // documents it would take past the limits are refused before it sees
    // them (XMLParseScan follows its rules to find out).
    static bool withinLimits(const std::string& text, bool utf8, std::string& why);
    bool takeParsed(const TiXmlDocument& parsed);
    static void convertElement(const TiXmlElement* source, XMLElement& target);

    std::shared_ptr<XMLElement> m_root;
    int m_errorId = 0;
};

} // namespace QeltEngine
