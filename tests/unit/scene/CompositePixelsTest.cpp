// What the scene's composite entities put on screen (under Xvfb): text
// alignment, line breaking and outlines, nine-patch stretching and its hit
// test, bevelled panels.
#include "support/TestGLWindow.h"
#include "foundation/Log.h"
#include "platform/window/NativeWindow.h"
#include "render/opengl/RenderSystemOGL.h"
#include "resources/FontManager.h"
#include "resources/ImageCodecs.h"
#include "resources/ResourceManager.h"
#include "scene/Border3dEntity.h"
#include "scene/EntityManager.h"
#include "scene/NinePatchSpriteEntity.h"
#include "scene/Rect3dEntity.h"
#include "scene/TextEntity.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace QeltEngine;

namespace {

// The window size in pixels; the readback buffer in render, the row flip in px and the empty value
// of Ink all depend on it.
constexpr int kWidth = 256;
constexpr int kHeight = 128;

EntityManager* manager() { return EntityManager::getInstance(); }
// hit returns whatever entity the manager reports at p, with a null Entity pointer as the second
// argument; the NinePatch and bevel tests compare it against the entity they drew.
Entity* hit(const Vector2f& p) { return manager()->findResponderAt(p, static_cast<Entity*>(nullptr)); }

// The program's hidden window at this suite's size, a renderer for the
// suite, and a content folder of its own for the images and fonts the tests
// write.
class CompositePixels : public ::testing::Test {
protected:
    // The window has to open before the renderer is created and initialised; if opening fails, the
    // early return leaves s_renderer null, so every test then stops at the assertion in SetUp.
    static void SetUpTestSuite() {
        QeltTest::TestGLWindow::open("scene2 pixels", kWidth, kHeight);
        if (HasFatalFailure()) return;
        s_renderer = new RenderSystemOGL();
        s_renderer->init();
        setRenderSystem(s_renderer);
        ResourceManager::getInstance()->createBuiltinResources();
        manager(); // the scene tree before the first entity
        // mkdtemp replaces the trailing XXXXXX in place, so the array itself becomes the folder
        // path; the slash is added so tests can append bare file names.
        char pattern[] = "/tmp/qelt_scene2_px_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        s_folder = std::string(pattern) + "/";
    }
    // Removes the suite's folder through the shell, then detaches the renderer from the engine
    // before deleting it.
    static void TearDownTestSuite() {
        if (!s_folder.empty()) std::system(("rm -rf '" + s_folder + "'").c_str());
        s_folder.clear();
        setRenderSystem(nullptr);
        delete s_renderer;
        s_renderer = nullptr;
    }

    // Points the resource root at the suite folder, so relative names such as "patch.png" or
    // "sans.ttf" resolve to files the tests wrote; the previous root is restored in TearDown.
    void SetUp() override {
        ASSERT_NE(s_renderer, nullptr);
        m_savedRoot = ResourceManager::getInstance()->getResourceRoot();
        ResourceManager::getInstance()->setResourceRoot(s_folder);
    }
    // After the game's children are destroyed, the update lets the next test start from an empty
    // tree, even if this one returned early.
    void TearDown() override {
        // Entities made since the last frame become children first.
        manager()->processPending();
        manager()->getGame()->destroyChilds();
        manager()->update(0.1f);
        ResourceManager::getInstance()->setResourceRoot(m_savedRoot);
    }

    // Applies pending changes and draws the tree on black.
    void render() {
        // The update comes first so entities created since the last frame take part in this draw;
        // glFinish makes the frame complete before glReadPixels copies it.
        manager()->update(0.01f);
        s_renderer->setClearColor(Colorf(0, 0, 0, 1));
        s_renderer->beginFrame();
        manager()->renderTree();
        glFinish();
        // With pack alignment 1, each row occupies exactly kWidth*4 bytes, which is what the index
        // in px assumes.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        m_pixels.assign(kWidth * kHeight * 4, 0);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, m_pixels.data());
        s_renderer->endFrame();
    }
    // RGB at (x, y), y from the top.
    std::array<int, 3> px(int x, int y) const {
        // glReadPixels stores the bottom row first, so y is flipped; for example, (0, 0) maps to
        // row 127 and index 127*256*4 = 130048.
        const size_t i = (static_cast<size_t>(kHeight - 1 - y) * kWidth + x) * 4;
        return {m_pixels[i], m_pixels[i + 1], m_pixels[i + 2]};
    }
    bool lit(int x, int y) const {
        const auto p = px(x, y);
        // A pixel counts as ink when any channel exceeds 100, so dark bevel greys and antialiased
        // fringes below that are ignored.
        return p[0] > 100 || p[1] > 100 || p[2] > 100;
    }
    // The columns and rows holding lit pixels inside a window rectangle.
    struct Ink {
        // The starting values form an empty box; if nothing is lit, maxX stays -1, which is why
        // tests check maxX >= 0 for "something drawn".
        int minX = kWidth, maxX = -1, minY = kHeight, maxY = -1;
    };
    // The rectangle is half-open: columns x0..x1-1 and rows y0..y1-1.
    Ink ink(int x0, int y0, int x1, int y1) const {
        Ink r;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (lit(x, y)) {
                    r.minX = std::min(r.minX, x);
                    r.maxX = std::max(r.maxX, x);
                    r.minY = std::min(r.minY, y);
                    r.maxY = std::max(r.maxY, y);
                }
        return r;
    }
    // Whether some pixel within one of (x, y) has the grey level g (0..255).
    bool greyNear(int x, int y, int g, int tolerance = 3) const {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const auto p = px(x + dx, y + dy);
                if (std::abs(p[0] - g) <= tolerance && std::abs(p[1] - g) <= tolerance &&
                    std::abs(p[2] - g) <= tolerance)
                    return true;
            }
        return false;
    }

