// Merged draws (under Xvfb): the same pixels as drawing one surface at a
// time, in the same order, and nothing pending survives a change of the
// state it was recorded under.
#include "RenderTestSupport.h"

#include <GL/glew.h>

#include <memory>
#include <vector>

namespace QeltTest {

namespace {

std::vector<uint8_t> windowPixels() {
    std::vector<uint8_t> rgba(kWindowSize * kWindowSize * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWindowSize, kWindowSize, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
}

std::vector<uint8_t> solid(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    std::vector<uint8_t> texels;
    for (int i = 0; i < width * height; ++i) texels.insert(texels.end(), {r, g, b, a});
    return texels;
}

} // namespace

class BatchingTest : public GLTest {
protected:
    // The scene drawn with and without merging: many quads of one texture,
    // with a quad of another texture, an untextured additive quad and an
    // indexed surface in between; overlapping, translucent, some rotated and
    // scaled, so any change of order or placement shows.
    void buildScene() {
        std::vector<uint8_t> checker;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const bool on = (x + y) % 2 == 0;
                checker.insert(checker.end(), {static_cast<uint8_t>(on ? 250 : 30), static_cast<uint8_t>(40 * x),
                                               static_cast<uint8_t>(60 * y), static_cast<uint8_t>(on ? 255 : 140)});
            }
        Texture* shared = makeTexture(4, 4, TPF_RGBA, checker);
        Texture* other = makeTexture(2, 2, TPF_RGBA, solid(2, 2, 20, 220, 90, 200));
        for (int i = 0; i < 30; ++i) {
            const float x = static_cast<float>((i * 7) % 48), y = static_cast<float>((i * 11) % 48);
            Texture* texture = shared;
            int blend = 1;
            if (i == 10) texture = other;
            if (i == 20) {
                texture = nullptr;
                blend = 3;
            }
            auto quad = std::make_unique<Quad>(0, 0, 16, 12, Colorf(1, 0.3f + 0.02f * i, 0.8f, 0.5f + 0.015f * i),
                                               blend, texture);
            Matrix44 world;
            if (i % 3 == 0) world.rotateZ(static_cast<float>(15 * i));
            if (i % 4 == 0) world.scale(Vector2f(1.5f, 0.75f));
            world.m[12] += x;
            world.m[13] += y;
            quad->batch.world = world;
            if (i == 25) {
                // Two triangles through an index list instead of a fan.
                const uint16_t indices[6] = {0, 1, 2, 2, 3, 0};
                quad->surface().setIndices(indices, 6, false);
            }
            scene.push_back(std::move(quad));
        }
    }

    std::vector<uint8_t> drawScene(bool merged) {
        fill(Colorf(0.1f, 0.1f, 0.2f, 1));
        if (merged) renderer->beginDrawBatching();
        for (auto& quad : scene) draw(*quad);
        if (merged) renderer->endDrawBatching();
        return windowPixels();
    }

