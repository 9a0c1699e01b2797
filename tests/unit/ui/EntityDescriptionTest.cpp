// The inspector's description text: exact lines for each kind of entity and
// the number formats of its templates.
#include "audio/IAudioTrack.h"
#include "scene/EntityManager.h"
#include "scene/QeltKind.h"
#include "scene/SpriteEntity.h"
#include "scene/TextEntity.h"
#include "ui/ButtonEntity.h"
#include "ui/EntityDescription.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace QeltEngine {
namespace {

// Forty dashes and a newline. The plain entity's text ends with two in a row, and the audio
// track's volume line comes right after two of them.
const std::string kSep = "----------------------------------------\n";

// An audio track as the description sees one: an entity of the track kind
// that answers the track interface.
class FakeTrack : public Entity, public IAudioTrack {
public:
    // Claims the track kind and defers every other kind to Entity, so the description treats it
    // both as an entity and as a track.
    bool isOfKind(int kind) const override { return kind == QELT_KIND_AUDIO_TRACK || Entity::isOfKind(kind); }
    // A fixed 0.5 that the track case expects printed with six decimals, as "Volume = 0.500000".
    float getVolume() override { return 0.5f; }
    // The rest of the interface is inert stubs; no case asserts anything that depends on them.
    uint32_t getChannel() override { return 0; }
    void play() override {}
    void pause() override {}
    bool getPlayingFlag() const override { return false; }
    bool isInGamePaused() const override { return false; }
    void setInGamePaused(bool) override {}
    void setStream(DataStream*) override {}
    void updateUnattended(float) override {}
};

// A sprite that claims the video kind without being any other video type; the last test checks
// which lines it gets.
class FakeVideo : public SpriteEntity {
public:
    // Any kind other than video is answered by SpriteEntity, so the object also passes as a
    // sprite.
    bool isOfKind(int kind) const override { return kind == QELT_KIND_VIDEO_ENTITY || SpriteEntity::isOfKind(kind); }
};

// Casts the id to uint32_t so the expected "(ID n)" text is the unsigned decimal of the id.
std::string id(Entity* e) { return std::to_string(static_cast<uint32_t>(e->getObjectId())); }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each test allocates entities with new and leaves them in the scene. TearDown is what removes
// them.
class Description : public ::testing::Test {
protected:
    void SetUp() override { m = EntityManager::getInstance(); }
    void TearDown() override {
        // Entities made since the last frame become children first.
        m->processPending();
        m->getGame()->destroyChilds();
        // A second processPending applies whatever the destroy queued, before the next test
        // begins.
        m->processPending();
    }
    // Applies queued reattachments and activity changes.
    void settle() { m->processPending(); }