    std::vector<uint8_t> m_pixels;
    std::string m_savedRoot;

    // Shared by every test in the suite; set once in SetUpTestSuite.
    static inline RenderSystemOGL* s_renderer = nullptr;
    static inline std::string s_folder;
};

// With a left-top hot spot at (20, 10) and a bounds width of 200, the box spans x 20..220, so
// left, centre and right alignment should put ink near 20, 120 and 220.
TextEntity* makeText(const std::string& text, int alignment, const Vector2f& bounds) {
    TextEntity* t = new TextEntity();
    t->setText(text);
    t->setFontSize(20);
    t->setBounds(bounds);
    t->setTextAlignment(alignment);
    t->setHotSpotType(ETextHotSpotTypeLeftTop);
    t->setPosition(Vector2f(20, 10));
    return t;
}

} // namespace

TEST_F(CompositePixels, TextAlignsInsideItsBounds) {
    struct Case {
        int alignment;
        const char* where;
    } cases[] = {{ETextHorizontalAlignmentLeft, "left"},
                 {ETextHorizontalAlignmentCenter, "centre"},
                 {ETextHorizontalAlignmentRight, "right"}};
    // Each case destroys its entity and updates before the next one, so only one text is ever on
    // screen.
    for (const Case& c : cases) {
        TextEntity* t = makeText("HI", c.alignment, Vector2f(200, 0));
        render();
        const Ink r = ink(0, 0, kWidth, kHeight);
        ASSERT_GE(r.maxX, 0) << c.where << ": nothing drawn";
        // The top of the box is at y 10, so no ink may appear above it.
        EXPECT_GE(r.minY, 10) << c.where;
        if (c.alignment == ETextHorizontalAlignmentLeft) {
            EXPECT_NEAR(r.minX, 20, 4) << c.where;
        } else if (c.alignment == ETextHorizontalAlignmentRight) {
            EXPECT_NEAR(r.maxX, 220, 4) << c.where;
        } else {
            // The ink's midpoint should be 20 + 200/2 = 120.
            EXPECT_NEAR((r.minX + r.maxX) / 2.0, 120, 4) << c.where;
        }
        t->destroy();
        manager()->update(0.01f);
    }
}

TEST_F(CompositePixels, TextBreaksIntoLinesLatinAndCJK) {
    struct Case {
        const char* text;
        const char* word; // about two thirds of a line
    } cases[] = {{"HHHH HHHH", "HHHH"},
                 {"\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89\xE5\x9B\x9B\xE4\xBA\x94\xE5\x85\xAD",
                  "\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89"}};
    // The second text has no spaces, so the layout must break between characters rather than at a
    // word gap.
    for (const Case& c : cases) {
        const char* text = c.text;
        // The probe has zero bounds, so its size is the word's own width; a bounds width of 1.5
        // times that holds one such word but not the whole text, which forces exactly two lines.
        TextEntity* probe = makeText(c.word, ETextHorizontalAlignmentLeft, Vector2f());
        const float wordWidth = probe->getSize().x;
        probe->destroy();
        TextEntity* t = makeText(text, ETextHorizontalAlignmentLeft, Vector2f(wordWidth * 1.5f, 0));
        t->getSize(); // lays it out
        ASSERT_EQ(t->getLayout().getLines().size(), 2u) << text;
        EXPECT_FLOAT_EQ(t->getLayout().getScale(), 20.0f) << text; // wrapped, not shrunk
        render();
        // The layout scale serves as the line height, so with 20 the rows 10..29 and 30..49 are
        // the two line bands, and each must hold some ink.
        const float lineHeight = t->getLayout().getScale();
        const Ink first = ink(0, 10, kWidth, 10 + static_cast<int>(lineHeight));
        const Ink second = ink(0, 10 + static_cast<int>(lineHeight), kWidth, 10 + 2 * static_cast<int>(lineHeight));
        EXPECT_GE(first.maxX, 0) << text;
        EXPECT_GE(second.maxX, 0) << text;
        t->destroy();
        manager()->update(0.01f);
    }
}

