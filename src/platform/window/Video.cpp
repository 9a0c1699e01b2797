#include "platform/window/Video.h"

#include "platform/window/KeyboardLayout.h"

#include <SDL2/SDL.h>
#include <dirent.h>
#include <fstream>
#include <iterator>

namespace QeltEngine::sdl {

namespace {
bool s_videoReady = false;
}

bool initVideo(std::string* error) {
    if (s_videoReady) return true;
    // The engine drives the screensaver itself (off in fullscreen, and in
    // windowed mode unless the game allows it), so SDL must not force it off.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Closing the window is reported to the window procedure first; the
    // window posts the quit itself.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The message pump stops after one message of most kinds and leaves the
    // rest queued; SDL's end-of-poll marker would then read as an empty queue
    // in front of messages that arrived meanwhile.
    SDL_SetHint(SDL_HINT_POLL_SENTINEL, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (error) *error = SDL_GetError();
        return false;
    }
    // A key message carries the character the display server's own
    // translation of the key gives (KeyboardLayout.h), or what the input
    // method composed with it (a dead key and the letter after it, Compose
    // sequences): SDL's text input brings the latter.
    SDL_StartTextInput();
    watchKeyboardLayout();
    s_videoReady = true;
    return true;
}

bool isVideoInitialised() { return s_videoReady; }

void getDesktopSize(int& width, int& height) {
    width = height = 0;
    if (!initVideo()) return;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        width = mode.w;
        height = mode.h;
    }
}

std::vector<DisplayMode> listDisplayModes() {
    std::vector<DisplayMode> modes;
    if (!initVideo()) return modes;
    int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) != 0) break;
        DisplayMode m;
        m.width = mode.w;
        m.height = mode.h;
        m.bitsPerPixel = SDL_BYTESPERPIXEL(mode.format) * 8;
        m.refreshRate = mode.refresh_rate;
        modes.push_back(m);
    }
    return modes;
}

bool readMonitorEdid(std::vector<unsigned char>& edid) {
    const std::string base = "/sys/class/drm/";
    DIR* dir = opendir(base.c_str());
    if (!dir) return false;
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        // Connectors are named card<N>-<connector>; the cards themselves have
        // no EDID.
        if (name.compare(0, 4, "card") != 0 || name.find('-') == std::string::npos) continue;
        std::ifstream status(base + name + "/status");
        std::string state;
        if (!(status >> state) || state != "connected") continue;
        std::ifstream file(base + name + "/edid", std::ios::binary);
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
        if (bytes.size() >= 128 && bytes.size() <= 1024) {
            edid = std::move(bytes);
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

bool isScreenSaverActive() {
    if (!initVideo()) return true;
    return SDL_IsScreenSaverEnabled() == SDL_TRUE;
}

void setScreenSaverActive(bool active) {
    if (!initVideo()) return;
    if (active)
        SDL_EnableScreenSaver();
    else
        SDL_DisableScreenSaver();
}

} // namespace QeltEngine::sdl
