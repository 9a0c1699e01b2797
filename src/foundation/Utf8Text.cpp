#include "foundation/Utf8Text.h"

#include <utf8.h>

#include <iterator>

namespace QeltEngine {

bool isValidUtf8(const std::string& text) { return utf8::is_valid(text.begin(), text.end()); }

std::string toValidUtf8(const std::string& text) {
    // The common case costs one scan and no copy of the work below.
    if (isValidUtf8(text)) return text;
    std::string clean;
    clean.reserve(text.size() + 8);
    utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(clean), 0xFFFDu);
    return clean;
}

} // namespace QeltEngine
