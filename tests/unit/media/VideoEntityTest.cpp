#include "VideoTestSupport.h"
#include "support/LuaTestSupport.h"
#include "media/AudioTrackVideoSound.h"
#include "media/VideoDecoder.h"
#include "media/VideoEntity.h"
#include "resources/Texture.h"
#include "scene/CompositionElement.h"
#include "scene/EntityManager.h"
#include "ui/EntityDescription.h"
#include "script/ScriptManager.h"
#include "support/OpenDescriptors.h"
#include "support/ResourceTestSupport.h"

#include <gtest/gtest.h>
#include <lua.hpp>

using namespace QeltEngine;
using namespace QeltTest;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// A sound track whose clock the test steps by hand.
struct FakeSound : VideoSoundTrack {
    double time = 0;
    double length = 0;
    bool channel = true;
    bool playing = false;
    int plays = 0, pauses = 0, stops = 0, restarts = 0;
    std::function<void()> finish;

    Entity* getEntity() override { return nullptr; }
    bool isClockReady() override { return channel; }
    double getTimePosition() override { return time; }
    double getChannelLength() override { return length; }
    bool isPlaying() override { return playing; }
    void play() override { ++plays; playing = true; }
    void pause() override { ++pauses; playing = false; }
    void stop() override { ++stops; playing = false; }
    void restart() override { ++restarts; playing = true; time = 0; }
    void connectFinish(const std::function<void()>& handler) override { finish = handler; }
    void end() { playing = false; if (finish) finish(); }
};

FakeSound* g_lastSound = nullptr;

class VideoEntities : public testing::Test {
protected:
    void SetUp() override {
        EntityManager::getInstance();
        // As the application installs it at start-up.
        CompositionElement::setVideoFactory(&VideoEntity::createForComposition);
        VideoEntity::setSoundTrackFactory([](const std::string&, bool) {
            g_lastSound = new FakeSound();
            return g_lastSound;
        });
    }
    void TearDown() override {
        // Entities made since the last frame become children first.
        EntityManager::getInstance()->processPending();
        EntityManager::getInstance()->getGame()->destroyChilds();
        EntityManager::getInstance()->update(0.0f);
        VideoEntity::setSoundTrackFactory(&AudioTrackVideoSound::create);
        g_lastSound = nullptr;
    }
    VideoEntity* make(const std::string& path, bool alpha = false) {
        CaptureStdout();
        VideoEntity* v = new VideoEntity(path, alpha);
        GetCapturedStdout();
        return v;
    }
    // The clip colour at the picture's left quarter, centre row.
    int shown(VideoEntity* v) {
        Texture* t = v->getTexture();
        if (!t) return -3;
        const auto& pixels = render.fake.textures.at(t->getTextureHandle()).pixels;
        const int w = t->getTextureWidth();
        return clipColourIndex(&pixels[(static_cast<size_t>(t->getTextureHeight() / 2) * w + w / 8) * 4]);
    }
    void step(VideoEntity* v, float dt) {
        CaptureStdout();
        v->update(dt);
        GetCapturedStdout();
    }
    ScopedRenderSystem render{true};
    VideoFolder files;
    const float ft = 1.0f / 24.0f;
};

} // namespace

