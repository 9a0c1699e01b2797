#pragma once
#include <string>
#include <vector>

// Our Linux stand-in for the Windows display configuration: the video
// subsystem, the desktop size, the list of display modes, the monitor's EDID
// and the screensaver switch.
namespace QeltEngine::sdl {

struct DisplayMode {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    int refreshRate = 0;
};

// Starts the video subsystem once per process; false (with the reason in
// `error`) when there is no display to talk to.
bool initVideo(std::string* error = nullptr);
bool isVideoInitialised();

// Desktop size of the primary display (0, 0 without a display).
void getDesktopSize(int& width, int& height);

// Every mode the primary display offers, in the order the driver lists them.
// Bits per pixel count the stored bytes (a 32-bit desktop format reports 24
// colour bits but keeps 4 bytes a pixel, which is what "32 bits" means here).
std::vector<DisplayMode> listDisplayModes();

// The EDID block of a connected monitor (from /sys/class/drm), false when
// none can be read.
bool readMonitorEdid(std::vector<unsigned char>& edid);

// The screensaver: whether it may run, and switching it. Changes are never
// written to the user's settings.
bool isScreenSaverActive();
void setScreenSaverActive(bool active);

} // namespace QeltEngine::sdl
