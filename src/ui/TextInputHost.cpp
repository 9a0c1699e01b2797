/*
 * Supplies the process-wide text input host: the installed one when set, else a function-local
 * desktop host whose clipboard calls go to the window layer and whose virtual keyboard calls do
 * nothing.
 */
#include "ui/TextInputHost.h"

#include "platform/window/Clipboard.h"

namespace QeltEngine {

namespace {

class DesktopTextInput : public TextInputHost {
public:
    std::string getClipboardText() override { return sdl::getClipboardText(); }
    void setClipboardText(const std::string& text) override { sdl::setClipboardText(text); }
    void callVirtualKeyboardWithFrame(const Rectanglef&) override {}
    void hideVirtualKeyboard() override {}
};

TextInputHost* s_host = nullptr;

} // namespace

TextInputHost* TextInputHost::get() {
    static DesktopTextInput desktop;
    return s_host ? s_host : &desktop;
}

void TextInputHost::install(TextInputHost* host) { s_host = host; }

} // namespace QeltEngine