TEST_F(VideoEntities, ANewVideoPlaysAtItsRateAndStaysOnItsLastFrame) {
    VideoEntity* v = make("colours.webm");
    EXPECT_TRUE(v->isOfKind(QELT_KIND_VIDEO_ENTITY));
    EXPECT_TRUE(v->isOfKind(QELT_KIND_SPRITE_ENTITY));
    EXPECT_TRUE(v->isPlaying());
    EXPECT_EQ(v->getSize(), Vector2f(64, 48));
    EXPECT_FLOAT_EQ(v->getFPS(), 24.0f);
    EXPECT_EQ(shown(v), 0);
    int finishes = 0;
    v->onFinish.connect([&](Entity* e) { EXPECT_EQ(e, v); ++finishes; });
    step(v, ft / 2);
    EXPECT_EQ(shown(v), 0);
    step(v, ft / 2);
    EXPECT_EQ(shown(v), 1);
    for (int i = 2; i < kClipFrames; ++i) {
        step(v, ft);
        EXPECT_EQ(shown(v), i);
    }
    step(v, ft);
    EXPECT_EQ(finishes, 1);
    EXPECT_FALSE(v->isPlaying());
    EXPECT_EQ(shown(v), 5) << "the last frame stays";
    step(v, ft);
    step(v, ft);
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(shown(v), 5);

    v->play();
    EXPECT_TRUE(v->isPlaying());
    EXPECT_EQ(shown(v), 0) << "an ended video starts again";
    for (int i = 1; i <= kClipFrames; ++i) step(v, ft);
    EXPECT_EQ(finishes, 2);

    v->setFPS(0);
    EXPECT_FLOAT_EQ(v->getFPS(), 1.0f);
}

TEST_F(VideoEntities, LoopsHideOnStopAndOggEnds) {
    VideoEntity* looped = make("colours.webm");
    looped->setSoundTrack("sound.ogg");
    FakeSound* sound = g_lastSound;
    looped->play();
    looped->setLooped(true);
    int finishes = 0;
    looped->onFinish.connect([&](Entity*) { ++finishes; });
    for (int i = 1; i < 2 * kClipFrames + 2; ++i) {
        step(looped, ft);
        EXPECT_EQ(shown(looped), i % kClipFrames) << i;
        sound->time += ft;
    }
    EXPECT_EQ(finishes, 0);
    EXPECT_EQ(sound->restarts, 2);

    VideoEntity* hiding = make("colours.webm");
    hiding->setHideOnStop(true);
    hiding->onFinish.connect([&](Entity*) { ++finishes; });
    for (int i = 0; i < kClipFrames; ++i) step(hiding, ft);
    EXPECT_EQ(finishes, 1);
    EXPECT_FALSE(hiding->isVisible());
    EXPECT_FALSE(hiding->isPlaying());

    // An Ogg video stops on its last frame without notifying.
    VideoEntity* ogg = make("colours.ogv");
    ogg->onFinish.connect([&](Entity*) { ++finishes; });
    for (int i = 1; i < kClipFrames; ++i) step(ogg, ft);
    EXPECT_EQ(shown(ogg), 5);
    step(ogg, ft);
    EXPECT_FALSE(ogg->isPlaying());
    EXPECT_EQ(shown(ogg), 5);
    EXPECT_EQ(finishes, 1);
}

// An Ogg file cannot go back: play() on an Ogg video that has ended plays on
// from its end. isPlaying answers true until the video's next frame is due,
// one frame of the video's own rate later (an engine at 240 frames a second
// steps 10 times at 24 frames a second, 24 times after setFPS(10)), and then
// the video ends again on its last frame, as it ended the first time.
TEST_F(VideoEntities, AnEndedOggVideoPlaysUntilItsNextFrameIsDue) {
    struct Case {
        float fps;  // 0: the file's own 24
        int steps;
    };
    const Case cases[] = {{0, 10}, {10, 24}};
    const float dt = 1.0f / 240.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps);
        VideoEntity* ogg = make("colours.ogv");
        if (c.fps > 0) ogg->setFPS(c.fps);
        int finishes = 0;
        ogg->onFinish.connect([&](Entity*) { ++finishes; });
        for (int i = 0; i < 1000 && ogg->isPlaying(); ++i) step(ogg, dt);
        ASSERT_FALSE(ogg->isPlaying());
        ASSERT_EQ(shown(ogg), 5);
        const int finishedBefore = finishes;

        ogg->play();
        EXPECT_TRUE(ogg->isPlaying());
        int steps = 0;
        while (ogg->isPlaying() && steps < 1000) {
            step(ogg, dt);
            ++steps;
            EXPECT_EQ(shown(ogg), 5) << "step " << steps;
        }
        EXPECT_NEAR(steps, c.steps, 1);
        EXPECT_EQ(finishes, finishedBefore);
    }
}