// The system font is copied into the suite folder so a relative name can load it; the test is
// skipped when the font is absent.
TEST_F(CompositePixels, TrueTypeTextWithOutline) {
    const std::string source = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (access(source.c_str(), R_OK) != 0) GTEST_SKIP() << "no DejaVu font on this machine";
    ASSERT_EQ(std::system(("cp '" + source + "' '" + s_folder + "sans.ttf'").c_str()), 0);
    FontManager* fonts = FontManager::getInstance();
    fonts->setDefaultFontStyleSettings("outlined", "sans.ttf", 40, 0, 0);
    fonts->setTTFFontStyleSettings("outlined", 3, "Book", Colorf(1, 1, 1, 1), Colorf(1, 0, 0, 1), false);
    TextEntity* t = new TextEntity();
    t->setFontStyle("outlined");
    t->setText("HO");
    t->setPosition(Vector2f(128, 64));
    render();
    // The style passes a white and a red colour; at least 50 strongly white and 50 strongly red
    // pixels show that both were drawn.
    int white = 0, red = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const auto p = px(x, y);
            if (p[0] > 200 && p[1] > 200 && p[2] > 200) ++white;
            if (p[0] > 200 && p[1] < 60 && p[2] < 60) ++red;
        }
    EXPECT_GT(white, 50);
    EXPECT_GT(red, 50);
    const Ink r = ink(0, 0, kWidth, kHeight);
    EXPECT_NEAR((r.minX + r.maxX) / 2.0, 128, 6); // centred on the position
}

// A TrueType font that covers only one script is used for the characters it
// has; the others are left out (it has no "?" either).
TEST_F(CompositePixels, FontWithOnlyCjkGlyphsIsKept) {
    // hb-subset writes a font holding only U+4E00..U+4E0F, so it has no Latin glyph at all.
    const std::string source = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
    if (access(source.c_str(), R_OK) != 0 || std::system("command -v hb-subset >/dev/null") != 0)
        GTEST_SKIP() << "needs fonts-wqy-microhei and libharfbuzz-bin";
    ASSERT_EQ(std::system(("hb-subset --font-file='" + source + "' --unicodes=4E00-4E0F --output-file='" +
                           s_folder + "cjk.ttf'").c_str()),
              0);
    TextEntity* t = new TextEntity();
    // batch.takeText is searched below for the "has no glyphs" message, which must not have been
    // logged while the font loaded.
    LogBatch batch;
    t->setFont("cjk.ttf");
    ASSERT_NE(t->getFont(), nullptr);
    EXPECT_EQ(t->getFont()->getRelativePath(), "cjk.ttf");
    EXPECT_EQ(batch.takeText().find("has no glyphs"), std::string::npos);
    EXPECT_EQ(t->getFont()->getGlyph('A'), nullptr);
    t->setFontSize(40);
    t->setText("\xe4\xb8\x80" "A" "\xe4\xb8\x81"); // U+4E00, A, U+4E01
    t->setPosition(Vector2f(128, 64));
    t->getSize();
    size_t glyphs = 0;
    for (const auto& line : t->getLayout().getLines())
        for (const auto& word : line.words) glyphs += word.glyphs.size();
    // Three characters were set, but 'A' is missing from the font and there is no "?" to fall back
    // on, so only the two CJK glyphs are laid out.
    EXPECT_EQ(glyphs, 2u);
    render();
    const Ink r = ink(0, 0, kWidth, kHeight);
    EXPECT_GE(r.maxX, 0); // the CJK glyphs are drawn
    t->destroy();
    manager()->update(0.01f);
}

