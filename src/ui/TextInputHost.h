#pragma once
#include "foundation/Rectangle.h"

#include <string>

namespace QeltEngine {

// What text input needs of the platform above: the system clipboard as UTF-8
// and the platform's own virtual keyboard. The application installs its
// platform's answer; without one the clipboard is the desktop's (through the
// window layer) and the virtual keyboard calls do nothing.
class TextInputHost {
public:
    virtual ~TextInputHost() = default;

    virtual std::string getClipboardText() = 0;
    virtual void setClipboardText(const std::string& text) = 0;
    virtual void callVirtualKeyboardWithFrame(const Rectanglef& frame) = 0;
    virtual void hideVirtualKeyboard() = 0;

    // The installed host, else the built-in desktop one (never null).
    static TextInputHost* get();
    // Pass null to go back to the built-in one.
    static void install(TextInputHost* host);
};

} // namespace QeltEngine