// A video holds its file only while it plays: paused, stopped or ended it
// keeps its place in memory, lets the file go, and reads on from there when
// it plays again.
TEST_F(VideoEntities, AVideoHoldsItsFileOnlyWhileItPlays) {
    for (const char* name : {"colours.webm", "colours.ogv"}) {
        SCOPED_TRACE(name);
        const std::string file = files.path(name);
        VideoEntity* v = make(name);
        EXPECT_EQ(openDescriptorsOn(file), 1);   // a new video plays at once
        step(v, ft);
        EXPECT_EQ(shown(v), 1);
        v->pause();
        EXPECT_EQ(openDescriptorsOn(file), 0);
        step(v, ft);
        v->play();
        step(v, ft);
        EXPECT_EQ(shown(v), 2);   // read on from where it was (opened again when it reads)
        v->stop();
        EXPECT_EQ(openDescriptorsOn(file), 0);
        EXPECT_GT(v->getDuration(), 0.0f);
        EXPECT_EQ(openDescriptorsOn(file), 0);
        v->play();
        for (int i = 0; i < 3 * kClipFrames && v->isPlaying(); ++i) step(v, ft);
        EXPECT_FALSE(v->isPlaying());
        EXPECT_EQ(openDescriptorsOn(file), 0);
    }

    // Its file gone while it was paused: a row naming it, and the video stops.
    VideoEntity* v = make("colours.webm");
    step(v, ft);
    v->pause();
    std::filesystem::remove(files.path("colours.webm"));
    v->play();
    CaptureStdout();
    for (int i = 0; i < 3; ++i) v->update(ft);
    const std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("File '" + files.path("colours.webm") + "' can't be opened again: the file does not exist."),
              std::string::npos)
        << out;
    EXPECT_FALSE(v->isPlaying());
}

TEST_F(VideoEntities, PictureFollowsTheSoundClock) {
    VideoEntity* v = make("colours.webm");
    v->setSoundTrack("sound.ogg");
    FakeSound* sound = g_lastSound;
    EXPECT_FALSE(v->isPlaying()) << "a new sound track stops the video";
    EXPECT_EQ(shown(v), 0) << "stopped on the first frame";
    v->play();
    EXPECT_EQ(sound->plays, 1);

    // The picture (frame 0) is 3.5 frames behind: one frame shown, three
    // more decoded.
    sound->time = 3.5 * ft;
    step(v, 0.0f);
    EXPECT_EQ(shown(v), 1);
    EXPECT_NEAR(v->getTimePosition(), 4 * ft, 0.002f);

    // The picture (4/24 s) is more than two frames ahead: it waits.
    sound->time = ft;
    step(v, 1.0f);
    step(v, 1.0f);
    EXPECT_NEAR(v->getTimePosition(), 4 * ft, 0.002f);
    EXPECT_EQ(shown(v), 1);

    // A sound without a channel does not hold the picture: the frame the
    // catch-up decoded last comes (the accumulator gave a frame ahead).
    sound->channel = false;
    step(v, ft);
    step(v, ft);
    EXPECT_EQ(shown(v), 4);
}

TEST_F(VideoEntities, InvisibleWebmAdvancesInvisibleOggStandsStill) {
    VideoEntity* webm = make("colours.webm");
    VideoEntity* ogg = make("colours.ogv");
    webm->hide();
    ogg->hide();
    step(webm, ft);
    step(webm, ft);
    step(ogg, ft);
    EXPECT_EQ(shown(webm), 0);
    EXPECT_NEAR(webm->getTimePosition(), 2 * ft, 0.002f);
    EXPECT_NEAR(ogg->getTimePosition(), ft, 0.002f);
    webm->show();
    ogg->show();
    step(webm, ft);
    step(ogg, ft);
    EXPECT_EQ(shown(webm), 2) << "the last decoded frame";
    EXPECT_EQ(shown(ogg), 1);
}