    std::vector<std::unique_ptr<Quad>> scene;
};

TEST_F(BatchingTest, MergedDrawsLeaveExactlyThePixelsOfSingleDraws) {
    buildScene();
    const uint64_t before = renderer->getDrawCallCount();
    const std::vector<uint8_t> single = drawScene(false);
    const uint64_t singleCalls = renderer->getDrawCallCount() - before;
    const std::vector<uint8_t> merged = drawScene(true);
    const uint64_t mergedCalls = renderer->getDrawCallCount() - before - singleCalls;

    EXPECT_EQ(singleCalls, 31u); // the background and every quad
    // Background, then runs 0-9, 10 (other texture), 11-19, 20 (untextured,
    // additive), 21-29.
    EXPECT_EQ(mergedCalls, 6u);
    ASSERT_EQ(single.size(), merged.size());
    size_t differing = 0;
    for (size_t i = 0; i < single.size(); ++i)
        if (single[i] != merged[i]) ++differing;
    EXPECT_EQ(differing, 0u);
}

TEST_F(BatchingTest, InterleavedTextureAndBlendChangesKeepTheDrawOrder) {
    Texture* red = makeTexture(2, 2, TPF_RGBA, solid(2, 2, 255, 0, 0, 255));
    Texture* blue = makeTexture(2, 2, TPF_RGBA, solid(2, 2, 0, 0, 255, 255));
    std::vector<std::unique_ptr<Quad>> quads;
    // Red strips over the left part, a blue block over the middle, red strips
    // over the top right, then a red additive quad (same texture, another
    // blend mode) under a last red opaque one.
    for (int i = 0; i < 8; ++i)
        quads.push_back(std::make_unique<Quad>(0, 8.0f * i, 40, 8.0f * i + 8, Colorf(1, 1, 1, 1), 1, red));
    quads.push_back(std::make_unique<Quad>(20, 20, 60, 44, Colorf(1, 1, 1, 1), 1, blue));
    for (int i = 0; i < 4; ++i)
        quads.push_back(std::make_unique<Quad>(30, 4.0f * i, 64, 4.0f * i + 4, Colorf(1, 1, 1, 1), 1, red));
    quads.push_back(std::make_unique<Quad>(50, 30, 64, 40, Colorf(1, 1, 1, 1), 3, red));
    quads.push_back(std::make_unique<Quad>(56, 30, 64, 40, Colorf(0, 1, 0, 1), 0, nullptr));

    fill(Colorf(0, 0, 0, 1));
    const uint64_t before = renderer->getDrawCallCount();
    renderer->beginDrawBatching();
    for (auto& quad : quads) draw(*quad);
    renderer->endDrawBatching();
    EXPECT_EQ(renderer->getDrawCallCount() - before, 5u);

    EXPECT_RGB_NEAR(pixel(10, 30), 1, 0, 0, 0);  // red only
    EXPECT_RGB_NEAR(pixel(35, 30), 0, 0, 1, 0);  // blue over red
    EXPECT_RGB_NEAR(pixel(45, 8), 1, 0, 0, 0);   // later red over nothing
    EXPECT_RGB_NEAR(pixel(35, 10), 1, 0, 0, 0);  // red strips (both runs)
    EXPECT_RGB_NEAR(pixel(53, 35), 1, 0, 1, 0);  // red added onto blue
    EXPECT_RGB_NEAR(pixel(60, 35), 0, 1, 0, 0);  // the last quad on top
    EXPECT_RGB_NEAR(pixel(45, 50), 0, 0, 0, 0);  // untouched
}

TEST_F(BatchingTest, PendingDrawsGoOutBeforeUpdatesClipsAndReadBack) {
    Texture* texture = makeTexture(2, 2, TPF_RGBA, solid(2, 2, 255, 255, 255, 255));
    Quad left(0, 0, 32, 64, Colorf(1, 1, 1, 1), 0, texture);
    Quad right(32, 0, 64, 64, Colorf(1, 1, 1, 1), 0, texture);
    Quad green(0, 0, 64, 64, Colorf(0, 1, 0, 1), 0);
    fill(Colorf(0, 0, 0, 1));

    renderer->beginDrawBatching();
    draw(left);
    // New content for a texture a pending draw uses: that draw keeps the old.
    const std::vector<uint8_t> black = solid(2, 2, 0, 0, 0, 255);
    texture->updateContent(black.data());
    draw(right);
    // A clip box pushed after a pending draw does not clip it.
    renderer->enableScissorBox(Vector2f(0, 0), Vector2f(16, 16));
    draw(green);
    renderer->disableScissorBox();
    // Reading the window inside the merge sees everything drawn so far.
    std::vector<uint8_t> rgb(kWindowSize * kWindowSize * 3);
    renderer->readFramebufferRGB(kWindowSize, kWindowSize, rgb.data());
    renderer->endDrawBatching();

    EXPECT_RGB_NEAR(pixel(20, 40), 1, 1, 1, 0);
    EXPECT_RGB_NEAR(pixel(40, 40), 0, 0, 0, 0);
    EXPECT_RGB_NEAR(pixel(8, 8), 0, 1, 0, 0);
    EXPECT_RGB_NEAR(pixel(20, 8), 1, 1, 1, 0);
    const size_t topLeft = (static_cast<size_t>(kWindowSize - 1 - 8) * kWindowSize + 8) * 3;
    const size_t leftHalf = (static_cast<size_t>(kWindowSize - 1 - 40) * kWindowSize + 20) * 3;
    EXPECT_EQ(rgb[topLeft + 1], 255);
    EXPECT_EQ(rgb[leftHalf], 255);
}

} // namespace QeltTest
