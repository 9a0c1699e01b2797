#include "ResourceTestSupport.h"
#include "resources/PixelsBuffer.h"
#include "resources/Texture.h"
#include <filesystem>
#include <gtest/gtest.h>

using namespace QeltEngine;
using namespace QeltTest;

namespace {

class TextureFiles : public testing::Test {
protected:
    void SetUp() override {
        manager()->closeDataPackage();
        manager()->setResourceRoot(root.slash());
        std::filesystem::create_directories(root.slash() + "Data");
    }
    // A texture loaded on this thread, so its log rows can be captured.
    RefPtr<Texture> loadHere(const std::string& path) {
        RefPtr<Texture> t(new Texture(path, manager()->makeCacheKey(path)));
        t->load();
        return t;
    }
    TempFolder root;
};

// Pixel (x, y) of a 100x60 image: distinct colours so each copy can be traced.
void pixelOf(uint32_t x, uint32_t y, uint8_t* p) {
    p[0] = static_cast<uint8_t>(x * 2);
    p[1] = static_cast<uint8_t>(y * 4);
    p[2] = static_cast<uint8_t>(x + y);
    p[3] = 255;
}

} // namespace

TEST_F(TextureFiles, NonPowerOfTwoImageIsPaddedWithItsEdges) {
    std::vector<uint8_t> rgba(100 * 60 * 4);
    for (uint32_t y = 0; y < 60; ++y)
        for (uint32_t x = 0; x < 100; ++x) pixelOf(x, y, &rgba[(y * 100 + x) * 4]);
    writeFile(root.slash() + "Data/pad.png", makeRgbaPng(100, 60, rgba));
    {
        ScopedRenderSystem renderSystem(false);
        RefPtr<Texture> t = manager()->getTexture("Data/pad.png", true);
        ASSERT_TRUE(t->isReady());
        EXPECT_EQ(t->getTextureWidth(), 128);
        EXPECT_EQ(t->getTextureHeight(), 64);
        EXPECT_EQ(t->getMemory(), 32768u);
        EXPECT_FLOAT_EQ(t->getUVScale().x, 0.78125f);
        EXPECT_FLOAT_EQ(t->getUVScale().y, 0.9375f);
        std::unique_ptr<PixelsBuffer> content = t->extractContent();
        ASSERT_EQ(content->getWidth(), 128);
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 128; ++x) {
                uint8_t expect[4] = {0, 0, 0, 0};
                if (x < 102 && y < 62) pixelOf(std::min(x, 99u), std::min(y, 59u), expect);
                const uint8_t* got = content->getData() + (y * 128 + x) * 4;
                ASSERT_TRUE(std::equal(expect, expect + 4, got)) << "pixel " << x << "," << y;
            }
        manager()->reloadAfterContextLoss(); // rebuilt: ready again, same memory counted once
        EXPECT_TRUE(t->isReady());
        EXPECT_EQ(t->getTextureMemoryUsage_forTest(), 0u);
    }
}