TEST_F(VideoEntities, WaitingForTheSoundFinishesOncePerEnd) {
    VideoEntity* v = make("colours.webm");
    v->setSoundTrack("sound.ogg");
    FakeSound* sound = g_lastSound;
    sound->length = 1.0;
    sound->channel = false;
    v->setWaitSoundFinish(true);
    int finishes = 0;
    v->onFinish.connect([&](Entity*) { ++finishes; });
    for (int round = 1; round <= 2; ++round) {
        v->play();
        for (int i = 0; i < kClipFrames + 1; ++i) step(v, ft);
        EXPECT_FALSE(v->isPlaying());
        EXPECT_EQ(finishes, round - 1) << "the picture waits for the sound";
        EXPECT_EQ(shown(v), 5);
        sound->end();
        EXPECT_EQ(finishes, round);
    }
}

TEST_F(VideoEntities, AlphaSwitchResizesAndSoftEdgesAdvance) {
    VideoEntity* v = make("colours-alpha.webm", true);
    EXPECT_EQ(v->getSize(), Vector2f(64, 48));
    Texture* t = v->getTexture();
    ASSERT_NE(t, nullptr);
    const auto& pixels = render.fake.textures.at(t->getTextureHandle()).pixels;
    EXPECT_EQ(pixels[(24 * 64 + 50) * 4 + 3], 0);
    v->setAlpha(false);
    EXPECT_EQ(v->getSize(), Vector2f(128, 48));
    EXPECT_EQ(v->getTexture()->getTextureWidth(), 128);
    EXPECT_EQ(shown(v), 0);
    v->setSoftEdgesSize(Vector2f(8, 8));
    EXPECT_EQ(shown(v), 1);
    const auto& soft = render.fake.textures.at(v->getTexture()->getTextureHandle()).pixels;
    EXPECT_EQ(soft[(24 * 128 + 0) * 4 + 3], 0);
    EXPECT_EQ(soft[(24 * 128 + 64) * 4 + 3], 255);
    v->setAlpha(true);
    EXPECT_EQ(v->getSize(), Vector2f(64, 48));
    EXPECT_EQ(shown(v), 0);
}

TEST_F(VideoEntities, TheInspectorDescribesTheVideoItself) {
    VideoEntity* v = make("colours.webm");
    v->setLooped(true);
    // The picture now waits for the sound's clock (still at 0, not playing).
    v->setSoundTrack("sound.ogg");
    step(v, ft);
    const std::string text = EntityDescription::describe(v);
    EXPECT_NE(text.find("Size = 64x48\nFPS = 24\nTime = 0.00 / 0.25\nAlpha channel = no\nLooped = yes\n"
                        "No soft edges\nPath = 'colours.webm'\nSound path = 'sound.ogg'\nPlaying now = no\n"),
              std::string::npos)
        << text;
}

