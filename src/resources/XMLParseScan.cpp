#include "resources/XMLParseScan.h"

#include <cctype>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace QeltEngine {

namespace {

// The parser's three encodings: unknown until a declaration or a byte order
// mark says, UTF-8, or anything else. Only UTF-8 reads differently.
enum class Encoding { kUnknown, kUtf8, kLegacy };

// Where the parser's pointer stands; kNull where it has none any more, which
// ends the whole parse (every caller passes the null up).
constexpr size_t kNull = static_cast<size_t>(-1);

// The bytes a UTF-8 lead byte claims, as the parser counts them: 1 for
// anything that leads no sequence.
int utf8Length(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

// Its classes of bytes: the C library's, whatever the locale, with every
// byte from 127 up taken for a letter.
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) || c == '\n' || c == '\r'; }
bool isLetter(unsigned char c) { return c < 127 ? std::isalpha(c) != 0 : true; }
bool isLetterOrDigit(unsigned char c) { return c < 127 ? std::isalnum(c) != 0 : true; }
bool isNameChar(char c) {
    return isLetterOrDigit(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':';
}
int lower(int c, Encoding encoding) {
    if (encoding == Encoding::kUtf8) return c < 128 ? std::tolower(c) : c;
    return std::tolower(c);
}

// The encoding a declaration names, up to a NUL in it, read as the parser
// reads it: none, or any name that begins with UTF-8 or UTF8 in any case,
// means UTF-8.
bool declaresUtf8(std::string value) {
    value.resize(std::strlen(value.c_str()));
    auto begins = [&value](const char* prefix) {
        for (size_t i = 0; prefix[i]; ++i)
            if (i >= value.size() || std::tolower(value[i]) != std::tolower(prefix[i])) return false;
        return true;
    };
    return value.empty() || begins("UTF-8") || begins("UTF8");
}

class Scan {
public:
    Scan(const std::string& text, Encoding encoding, int maxDepth, int maxAttributes)
        : m_text(text), m_encoding(encoding), m_maxDepth(maxDepth), m_maxAttributes(maxAttributes) {}

    XMLParseScan::Extent run();

private:
    enum class Node { kNone, kDeclaration, kComment, kCData, kUnknown, kElement };

    // The byte at i; the end and the padding past it read as NUL.
    char at(size_t i) const { return i < m_text.size() ? m_text[i] : '\0'; }
    unsigned char byteAt(size_t i) const { return static_cast<unsigned char>(at(i)); }
    bool more(size_t p) const { return p != kNull && at(p) != '\0'; }

    bool startsWith(size_t p, const char* tag, bool ignoreCase) const;
    size_t skipSpace(size_t p) const;
    size_t readName(size_t p) const;
    size_t nextChar(size_t p, std::string* decoded) const;
    size_t reference(size_t p, std::string* decoded) const;
    size_t quotedText(size_t p, char quote, std::string* decoded) const;
    size_t attribute(size_t p, std::string_view* name, std::string* value) const;
    Node identify(size_t p) const;

    size_t text(size_t p) const;
    size_t cdata(size_t p) const;
    size_t comment(size_t p) const;
    size_t unknown(size_t p) const;
    size_t declaration(size_t p, std::string* declaredEncoding) const;
    size_t leaf(Node node, size_t p) const;
    size_t elements(size_t p);

    // False once a limit is passed: the scan stops there.
    bool enterElement(size_t depth) {
        if (static_cast<long long>(depth) > m_extent.depth) m_extent.depth = static_cast<int>(depth);
        if (m_extent.depth <= m_maxDepth) return true;
        m_stopped = true;
        return false;
    }

    const std::string& m_text;
    Encoding m_encoding;
    const int m_maxDepth;
    const int m_maxAttributes;
    XMLParseScan::Extent m_extent;
    bool m_stopped = false;
};

// Whether the text at p begins with tag; never true at the end.
bool Scan::startsWith(size_t p, const char* tag, bool ignoreCase) const {
    if (!more(p)) return false;
    for (; *tag; ++tag, ++p) {
        const char c = at(p);
        if (c == '\0') return false;
        if (ignoreCase ? lower(c, m_encoding) != lower(*tag, m_encoding) : c != *tag) return false;
    }
    return true;
}

// White space, and in UTF-8 the three-byte marks EF BB BF, EF BF BE and
// EF BF BF as well. At the end the pointer is lost.
size_t Scan::skipSpace(size_t p) const {
    if (!more(p)) return kNull;
    while (at(p) != '\0') {
        if (m_encoding == Encoding::kUtf8 && byteAt(p) == 0xEF &&
            ((byteAt(p + 1) == 0xBB && byteAt(p + 2) == 0xBF) ||
             (byteAt(p + 1) == 0xBF && (byteAt(p + 2) == 0xBE || byteAt(p + 2) == 0xBF)))) {
            p += 3;
        } else if (isSpace(at(p))) {
            ++p;
        } else {
            break;
        }
    }
    return p;
}

// Past a name: a letter or '_' first.
size_t Scan::readName(size_t p) const {
    if (!more(p) || !(isLetter(byteAt(p)) || at(p) == '_')) return kNull;
    while (at(p) != '\0' && isNameChar(at(p))) ++p;
    return p;
}

// One character of text or of a quoted value: a whole UTF-8 sequence by its
// lead byte (however many of its bytes are there), a reference, or a byte.
// `decoded` (when given) receives what the parser keeps of it; it is asked
// for outside UTF-8 only.
size_t Scan::nextChar(size_t p, std::string* decoded) const {
    const int length = m_encoding == Encoding::kUtf8 ? utf8Length(byteAt(p)) : 1;
    if (length > 1) return p + static_cast<size_t>(length);
    if (at(p) == '&') return reference(p, decoded);
    if (decoded) *decoded += at(p);
    return p + 1;
}

// "&#...;" and "&#x...;" reach the first ';' after them and must be digits
// back from it to the last '#' (or 'x') before it; whatever stands between
// is skipped with them. A reference that does not end so loses the pointer.
// The five named ones are read as such; any other '&' is passed, and dropped.
size_t Scan::reference(size_t p, std::string* decoded) const {
    if (at(p + 1) == '#' && at(p + 2) != '\0') {
        const bool hex = at(p + 2) == 'x';
        if (hex && at(p + 3) == '\0') return kNull;
        size_t end = p + (hex ? 3 : 2);
        while (at(end) != '\0' && at(end) != ';') ++end;
        if (at(end) != ';') return kNull;
        unsigned long code = 0;
        unsigned scale = 1;
        for (size_t q = end - 1; at(q) != (hex ? 'x' : '#'); --q) {
            const char c = at(q);
            int digit;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else return kNull;
            code += scale * static_cast<unsigned>(digit);
            scale *= hex ? 16 : 10;
        }
        if (decoded) *decoded += static_cast<char>(code);
        return end + 1;
    }
    static const struct {
        const char* text;
        char value;
    } kNamed[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    for (const auto& named : kNamed) {
        size_t i = 0;
        while (named.text[i] && at(p + i) == named.text[i]) ++i;
        if (!named.text[i]) {
            if (decoded) *decoded += named.value;
            return p + i;
        }
    }
    return p + 1;
}

// A quoted value from just past its opening quote: past the closing one,
// which must not be the last byte of the text.
size_t Scan::quotedText(size_t p, char quote, std::string* decoded) const {
    while (more(p) && at(p) != quote) p = nextChar(p, decoded);
    if (more(p)) ++p;
    return more(p) ? p : kNull;
}

// name = value, the value in quotes or up to white space, '/' or '>' (a quote
// there loses the pointer).
size_t Scan::attribute(size_t p, std::string_view* name, std::string* value) const {
    p = skipSpace(p);
    if (!more(p)) return kNull;
    const size_t nameStart = p;
    p = readName(p);
    if (!more(p)) return kNull;
    if (name) *name = std::string_view(m_text).substr(nameStart, p - nameStart);
    p = skipSpace(p);
    if (!more(p) || at(p) != '=') return kNull;
    p = skipSpace(p + 1);
    if (!more(p)) return kNull;
    if (at(p) == '"' || at(p) == '\'') return quotedText(p + 1, at(p), value);
    while (more(p) && !isSpace(at(p)) && at(p) != '/' && at(p) != '>') {
        if (at(p) == '"' || at(p) == '\'') return kNull;
        if (value) *value += at(p);
        ++p;
    }
    return p;
}

// What the node at p is, by its first bytes: "<?xml" (any case) a
// declaration, "<!--" a comment, "<![CDATA[" text, any other "<!" unknown,
// '<' and a letter or '_' an element, any other '<' unknown (so "<?name" is
// unknown and ends at its first '>').
Scan::Node Scan::identify(size_t p) const {
    p = skipSpace(p);
    if (!more(p) || at(p) != '<') return Node::kNone;
    if (startsWith(p, "<?xml", true)) return Node::kDeclaration;
    if (startsWith(p, "<!--", false)) return Node::kComment;
    if (startsWith(p, "<![CDATA[", false)) return Node::kCData;
    if (startsWith(p, "<!", false)) return Node::kUnknown;
    if (isLetter(byteAt(p + 1)) || at(p + 1) == '_') return Node::kElement;
    return Node::kUnknown;
}

// Text up to the next '<' (left for the next node), character by character,
// so that a multi-byte sequence or a reference may carry it past a '<'. Text
// that reaches the end, or a '<' that is the last byte, loses the pointer.
// (Whether the parser condenses white space changes the text it keeps, not
// where the text ends.)
size_t Scan::text(size_t p) const {
    p = skipSpace(p);
    while (more(p) && at(p) != '<') p = isSpace(at(p)) ? p + 1 : nextChar(p, nullptr);
    if (!more(p)) return kNull;
    return more(p + 1) ? p : kNull;
}

// "<![CDATA[" up to "]]>", byte by byte; unterminated, or ending the text,
// it loses the pointer.
size_t Scan::cdata(size_t p) const {
    p += 9;
    while (more(p) && !startsWith(p, "]]>", false)) ++p;
    if (!more(p)) return kNull;
    p += 3;
    return more(p) ? p : kNull;
}

// "<!--" up to "-->", or to the end.
size_t Scan::comment(size_t p) const {
    p = skipSpace(p) + 4;
    while (more(p) && !startsWith(p, "-->", false)) ++p;
    return more(p) ? p + 3 : p;
}

// Anything else that opens with '<' (a DOCTYPE with its inner '<' too): up to
// the first '>', or to the end.
size_t Scan::unknown(size_t p) const {
    p = skipSpace(p) + 1;
    while (more(p) && at(p) != '>') ++p;
    return more(p) ? p + 1 : p;
}

// "<?xml" and then, until a '>' where a name could begin: its version,
// encoding and standalone read as attributes (a '>' in their quotes does not
// end it), anything else skipped word by word. Reaching the end loses the
// pointer. The encoding's value, when asked for, is what the parser keeps.
size_t Scan::declaration(size_t p, std::string* declaredEncoding) const {
    p = skipSpace(p) + 5;
    while (more(p)) {
        if (at(p) == '>') return p + 1;
        p = skipSpace(p);
        if (!more(p)) break;
        if (startsWith(p, "version", true) || startsWith(p, "standalone", true)) {
            p = attribute(p, nullptr, nullptr);
        } else if (startsWith(p, "encoding", true)) {
            std::string value;
            p = attribute(p, nullptr, declaredEncoding ? &value : nullptr);
            if (declaredEncoding) *declaredEncoding = value;
        } else {
            while (more(p) && at(p) != '>' && !isSpace(at(p))) ++p;
        }
    }
    return kNull;
}

size_t Scan::leaf(Node node, size_t p) const {
    switch (node) {
    case Node::kDeclaration: return declaration(p, nullptr);
    case Node::kComment: return comment(p);
    case Node::kCData: return cdata(p);
    default: return unknown(p);
    }
}

// An element at p with everything in it. The parser calls itself for each
// element inside another; this walk keeps the open ones on a stack of its
// own. Any failure loses the pointer for the whole parse.
size_t Scan::elements(size_t p) {
    // The names of the elements whose content is being read, innermost last:
    // each ends with "</", its name, any white space and '>'.
    std::vector<std::string_view> open;
    std::unordered_set<std::string_view> names;
    for (;;) {
        // An element begins at p, inside the open ones.
        if (!enterElement(open.size() + 1)) return kNull;
        p = skipSpace(p);
        if (!more(p) || at(p) != '<') return kNull;
        const size_t nameStart = skipSpace(p + 1);
        p = readName(nameStart);
        if (!more(p)) return kNull;
        const std::string_view name = std::string_view(m_text).substr(nameStart, p - nameStart);
        // Its attributes, each name once, up to "/>" or '>'.
        names.clear();
        bool empty = false;
        for (;;) {
            p = skipSpace(p);
            if (!more(p)) return kNull;
            if (at(p) == '/') {
                if (at(p + 1) != '>') return kNull;
                p += 2;
                empty = true;
                break;
            }
            if (at(p) == '>') {
                ++p;
                break;
            }
            std::string_view attributeName;
            p = attribute(p, &attributeName, nullptr);
            if (!more(p) || !names.insert(attributeName).second) return kNull;
            const int count = static_cast<int>(names.size());
            if (count > m_extent.attributes) m_extent.attributes = count;
            if (count > m_maxAttributes) {
                m_stopped = true;
                return kNull;
            }
        }
        if (empty) {
            if (open.empty()) return p;
        } else {
            open.push_back(name);
        }
        // The content of the innermost open element: its nodes up to a child
        // element (the outer loop reads it) or to its end tag, and after that
        // the content of the element around it.
        for (;;) {
            p = skipSpace(p);
            Node child = Node::kNone;
            while (more(p)) {
                if (at(p) != '<') {
                    p = text(p);
                } else if (startsWith(p, "</", false)) {
                    break;
                } else {
                    child = identify(p);
                    if (child == Node::kElement) break;
                    p = leaf(child, p);
                }
                p = skipSpace(p);
            }
            if (!more(p)) return kNull;
            if (child == Node::kElement) break;
            const std::string_view innermost = open.back();
            for (size_t i = 0; i < innermost.size(); ++i)
                if (at(p + 2 + i) != innermost[i]) return kNull;
            p = skipSpace(p + 2 + innermost.size());
            if (!more(p) || at(p) != '>') return kNull;
            ++p;
            open.pop_back();
            if (open.empty()) return p;
        }
    }
}

XMLParseScan::Extent Scan::run() {
    if (at(0) == '\0') return m_extent;
    if (m_encoding == Encoding::kUnknown && byteAt(0) == 0xEF && byteAt(1) == 0xBB && byteAt(2) == 0xBF)
        m_encoding = Encoding::kUtf8;
    size_t p = skipSpace(0);
    while (more(p) && !m_stopped) {
        const Node node = identify(p);
        if (node == Node::kNone) break;
        if (node == Node::kElement) {
            p = elements(p);
        } else if (node == Node::kDeclaration && m_encoding == Encoding::kUnknown) {
            // A declaration at the top sets the encoding of what follows.
            std::string declared;
            p = declaration(p, &declared);
            m_encoding = declaresUtf8(declared) ? Encoding::kUtf8 : Encoding::kLegacy;
        } else {
            p = leaf(node, p);
        }
        p = skipSpace(p);
    }
    return m_extent;
}

} // namespace

XMLParseScan::Extent XMLParseScan::measure(const std::string& text, bool utf8, int maxDepth, int maxAttributes) {
    return Scan(text, utf8 ? Encoding::kUtf8 : Encoding::kUnknown, maxDepth, maxAttributes).run();
}

} // namespace QeltEngine
