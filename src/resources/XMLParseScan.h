#pragma once
#include <string>

namespace QeltEngine {

// How deep TinyXML will nest the elements of a text, and how many attributes
// it will give one element, found without building anything.
//
// The parser calls itself once per level of elements and checks each new
// attribute against every earlier one of its element, so what it may be
// given is measured first. A measure of its own idea of the text would
// disagree with it somewhere (it ends "<?..." at the first '>', skips a
// character reference together with whatever stands between "&#x" and the
// last 'x' before the ';', steps over the bytes a UTF-8 lead byte claims,
// ends the whole parse at its first error): the scan follows the parser's own
// rules step by step instead, every node kind, every place it stops, so the
// depth it finds is the depth of the tree the parser would build.
class XMLParseScan {
public:
    struct Extent {
        // The deepest element, the top ones at 1; past maxDepth it stops
        // counting at maxDepth + 1.
        int depth = 0;
        // The most attributes one element is given; past maxAttributes it
        // stops counting at maxAttributes + 1.
        int attributes = 0;
    };

    // `text` as the parser is given it (its end and any NUL in it read as the
    // parser reads them, with the padding of XMLDocument::kUtf8Padding NULs
    // the documents add past the end); `utf8` as the stream loads parse it,
    // otherwise the encoding is found from the text as the file loads do.
    // The scan stops as soon as either limit is passed; it takes time in
    // proportion to the text and memory in proportion to maxDepth.
    static Extent measure(const std::string& text, bool utf8, int maxDepth, int maxAttributes);
};

} // namespace QeltEngine