TEST_F(VideoEntities, VideosThatCannotPlayShowNothingAndNeverEnd) {
    std::vector<uint8_t> bad = readBytes(files.path("colours.webm"));
    bad.resize(bad.size() - 10);
    writeBytes(files.path("short.webm"), bad);
    writeBytes(files.path("zero.webm"), {});
    writeBytes(files.path("zero.ogv"), {});
    for (const char* path : {"clip.avi", "missing.webm", "short.webm", "zero.webm", "zero.ogv", "missing.ogv"}) {
        SCOPED_TRACE(path);
        LogCapture log;
        VideoEntity* v = make(path);
        int finishes = 0;
        v->onFinish.connect([&](Entity*) { ++finishes; });
        EXPECT_EQ(v->getTexture(), nullptr);
        EXPECT_EQ(v->getSize(), Vector2f(0, 0));
        CaptureStdout();
        v->play();
        v->setLooped(true);
        for (int i = 0; i < 10; ++i) v->update(ft);
        v->setTime(0.1f);
        v->decodeLastFrame();
        v->setSoftEdgesSize(Vector2f(2, 2));
        v->setAlpha(true);
        v->stop();
        v->play();
        v->update(ft);
        v->getDuration();
        GetCapturedStdout();
        EXPECT_EQ(finishes, 0);
        const std::string rows = log.text();
        if (std::string(path) == "clip.avi") {
            EXPECT_NE(rows.find("Not suported video format for video clip.avi"), std::string::npos) << rows;
            EXPECT_EQ(v->getDecoder(), nullptr);
        }
        if (std::string(path) == "missing.webm") {
            EXPECT_NE(rows.find("createSoftwareVideo. video doesn't load: missing.webm"), std::string::npos) << rows;
        }
    }
}