    EntityManager* m = nullptr;
};

// Checks the exact text, not parts of it. Any added line or changed default breaks this test
// first.
TEST_F(Description, PlainEntityShowsIdentityFlagsAndTwoSeparators) {
    Entity* e = new Entity();
    e->setName("plain");
    // The entity is settled before it is described, so its pending state is applied and the text
    // reflects it.
    settle();
    const std::string expected = "Name = 'plain'  (ID " + id(e) + ")\nType = Entity\nOrder = 0\n" + kSep +
                                 "Active = yes\nRespondable = yes\nVisible = yes\n"
                                 "Sends events to parent = yes\nListen events from children = NO\n" +
                                 kSep + kSep;
    EXPECT_EQ(EntityDescription::describe(e), expected);
}

TEST_F(Description, FlagLinesNameTheOverridingAncestor) {
    Entity* parent = new Entity();
    // The empty name prints as "[anonymous]" on the Name line but as '' inside the "because of"
    // texts, as checked below.
    parent->setName("");
    Entity* child = new Entity();
    child->setName("child");
    m->attachEntity(child, parent);
    // Only the parent's flags are turned off, so each of the child's three flag lines must name
    // the parent as the cause.
    parent->setActive(false);
    parent->setRespondable(false);
    parent->setVisible(false);
    settle();
    std::string text = EntityDescription::describe(child);
    // An empty name reads as empty inside the "because of" texts.
    EXPECT_TRUE(contains(text, "Active = NO  (because of '')\n")) << text;
    EXPECT_TRUE(contains(text, "Respondable = NO  (because of '')\n")) << text;
    EXPECT_TRUE(contains(text, "Visible = NO  (because of '')\n")) << text;
    EXPECT_TRUE(contains(EntityDescription::describe(parent), "Name = '[anonymous]'  (ID "));

    // The entity's own flags win over its ancestors'.
    child->setActive(false);
    child->setRespondable(false);
    child->setVisible(false);
    settle();
    text = EntityDescription::describe(child);
    // Once the child's own flags are off, the lines carry no "because of" suffix.
    EXPECT_TRUE(contains(text, "Active = NO\nRespondable = NO\nVisible = NO\n")) << text;

    child->setShouldHoldFocus(true);
    // The focus line comes right after the Visible line. With only the child's own flag set, it
    // reads YES without a suffix.
    EXPECT_TRUE(contains(EntityDescription::describe(child), "Visible = NO\nshouldHoldFocus = YES\n"));
    parent->setShouldHoldFocus(true);
    // Unlike the other flags, this suffix names "parent" by that word, not by the parent's name,
    // which here is empty.
    EXPECT_TRUE(contains(EntityDescription::describe(child), "shouldHoldFocus = YES  (because of parent)\n"));
}

TEST_F(Description, RenderedAndKindLinesMatchTheirTemplates) {
    // `make` builds a fresh entity for each row; `lines` are substrings that must all appear in
    // its text.
    struct Case {
        const char* what;
        std::function<Entity*()> make;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"opacity under a half-transparent parent",
         [] {
             SpriteEntity* parent = new SpriteEntity();
             // Half opacity on the parent and 1 on the child give "Opacity = 1.00 => scrOpacity =
             // 0.50": the screen value takes the parent's share.
             parent->setOpacity(0.5f);
             SpriteEntity* s = new SpriteEntity();
             EntityManager::getInstance()->attachEntity(s, parent);
             return s;
         },
         {"Opacity = 1.00   =>   scrOpacity = 0.50\n"}},
        {"opacity without a rendered parent", [] { return new SpriteEntity(); },
         {"opacity = scrOpacity = 1.00\n"}},
        {"position, hot spot (whole numbers), sprite block",
         [] {
             SpriteEntity* s = new SpriteEntity();
             // The worked numbers: size 100.5 shows as 100 but 45.5 as 46. Position 10.4, 20.6
             // shows as 10, 21. The hot spot 12.7, -3.2 shows as 12, -3, because its fraction is
             // cut, not rounded.
             s->setSize(Vector2f(100.5f, 45.5f));
             s->setHotSpot(Vector2f(12.7f, -3.2f));
             s->setPosition(Vector2f(10.4f, 20.6f));
             return s;
         },
         {"Pos = 10, 21    =>  scrPos = 10, 21\n", "HotSpot = 12, -3\n" + kSep,
          "Size = 100x46\nCols/rows = 0x0\nFrame = 0 / 1\n"}},
        {"uniform scale and rotation",
         [] {
             SpriteEntity* s = new SpriteEntity();
             // Scale 2 and rotation 30 show with two decimals, followed by the bounding box line.
             s->setScale(2.0f);
             s->setRotationDeg(30);
             return s;
         },
         {"Scale = 2.00\nRotation = 30.00\nBounding box size = "}},
        {"two-value scale",
         [] {
             SpriteEntity* s = new SpriteEntity();
             // Two different scale factors print as "2.00x1.00" instead of one number.
             s->setScale(2.0f, 1.0f);
             return s;
         },
         {"Scale = 2.00x1.00\nBounding box size = "}},
        {"large order in six significant digits",
         [] {
             Entity* e = new Entity();
             // 1234567 printed in six significant digits gives "1.23457e+06".
             e->setOrder(1234567.0f);
             return e;
         },
         {"Order = 1.23457e+06\n"}},
        {"audio track volume",
         [] { return new FakeTrack(); },
         {kSep + kSep + "Volume = 0.500000\n"}},
        {"button without active rect",
         [] { return createDefaultButtonEntity(Vector2f(40, 20)); },
         {"Type = ButtonEntity\n", "Active rect not defined\n"}},
        {"button active rect rounds each side",
         [] {
             ButtonEntity* b = createDefaultButtonEntity(Vector2f(40, 20));
             // Each side rounds on its own: 123.6 gives 124 and 45.4 gives 45.
             b->setActiveRectSize(123.6f, 45.4f);
             return b;
         },
         {"Active rect = 124x45\n"}},
    };
    for (const Case& c : cases) {
        // Entities are made in the loop, not in the table, so each is created under this test's
        // fixture.
        Entity* e = c.make();
        // The sprite cases attach a child inside `make`. settle applies that attachment before
        // describe reads the parent chain.
        settle();
        const std::string text = EntityDescription::describe(e);
        for (const std::string& line : c.lines) EXPECT_TRUE(contains(text, line)) << c.what << "\n" << text;
    }
    // Unscaled and unrotated objects have neither line.
    const std::string plain = EntityDescription::describe(new SpriteEntity());
    EXPECT_FALSE(contains(plain, "Scale")) << plain;
    EXPECT_FALSE(contains(plain, "Rotation")) << plain;
}

TEST_F(Description, TextBlockShowsFormattingBoundsAndFont) {
    struct Case {
        Vector2f bounds;
        const char* line;
    };
    // A zero side means no limit on that side, giving four forms. The height 50.9 shows as 50,
    // with its fraction cut.
    const Case cases[] = {
        {{300, 0}, "Formatting width <= 300\n"},
        {{0, 0}, "Formatting bounds = none\n"},
        {{0, 50.9f}, "Formatting height <= 50\n"},
        {{300, 50}, "Formatting size <= 300x50\n"},
    };
    // Every row uses the same text, size, alignment and hot spot, so only the bounds line differs
    // in the expected block.
    for (const Case& c : cases) {
        TextEntity* t = new TextEntity();
        t->setText("Hello");
        t->setFontSize(22);
        t->setBounds(c.bounds);
        t->setTextAlignment(ETextHorizontalAlignmentLeft);
        t->setHotSpotType(ETextHotSpotTypeLeftTop);
        settle();
        const std::string text = EntityDescription::describe(t);
        // The block runs from the text tags through the hot spot type line, in this order. No font
        // was set, so it reads "[SYSTEM]".
        EXPECT_TRUE(contains(text, "<text>\nHello\n</text>\nLetters indent = 0\nLines indent = 0\nFont size = 22\n" +
                                       std::string(c.line) +
                                       "Font = [SYSTEM]\nHorizontal alignment = Left\nHotspot type = Left / Top\n"))
            << text;
    }
}

TEST_F(Description, AVideoKindThatIsNoVideoEntityShowsItsSizeOnly) {
    FakeVideo* video = new FakeVideo();
    video->setSize(Vector2f(64, 32));
    settle();
    std::string text = EntityDescription::describe(video);
    // The video-kind sprite shows only the size line and the bounding box after a separator: 64x32
    // in both.
    EXPECT_TRUE(contains(text, kSep + "Size = 64x32\nBounding box size = 64x32\n")) << text;
}

} // namespace
} // namespace QeltEngine
