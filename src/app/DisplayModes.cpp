/*
 * Answers questions about the primary monitor and the adapter's display modes: the native
 * resolution from the EDID, the largest mode, support for a 32-bit mode, lookup by size, logging
 * and the desktop size. Each function that takes a mode list has a twin that fetches the list from
 * sdl::listDisplayModes. The list forms can therefore work on any vector.
 */
#include "app/DisplayModes.h"

#include "foundation/Log.h"

namespace QeltEngine {

bool nativeResolutionFromEdid(const std::vector<unsigned char>& edid, unsigned& width,
                              unsigned& height) {
    if (edid.size() < 0x48) return false;
    // For example, a 1920-wide panel stores 0x80 at byte 0x38 and 0x7 in the top nibble of 0x3A,
    // giving 0x780. A height of 1080 is 0x38 at 0x3B with 4 in the top nibble of 0x3D, giving
    // 0x438.
    width = ((edid[0x3A] & 0xF0u) << 4) | edid[0x38];
    height = ((edid[0x3D] & 0xF0u) << 4) | edid[0x3B];
    return true;
}

bool readMonitorNativeResolution(unsigned& width, unsigned& height) {
    std::vector<unsigned char> edid;
    if (!sdl::readMonitorEdid(edid)) return false;
    return nativeResolutionFromEdid(edid, width, height);
}

void getLargestDisplayMode(const std::vector<DisplayMode>& modes, unsigned& width, unsigned& height) {
    for (const DisplayMode& m : modes) {
        unsigned w = static_cast<unsigned>(m.width), h = static_cast<unsigned>(m.height);
        // Width and height are in/out and are kept in landscape order. Starting from 0x0, a list
        // of 1024x768 and then 768x1024 ends at 1024x768, because the portrait mode's swapped size
        // is the same.
        if (w > width || h > height) {
            if (w > h) {
                width = w;
                height = h;
            } else {
                width = h;
                height = w;
            }
        }
    }
}

void getLargestDisplayMode(unsigned& width, unsigned& height) {
    getLargestDisplayMode(sdl::listDisplayModes(), width, height);
}

float getMonitorAspectRatio() {
    unsigned width = 0, height = 0;
    // An unreadable EDID falls back to the largest mode, and an empty mode list leaves the height
    // at 0, which gives 0.0.
    if (!readMonitorNativeResolution(width, height)) getLargestDisplayMode(width, height);
    if (height > 0) return static_cast<float>(width) / static_cast<float>(height);
    return 0.0f;
}

bool isResolutionModeSupported(const std::vector<DisplayMode>& modes, int width, int height) {
    for (const DisplayMode& m : modes)
        if (m.width == width && m.height == height && m.bitsPerPixel == 32) return true;
    return false;
}

bool isResolutionModeSupported(int width, int height) {
    return isResolutionModeSupported(sdl::listDisplayModes(), width, height);
}

void findDisplayMode(const std::vector<DisplayMode>& modes, DisplayMode& mode, int width, int height) {
    mode = DisplayMode();
    for (const DisplayMode& m : modes) {
        mode = m;
        // Each visited mode is copied before the test, so a miss leaves the last listed mode, or a
        // default mode when the list is empty.
        if (m.width == width && m.height == height) return;
    }
    Log::writeError("DEVMODE not found ");
}

void findDisplayMode(DisplayMode& mode, int width, int height) {
    findDisplayMode(sdl::listDisplayModes(), mode, width, height);
}

void logSupportedModes(const std::vector<DisplayMode>& modes) {
    Log::writeInfo("Suported modes: ");
    int w = 0, h = 0, bits = 0;
    for (const DisplayMode& m : modes) {
        if (m.width == w && m.height == h && m.bitsPerPixel == bits) continue;
        w = m.width;
        h = m.height;
        bits = m.bitsPerPixel;
        Log::writeInfo("     %dx%d  bits = %d", w, h, bits);
    }
}

void logSupportedModes() { logSupportedModes(sdl::listDisplayModes()); }

void getScreenSize(int& width, int& height) { sdl::getDesktopSize(width, height); }

bool isPortraitDesktop() {
    int width = 0, height = 0;
    getScreenSize(width, height);
    // A square desktop is not portrait.
    return height > width;
}

} // namespace QeltEngine
