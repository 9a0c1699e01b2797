/*
 * Tests two desktop wallpaper helpers: choosing a wide or a 4:3 picture from the screen aspect,
 * and writing an image resource out as a BMP file. The BMP test points the resource manager's root
 * at a temporary folder and puts the old root back at its end.
 */
#include "app/DesktopIntegration.h"
#include "resources/ImageCodecs.h"
#include "resources/ResourceManager.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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
        // The cases sit on either side of the midpoint between 4:3 and 16:10, which is (1.333 +
        // 1.6) / 2 = 1.467. At 1.46 the aspect is just below it and at 1.48 just above it.
        EXPECT_EQ(isWidePictureBetter(static_cast<float>(c.width) / static_cast<float>(c.height)), c.wide)
            << c.width << "x" << c.height;
    }
}

// The BMP goes in under a temporary name and is renamed over the target: a
// link at the target is replaced, not written through, and a picture that
// cannot be read leaves nothing behind.
TEST(DesktopWallpaper, TheBmpReplacesTheTargetAndLeavesNoPartialFile) {
    namespace fs = std::filesystem;
    TempFolder folder;
    ResourceManager* resources = ResourceManager::getInstance();
    const std::string savedRoot = resources->getResourceRoot();
    // Resources are read from the temporary folder for this test. The saved root is restored at
    // the end so that later tests read from their usual root.
    resources->setResourceRoot(folder.slash());
    // The picture is 2x2 at four bytes per pixel. The BMP checked below has rows of 6 bytes, so it
    // holds three bytes per pixel.
    const uint8_t pixels[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 255};
    ASSERT_TRUE(write_png_file(pixels, 2, 2, folder.slash() + "pic.png"));
    fs::create_directory(folder.slash() + "docs");
    std::ofstream(folder.slash() + "victim.txt") << "keep";
    // The target name is a symbolic link to a file outside docs, so writing through the link would
    // change victim.txt.
    fs::create_symlink(folder.slash() + "victim.txt", folder.slash() + "docs/pic.bmp");

    EXPECT_TRUE(writeImageResourceAsBmp("pic.png", folder.slash() + "docs/pic.bmp"));
    EXPECT_EQ(TempFolder::read(folder.slash() + "victim.txt"), "keep");
    EXPECT_FALSE(fs::is_symlink(folder.slash() + "docs/pic.bmp"));
    const std::string bmp = TempFolder::read(folder.slash() + "docs/pic.bmp");
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(bmp.size(), 54u + 2 * 8); // two rows of 6 bytes padded to 8

    // A missing resource and one that cannot be decoded both fail. The broken one is aimed at the
    // BMP that already exists, and that file must keep its bytes.
    EXPECT_FALSE(writeImageResourceAsBmp("missing.png", folder.slash() + "docs/none.bmp"));
    std::ofstream(folder.slash() + "broken.jpg") << "not a picture";
    EXPECT_FALSE(writeImageResourceAsBmp("broken.jpg", folder.slash() + "docs/pic.bmp"));
    EXPECT_EQ(TempFolder::read(folder.slash() + "docs/pic.bmp"), bmp);
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(folder.slash() + "docs")) {
        (void)entry;
        ++entries;
    }
    // docs holds only pic.bmp: no temporary file was left behind, and none.bmp was never created.
    EXPECT_EQ(entries, 1);
    resources->setResourceRoot(savedRoot);
}

} // namespace
} // namespace QeltEngine
