#pragma once
#include <string>

struct SDL_Window;

// Modal message boxes (MessageBox). The text always goes to standard error
// as well, so a run without anyone at the screen still shows it.
namespace QeltEngine::sdl {

enum class MessageBoxIcon { None, Information, Warning, Error };

// Returns when the player closes the box. With the environment variable
// QELT_NO_MESSAGE_BOX set (to anything but "0" or empty) no box is shown and
// only standard error gets the text: an X server with nobody in front of it
// (Xvfb) would otherwise keep the box, and the program, waiting for ever.
void showMessageBox(SDL_Window* owner, const std::string& caption, const std::string& text,
                    MessageBoxIcon icon);

bool messageBoxesSuppressed();

} // namespace QeltEngine::sdl
