#pragma once
#include "platform/window/Video.h"
#include <vector>

// The primary monitor and the display modes the adapter offers: the aspect
// ratio that picks the first widescreen mode, the mode lookups of a
// fullscreen resolution change, the desktop size and the portrait test.
namespace QeltEngine {

using DisplayMode = sdl::DisplayMode;

// Width / height of the monitor's native resolution (its EDID), else of the
// largest display mode, else 0.0.
float getMonitorAspectRatio();
// True with the native resolution from the monitor's EDID.
bool readMonitorNativeResolution(unsigned& width, unsigned& height);
// The active pixels of the first detailed timing descriptor (bytes 0x36 to
// 0x47 of the EDID); false when the block is too short.
bool nativeResolutionFromEdid(const std::vector<unsigned char>& edid, unsigned& width,
                              unsigned& height);

// Widens the given size to the largest listed mode, in landscape order.
void getLargestDisplayMode(unsigned& width, unsigned& height);
void getLargestDisplayMode(const std::vector<DisplayMode>& modes, unsigned& width, unsigned& height);

// Some listed mode has exactly this size at 32 bits per pixel.
bool isResolutionModeSupported(int width, int height);
bool isResolutionModeSupported(const std::vector<DisplayMode>& modes, int width, int height);

// The first listed mode of that size, any depth and frequency; otherwise the
// Error row "DEVMODE not found " and the last listed mode.
void findDisplayMode(DisplayMode& mode, int width, int height);
void findDisplayMode(const std::vector<DisplayMode>& modes, DisplayMode& mode, int width, int height);

// Info rows listing the modes, once per size and depth in a row.
void logSupportedModes();
void logSupportedModes(const std::vector<DisplayMode>& modes);

void getScreenSize(int& width, int& height);
bool isPortraitDesktop();

} // namespace QeltEngine
