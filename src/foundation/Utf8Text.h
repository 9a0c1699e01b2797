#pragma once
#include <string>

namespace QeltEngine {

// The text with every byte sequence that is not well-formed UTF-8 (stray
// continuation bytes, cut sequences, overlong forms, surrogates, values past
// U+10FFFF) replaced by U+FFFD. Text that comes from outside (scripts, files,
// the clipboard) goes through this where a view would otherwise stop drawing
// at the first bad byte.
std::string toValidUtf8(const std::string& text);

// True when the whole text is well-formed UTF-8.
bool isValidUtf8(const std::string& text);

} // namespace QeltEngine