// Stretching 64 x 64 to 200 x 100 at (20, 10) keeps the 16-pixel borders fixed, so corners span x
// 20..36 and 204..220, y 10..26 and 94..110; each sample point is 8 pixels into a region, and the
// centre is sampled at (120, 60).
TEST_F(CompositePixels, NinePatchStretchesItsEdgesAndCentreOnly) {
    // 64 x 64: red corners, green edges, a transparent centre.
    std::vector<uint8_t> image(64 * 64 * 4);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Rows are written top-down at 4 bytes per pixel; the centre is blue but has alpha 0,
            // so it must read black.
            uint8_t* p = &image[(y * 64 + x) * 4];
            const bool innerX = x >= 16 && x < 48, innerY = y >= 16 && y < 48;
            if (innerX && innerY) { p[0] = 0; p[1] = 0; p[2] = 255; p[3] = 0; }
            else if (innerX || innerY) { p[0] = 0; p[1] = 255; p[2] = 0; p[3] = 255; }
            else { p[0] = 255; p[1] = 0; p[2] = 0; p[3] = 255; }
        }
    ASSERT_TRUE(write_png_file(image.data(), 64, 64, s_folder + "patch.png"));
    NinePatchSpriteEntity* patch = new NinePatchSpriteEntity("patch.png");
    EXPECT_EQ(patch->getSourceSize(), Vector2f(64, 64));
    // The insets are the inner rectangle's corners in source pixels, (16, 16) to (48, 48), which
    // match the colour borders painted above.
    patch->setInsets(16, 16, 48, 48);
    patch->setSize(Vector2f(200, 100));
    patch->setPosition(Vector2f(20, 10)); // the grid's top-left corner
    render();
    // Columns 20, 36, 204, 220 and rows 10, 26, 94, 110.
    const auto red = std::array<int, 3>{255, 0, 0};
    const auto green = std::array<int, 3>{0, 255, 0};
    const auto black = std::array<int, 3>{0, 0, 0};
    EXPECT_EQ(px(28, 18), red);
    EXPECT_EQ(px(212, 18), red);
    EXPECT_EQ(px(28, 102), red);
    EXPECT_EQ(px(212, 102), red);
    EXPECT_EQ(px(120, 18), green);
    EXPECT_EQ(px(28, 60), green);
    EXPECT_EQ(px(212, 60), green);
    EXPECT_EQ(px(120, 60), black); // transparent centre
    // (10, 5) lies left of and above the grid, so nothing may be drawn there.
    EXPECT_EQ(px(10, 5), black);

    // The hit test reads what is drawn: the corners hit, the stretched
    // transparent centre does not.
    EXPECT_EQ(hit(Vector2f(212, 102)), patch);
    EXPECT_EQ(hit(Vector2f(120, 18)), patch);
    EXPECT_NE(hit(Vector2f(120, 60)), patch);
    // x 230 is beyond the grid's right edge at 220.
    EXPECT_NE(hit(Vector2f(230, 60)), patch);
}

// Without an image, the source size stays zero until the first setSize, which then becomes the
// source size; the render only has to get through with the missing texture.
TEST_F(CompositePixels, NinePatchOfAMissingImageTakesItsFirstSize) {
    LogBatch batch;
    NinePatchSpriteEntity* patch = new NinePatchSpriteEntity("missing.png");
    EXPECT_EQ(patch->getSourceSize(), Vector2f(0, 0));
    patch->setInsets(2, 2, 8, 8);
    patch->setSize(Vector2f(10, 10));
    EXPECT_EQ(patch->getSourceSize(), Vector2f(10, 10));
    render();
}

// The default rectangle is centred on its position: a 10 x 10 square at (40, 40) has edges near x
// and y 35 and 45.
TEST_F(CompositePixels, BevelledRectangles) {
    Rect3dEntity* rect = new Rect3dEntity();
    rect->setPosition(Vector2f(40, 40));
    render();
    // A 10 x 10 mid-grey square with a sunken bevel: dark top and left,
    // light bottom and right.
    EXPECT_TRUE(greyNear(40, 40, 128, 2));
    EXPECT_TRUE(greyNear(40, 35, 51));
    EXPECT_TRUE(greyNear(35, 40, 51));
    EXPECT_TRUE(greyNear(40, 45, 255));
    EXPECT_TRUE(greyNear(45, 40, 255));
    // (40, 30) is 5 pixels above the bevel, so it must be unlit.
    EXPECT_FALSE(lit(40, 30));

    // 200 x 40 centred at (128, 64) covers x 28..228 and y 44..84; both hit points lie just inside
    // opposite corners.
    rect->setSize(Vector2f(200, 40));
    rect->setPosition(Vector2f(128, 64));
    render();
    EXPECT_TRUE(greyNear(40, 64, 128, 2));
    EXPECT_EQ(hit(Vector2f(30, 50)), rect);
    EXPECT_EQ(hit(Vector2f(227, 83)), rect);

    // Raised and doubled at screen scale 2: two outlines, the inner 100 x 40.
    Border3dEntity* border = rect->getBorder();
    ASSERT_NE(border, nullptr);
    border->raised = true;
    border->doubled = true;
    rect->setSize(Vector2f(50, 20));
    rect->setScale(2.0f);
    render();
    EXPECT_TRUE(greyNear(128, 44, 255));  // inner top: light
    EXPECT_TRUE(greyNear(128, 43, 255));  // outer top
    EXPECT_TRUE(greyNear(128, 84, 51));   // inner bottom: dark
    EXPECT_TRUE(greyNear(78, 64, 255));   // inner left
    EXPECT_TRUE(greyNear(178, 64, 51));   // inner right
}
