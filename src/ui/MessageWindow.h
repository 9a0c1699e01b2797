#pragma once
#include "foundation/Rectangle.h"
#include "foundation/Vector2.h"

#include <string>

namespace QeltEngine {

class ButtonEntity;
class WindowEntity;

// The engine's own message window: a small framed dialog made of scene
// entities that the player drags by its title bar. The application shows it
// for messages in fullscreen, where a system message box would hide behind
// (or break) the game's display mode.

// A dialog with the title (empty: no title text), the message and an "OK"
// button. The window is destroyed when the button is pressed.
WindowEntity* showMessageWindow(const std::string& title, const std::string& message);

// The dialog at the centre of the world with the message, an OK button and,
// when cancelText is not empty, a cancel button left of it. Either button
// destroys the window.
WindowEntity* showMessageDialog(const std::string& title, const std::string& message,
                                const std::string& okText, const std::string& cancelText);

// The framed, draggable window (modal, from the window manager): a grey
// background of the size and a dark title bar on top of it that starts a drag
// of the window. An empty title leaves the bar without text.
WindowEntity* createMessageWindow(const Vector2f& size, const std::string& title);

// A default button of 100 by 20 with the text, a registered control of the
// window, at the position inside it.
ButtonEntity* createDialogButton(WindowEntity* window, const Vector2f& position, const std::string& text);

// The centre of the world in screen coordinates: half the base world size
// when the world's origin is at the base rectangle, else half the window's
// world size.
Vector2f getMessageWindowCentre();

// Where a dragged message window of that height may go: its centre's x stays
// in [0, 1600] and its title bar's top edge in [32, 802] (a title bar of 19
// above the window), both narrowed to the visible world (visible.getSize()
// zero: not narrowed) so the title bar can always be grabbed again.
Vector2f clampMessageWindowPosition(const Vector2f& position, float height, const Rectanglef& visible);

} // namespace QeltEngine
