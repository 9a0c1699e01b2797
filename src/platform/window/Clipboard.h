#pragma once
#include <string>

// The system clipboard as UTF-8 text.
namespace QeltEngine::sdl {

// Empty when the clipboard holds no text or cannot be read.
std::string getClipboardText();
// False when the text could not be placed.
bool setClipboardText(const std::string& textUtf8);

} // namespace QeltEngine::sdl