// Files whose headers claim what their frames cannot be, or that hold no
// picture at all: each gets a row naming the file and no texture beyond what
// a real frame needs.
TEST_F(VideoEntities, DamagedOrPictureLessFilesAreRefusedWithARow) {
    const std::vector<uint8_t> ogv = readBytes(files.path("colours.ogv"));
    std::vector<uint8_t> garbage(3000);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 131 + 7);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* row;   // expected in the log, besides the file's name
        Vector2f size;     // of the entity afterwards
    };
    const Case cases[] = {
        // The key frame's own size is what the decoder gives, whatever the track says.
        {"declared-huge.webm", makeWebm(true, 65535, 65535, 64, 48), nullptr, Vector2f(64, 48)},
        {"huge-frames.webm", makeWebm(true, 20000, 20000, 16000, 16000), "refused", Vector2f(0, 0)},
        {"huge-no-key.webm", makeWebm(true, 20000, 20000, 0, 0, false), "refused", Vector2f(0, 0)},
        {"zero.webm", makeWebm(true, 0, 0, 0, 0), "refused", Vector2f(0, 0)},
        {"sound-only.webm", makeWebm(false, 0, 0, 0, 0), "holds no video track", Vector2f(0, 0)},
        {"huge.ogv", patchTheoraHeader(ogv, [](uint8_t* h) { setTheoraSizes(h, 16384, 16384, 16384, 16384); }),
         "refused", Vector2f(0, 0)},
        {"empty.ogv", {}, "holds no Theora video stream", Vector2f(0, 0)},
        {"garbage.ogv", garbage, "holds no Theora video stream", Vector2f(0, 0)},
        {"sound.ogg", readBytes(fixturePath("../../e2e/audio_tracks/Data/Sounds/tone.ogg")),
         "holds no Theora video stream", Vector2f(0, 0)},
        {"webm-inside.ogv", readBytes(files.path("colours.webm")), "holds no Theora video stream", Vector2f(0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(files.path(c.name), c.bytes);
        LogCapture log;
        VideoEntity* v = make(c.name);
        const std::string rows = log.text();
        EXPECT_EQ(v->getSize(), c.size);
        if (c.row) {
            EXPECT_NE(rows.find(c.row), std::string::npos) << rows;
            EXPECT_NE(rows.find(std::string("'") + c.name + "'"), std::string::npos) << rows;
            EXPECT_EQ(v->getTexture(), nullptr);
        }
    }

    // A colour space the library refuses is said when it refuses.
    writeBytes(files.path("colour-space.ogv"), patchTheoraHeader(ogv, [](uint8_t* h) { h[36] = 5; }));
    LogCapture log;
    make("colour-space.ogv");
    const std::string rows = log.text();
    EXPECT_NE(rows.find("unknown colorspace (5)"), std::string::npos) << rows;
}

// A Theora picture smaller than its encoded frame shows only the picture,
// not the encoder's padding around it.
TEST_F(VideoEntities, TheoraShowsItsPictureRegion) {
    writeBytes(files.path("picture.ogv"), patchTheoraHeader(readBytes(files.path("colours.ogv")), [](uint8_t* h) {
                   setTheoraSizes(h, 64, 48, 40, 30);
               }));
    VideoEntity* v = make("picture.ogv");
    EXPECT_EQ(v->getSize(), Vector2f(40, 30));
    ASSERT_NE(v->getTexture(), nullptr);
    EXPECT_EQ(shown(v), 0);
}

TEST_F(VideoEntities, CompositionElementsMakeALoopingVideoChild) {
    CompositionElement* element = CompositionElement::create("colours.webm");
    SpriteEntity* video = element->getVideo();
    ASSERT_NE(video, nullptr);
    ASSERT_TRUE(video->isOfKind(QELT_KIND_VIDEO_ENTITY));
    VideoEntity* v = static_cast<VideoEntity*>(video);
    EXPECT_TRUE(v->isLooped());
    EXPECT_TRUE(v->isPlaying());
    EXPECT_EQ(v->getParent(), element);
    element->setVideo("colours.ogv");
    EXPECT_NE(element->getVideo(), video);
    EXPECT_TRUE(video->isDestroyRequested());
    EXPECT_TRUE(element->getVideo()->isPlaying());
    CaptureStdout();
    element->getVideo()->stop();
    GetCapturedStdout();
    element->onLifeTimeShown();
    EXPECT_TRUE(element->getVideo()->isPlaying());
    element->destroy();
}

TEST_F(VideoEntities, ScriptsHoldVideosThroughCheckedHandles) {
    auto run = [](const std::string& code) { ASSERT_TRUE(QeltEngine::test::runLua(code)); };
    auto global = QeltEngine::test::luaGlobalText;
    CaptureStdout();
    run(R"(
        v = CreateVideoEntity("colours.webm", false)
        finished = 0
        v.onFinish:add(function(e) finished = finished + 1 end)
        out = table.concat({tostring(v:isPlaying()), v:getPath(), v:getSoundPath(), tostring(v:isAlphaChannel()),
                            tostring(v:getYTexture()), tostring(v:getFPS()), tostring(v:isLooped()),
                            string.format("%.2f", v:getDuration())}, " ")
    )");
    GetCapturedStdout();
    EXPECT_EQ(global("out"), "true colours.webm  false nil 24 false 0.25");
    CaptureStdout();
    for (int i = 0; i < kClipFrames + 2; ++i) EntityManager::getInstance()->update(ft);
    GetCapturedStdout();
    run("out = tostring(finished) .. ' ' .. tostring(v:isPlaying())");
    EXPECT_EQ(global("out"), "1 false");
    run("v:destroy()");
    EntityManager::getInstance()->update(0.0f);
    run("out = tostring(pcall(function() return v:getPath() end))");
    EXPECT_EQ(global("out"), "false");
}

// What a script's finish handler sets stays, and a file that cannot be
// played never claims to play. Each case runs its script, then two rounds of
// a whole clip's frames (and, for a video waiting for its sound, the sound's
// end); the state is written after the script and after each round.
TEST_F(VideoEntities, AFinishHandlersPlayStaysAndBrokenFilesDoNotPlay) {
    std::vector<uint8_t> cut = readBytes(files.path("colours.webm"));
    cut.resize(cut.size() / 2);
    writeBytes(files.path("cut.webm"), cut);
    struct Case {
        const char* name;
        const char* script;   // makes the video `v`; `n` counts its finishes
        bool waitsForSound;
        const char* states;   // after the script | after round 1 | after round 2
    };
    const Case cases[] = {
        {"a handler that does nothing", "v = CreateVideoEntity('colours.webm', false)", false,
         "0 true true | 1 false true | 1 false true"},
        {"the handler plays it again", "v = CreateVideoEntity('colours.webm', false)\nagain = 1", false,
         "0 true true | 1 true true | 2 false true"},
        {"hidden on stop, the handler shows and plays it",
         "v = CreateVideoEntity('colours.webm', false)\nv:setHideOnStop(true)\nagain = 1\nshowAgain = true", false,
         "0 true true | 1 true true | 2 false false"},
        {"waiting for its sound, the handler plays it again",
         "v = CreateVideoEntity('colours.webm', false)\nv:setSoundTrack('sound.ogg')\nv:setWaitSoundFinish(true)\n"
         "v:play()\nagain = 1",
         true, "0 true true | 1 true true | 2 false true"},
        {"a missing file", "v = CreateVideoEntity('missing.webm', false)\nv:play()", false,
         "0 false true | 0 false true | 0 false true"},
        {"a cut-off file", "v = CreateVideoEntity('cut.webm', false)\nv:play()", false,
         "0 false true | 0 false true | 0 false true"},
        {"an empty Ogg file", "v = CreateVideoEntity('zero.ogv', false)\nv:play()", false,
         "0 false true | 0 false true | 0 false true"},
        {"a format without a decoder", "v = CreateVideoEntity('clip.avi', false)\nv:play()", false,
         "0 false true | 0 false true | 0 false true"},
    };
    writeBytes(files.path("zero.ogv"), {});
    auto run = [](const std::string& code) { ASSERT_TRUE(QeltEngine::test::runLua(code)); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureStdout();
        run("n = 0\nagain = 0\nshowAgain = false\n" + std::string(c.script) + R"(
            v.onFinish:add(function(e)
                n = n + 1
                if n <= again then
                    if showAgain then v:show() end
                    v:play()
                end
            end)
            states = {}
            function note() states[#states + 1] = n .. ' ' .. tostring(v:isPlaying()) .. ' ' .. tostring(v:isVisible()) end
            note()
        )");
        if (c.waitsForSound) {
            ASSERT_NE(g_lastSound, nullptr);
            g_lastSound->length = 1.0;
            g_lastSound->channel = false;
        }
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < kClipFrames + 2; ++i) EntityManager::getInstance()->update(ft);
            if (c.waitsForSound) g_lastSound->end();
            run("note()");
        }
        GetCapturedStdout();
        run("out = table.concat(states, ' | ')\nv:destroy()");
        EntityManager::getInstance()->update(0.0f);
        EXPECT_EQ(QeltEngine::test::luaGlobalText("out"), c.states);
    }
}

