#include "app/DesktopIntegration.h"

#include <gtest/gtest.h>

namespace QeltEngine {
namespace {

TEST(DesktopWallpaper, PictureFollowsTheScreenAspect) {
    struct Case {
        int width, height;
        bool wide;
    };
    const Case cases[] = {
        {1920, 1200, true},  // 1.6
        {1280, 1024, false}, // 1.25
        {1920, 1080, true},  // 1.78
        {1024, 768, false},  // 4:3
        {1460, 1000, false}, // 1.46: just nearer 4:3
        {1480, 1000, true},  // 1.48: just nearer 16:10
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isWidePictureBetter(static_cast<float>(c.width) / static_cast<float>(c.height)), c.wide)
            << c.width << "x" << c.height;
    }
}

} // namespace
} // namespace QeltEngine
