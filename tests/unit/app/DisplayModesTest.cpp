/*
 * Tests the display-mode helpers that work on plain data: the native resolution read from an EDID
 * block, the largest mode, looking up a mode in a list, the logging of supported modes, and
 * WindowPC's rule for when the game may run in a window. Every list is built inline, so no display
 * is needed.
 */
#include "app/DisplayModes.h"
#include "app/sdl/WindowPC.h"

#include <gtest/gtest.h>

#include <string>

using namespace QeltEngine;
using namespace QeltEngine::sdl;

namespace {

// Builds a 128-byte EDID base block that is zero except for four bytes of the first detailed
// timing descriptor, which starts at offset 0x36 in the EDID layout.
std::vector<unsigned char> edidWith(unsigned char b38, unsigned char b3a, unsigned char b3b,
                                    unsigned char b3d) {
    std::vector<unsigned char> edid(128, 0);
    edid[0x38] = b38;
    edid[0x3A] = b3a;
    edid[0x3B] = b3b;
    edid[0x3D] = b3d;
    return edid;
}

TEST(DisplayModes, NativeResolutionComesFromTheFirstDetailedTiming) {
    unsigned w = 0, h = 0;
    // In the EDID layout the horizontal size is the byte at 0x38 plus the high nibble of 0x3A
    // times 256: 0x80 + 7 * 256 = 1920. The vertical size is the byte at 0x3B plus the high nibble
    // of 0x3D times 256: 0x38 + 4 * 256 = 1080.
    ASSERT_TRUE(nativeResolutionFromEdid(edidWith(0x80, 0x70, 0x38, 0x40), w, h));
    EXPECT_EQ(w, 1920u);
    EXPECT_EQ(h, 1080u);
    EXPECT_FLOAT_EQ(static_cast<float>(w) / h, 1.7777778f);

    // By the same reading: 0x56 + 5 * 256 = 1366, and 0x00 + 3 * 256 = 768.
    ASSERT_TRUE(nativeResolutionFromEdid(edidWith(0x56, 0x50, 0x00, 0x30), w, h));
    EXPECT_EQ(w, 1366u);
    EXPECT_EQ(h, 768u);

    // A descriptor that is no timing (zero lines) reads as height 0.
    ASSERT_TRUE(nativeResolutionFromEdid(edidWith(0x80, 0x70, 0x00, 0x00), w, h));
    EXPECT_EQ(h, 0u);

    // A block shorter than 128 bytes is refused even though every byte is set.
    std::vector<unsigned char> shortBlock(0x40, 0xFF);
    EXPECT_FALSE(nativeResolutionFromEdid(shortBlock, w, h));
}

TEST(DisplayModes, LargestModeIsTakenInLandscapeOrder) {
    struct Case {
        const char* what;
        std::vector<DisplayMode> modes;
        unsigned width, height;
    } cases[] = {
        {"usual list", {{800, 600, 32, 60}, {1280, 1024, 32, 60}, {1024, 768, 32, 60}}, 1280, 1024},
        {"rotated desktop", {{768, 1024, 32, 60}, {1080, 1920, 32, 60}}, 1920, 1080},
        {"no modes", {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unsigned w = 0, h = 0;
        // Each mode is counted with its longer side as the width, so the portrait 1080x1920 comes
        // out as 1920x1080. An empty list gives 0x0.
        getLargestDisplayMode(c.modes, w, h);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }
    unsigned w = 0, h = 0;
    // 1280 / 1024 = 1.25 is the aspect of the usual list's largest mode.
    getLargestDisplayMode(cases[0].modes, w, h);
    EXPECT_FLOAT_EQ(static_cast<float>(w) / h, 1.25f);
}

TEST(DisplayModes, SupportNeedsTheExactSizeAt32Bits) {
    std::vector<DisplayMode> modes = {{640, 480, 16, 60}, {1366, 768, 32, 60}, {1920, 1080, 32, 60}};
    EXPECT_TRUE(isResolutionModeSupported(modes, 1366, 768));
    EXPECT_TRUE(isResolutionModeSupported(modes, 1920, 1080));
    EXPECT_FALSE(isResolutionModeSupported(modes, 640, 480)); // 16 bits only
    EXPECT_FALSE(isResolutionModeSupported(modes, 1024, 768));
}

TEST(DisplayModes, FindDisplayModeTakesTheFirstOfThatSizeOrReportsTheLast) {
    // There are two 800x600 entries. The first in list order is taken, although the second has
    // more bits and a higher refresh rate.
    std::vector<DisplayMode> modes = {{800, 600, 16, 60}, {800, 600, 32, 75}, {1024, 768, 32, 60}};
    DisplayMode mode;
    findDisplayMode(modes, mode, 800, 600);
    EXPECT_EQ(mode.bitsPerPixel, 16);
    EXPECT_EQ(mode.refreshRate, 60);

    testing::internal::CaptureStdout();
    // There is no 1280x1024 entry, so a row is printed and mode is left holding the last entry of
    // the list, 1024x768.
    findDisplayMode(modes, mode, 1280, 1024);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("DEVMODE not found "), std::string::npos);
    EXPECT_EQ(mode.width, 1024);
    EXPECT_EQ(mode.height, 768);
}

TEST(DisplayModes, SupportedModesAreListedOncePerSizeAndDepth) {
    // Rows are keyed by size and depth. 640x480 at 32 bits is listed at both 60 and 75 Hz but
    // shows only once, and no refresh rate is printed.
    std::vector<DisplayMode> modes = {{640, 480, 32, 60}, {640, 480, 32, 75}, {800, 600, 16, 60}};
    testing::internal::CaptureStdout();
    logSupportedModes(modes);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Suported modes: \n"
                   "     640x480  bits = 32\n"
                   "     800x600  bits = 16\n");
}

TEST(DisplayModes, WindowedModeNeedsRoomAroundTheExtendedWorld) {
    struct Case {
        float monitorWidth, monitorHeight;
        bool windowed;
    } cases[] = {
        {1920, 1080, true},
        {1366, 1080, false}, // the width must exceed 1366
        {1440, 828, false},  // 828 - 60 = 768 is not above 768
        {1440, 829, true},
        {1280, 1024, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.monitorWidth) + "x" + std::to_string(c.monitorHeight));
        // The monitor must be wider than the 1366 world, and its height minus 60 must exceed 768.
        // So 1920x1080 passes with 1020, while 1280x1024 already fails on width.
        EXPECT_EQ(WindowPC::canBeWindowed(Vector2f(c.monitorWidth, c.monitorHeight), 1366, 768),
                  c.windowed);
    }
}

} // namespace