// A level switched off and on from a script whose other child's activity
// handler fails: the video in it hears both switches all the same, so its
// sound pauses with the level and plays again with it.
TEST_F(VideoEntities, AVideosSoundFollowsItsLevelPastAFailingSiblingsHandler) {
    auto run = [](const std::string& code) { ASSERT_TRUE(QeltEngine::test::runLua(code)); };
    CaptureStdout();
    run(R"(
        level = CreateEntity()
        bad = CreateEntity(); bad:attachTo(level)
        bad.onChangeActivity:add(function() error("boom") end)
        v = CreateVideoEntity("colours.webm", false); v:attachTo(level)
        v:setSoundTrack("sound.ogg"); v:play()
    )");
    EntityManager::getInstance()->update(0.0f);
    GetCapturedStdout();
    FakeSound* sound = g_lastSound;
    ASSERT_NE(sound, nullptr);
    ASSERT_TRUE(sound->playing);
    std::string seen;
    for (const char* value : {"false", "true"}) {
        run(std::string("ok = pcall(level.setActive, level, ") + value + ")");
        seen += QeltEngine::test::luaGlobalText("ok") + (sound->playing ? " playing " : " paused ");
    }
    EXPECT_EQ(seen, "false paused false playing ");
    EXPECT_EQ(sound->pauses, 1);
    run("level:destroy(); level = nil; bad = nil; v = nil");
}
