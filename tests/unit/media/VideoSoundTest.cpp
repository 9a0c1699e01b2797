// A video's sound played by a real sound track on the library's "no sound"
// device, which the test steps: the picture follows the track's clock.
#include "VideoTestSupport.h"
#include "audio/AudioManager.h"
#include "media/AudioTrack.h"
#include "media/AudioTrackVideoSound.h"
#include "media/VideoEntity.h"
#include "platform/audio/AudioLibrary.h"
#include "resources/Texture.h"
#include "scene/EntityManager.h"
#include "script/ScriptManager.h"
#include "support/AudioFixtures.h"
#include "support/ResourceTestSupport.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <memory>

using namespace QeltEngine;
using namespace QeltTest;
namespace AL = QeltEngine::AudioLibrary;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

constexpr uint32_t RATE = 44100;

class VideoSound : public testing::Test {
protected:
    void SetUp() override {
        EntityManager::getInstance();
        VideoEntity::setSoundTrackFactory(&AudioTrackVideoSound::create);
        writeFile(files.path("sound.wav"),
                  AudioFixtures::makeWav(RATE, 1, 16, AudioFixtures::constant(RATE, 1, 8000 / 32767.0f)));
        manager = AudioFixtures::startAudioManager();
        ASSERT_TRUE(manager->isReady());
    }
    void TearDown() override {
        // Entities made since the last frame become children first.
        EntityManager::getInstance()->processPending();
        EntityManager::getInstance()->getGame()->destroyChilds();
        EntityManager::getInstance()->update(0.0f);
        manager.reset();
    }
    VideoEntity* make(const std::string& path) {
        CaptureStdout();
        VideoEntity* v = new VideoEntity(path, false);
        GetCapturedStdout();
        return v;
    }
    // dt of sound output, without a game update.
    void hear(float dt) {
        std::vector<float> out(static_cast<size_t>(std::lround(dt * RATE)) * 2);
        AL::mixerRender(out.data(), static_cast<uint32_t>(out.size() / 2));
    }
    void update(VideoEntity* v, float dt) {
        CaptureStdout();
        v->update(dt);
        GetCapturedStdout();
    }
    int shown(VideoEntity* v) {
        Texture* t = v->getTexture();
        const auto& pixels = render.fake.textures.at(t->getTextureHandle()).pixels;
        const int w = t->getTextureWidth();
        return clipColourIndex(&pixels[(static_cast<size_t>(t->getTextureHeight() / 2) * w + w / 8) * 4]);
    }

    ScopedRenderSystem render{true};
    VideoFolder files;
    std::unique_ptr<AudioManager> manager;
    const float ft = 1.0f / 24.0f;
};

} // namespace

TEST_F(VideoSound, ThePictureFollowsTheSoundTracksClock) {
    VideoEntity* v = make("colours.webm");
    v->setSoundTrack("sound.wav");
    VideoSoundTrack* sound = v->getSoundTrack();
    ASSERT_NE(sound, nullptr);
    AudioTrack* track = dynamic_cast<AudioTrack*>(sound->getEntity());
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->getParent(), v);
    EXPECT_TRUE(sound->isClockReady());
    EXPECT_NEAR(sound->getChannelLength(), 1.0, 0.01);

    v->play();
    EXPECT_TRUE(track->isPlaying());
    // Game time without sound output: the picture runs at most two frames
    // ahead of the sound, then waits for it.
    for (int i = 0; i < 5; ++i) update(v, ft);
    const float held = v->getTimePosition();
    EXPECT_LE(held, 3 * ft + 0.002f);
    update(v, ft);
    EXPECT_FLOAT_EQ(v->getTimePosition(), held) << "the picture waits for the sound";
    // The sound runs on: the next update shows a frame and decodes up to it.
    hear(4.5f * ft);
    EXPECT_NEAR(sound->getTimePosition(), 4.5 * ft, 0.01);
    update(v, 0.0f);
    EXPECT_GE(v->getTimePosition(), 4 * ft - 0.002f) << "the picture caught up with the sound";
}

// A video that waited for its longer sound and is played again from its
// onFinish starts over as on its first play: from its first frame, and held
// by the sound's clock.
TEST_F(VideoSound, AReplayFromTheFinishAfterWaitingForTheSoundStartsOver) {
    VideoEntity* v = make("colours.webm");
    v->setSoundTrack("sound.wav"); // 1 s of sound under 0.25 s of picture
    VideoSoundTrack* sound = v->getSoundTrack();
    v->setWaitSoundFinish(true);
    int finishes = 0;
    int replayShown = -2;
    float replayAt = -2.0f;
    v->onFinish.connect([&](Entity*) {
        if (++finishes > 1) return;
        v->play();
        replayShown = shown(v);
        replayAt = v->getTimePosition();
    });
    v->play();
    for (int i = 0; i < 48 && finishes == 0; ++i) {
        hear(ft);
        CaptureStdout();
        EntityManager::getInstance()->update(ft);
        GetCapturedStdout();
    }
    ASSERT_EQ(finishes, 1) << "onFinish when the sound ended";
    EXPECT_EQ(replayShown, 0) << "the replay shows the first frame";
    EXPECT_FLOAT_EQ(replayAt, 0.0f);

    hear(1.5f * ft);
    update(v, ft);
    EXPECT_TRUE(v->isPlaying());
    EXPECT_GE(v->getTimePosition(), 0.0f);
    EXPECT_LE(v->getTimePosition(), 3 * ft + 0.002f) << "the picture starts over, not a second in";
    // Game time without sound output: the picture runs at most two frames
    // ahead of the sound (and into the frame it then shows), then waits.
    for (int i = 0; i < 6; ++i) update(v, ft);
    EXPECT_TRUE(v->isPlaying());
    EXPECT_LE(v->getTimePosition(), sound->getTimePosition() + 3 * ft + 0.002f) << "the picture waits for the sound";
}

TEST_F(VideoSound, ATrackWithoutAChannelDoesNotHoldThePicture) {
    VideoEntity* v = make("colours.webm");
    {
        LogBatch quiet;
        v->setVoiceTrack("missing.wav");
    }
    VideoSoundTrack* sound = v->getSoundTrack();
    ASSERT_NE(sound, nullptr);
    EXPECT_FALSE(sound->isClockReady());
    v->play();
    for (int i = 1; i < kClipFrames; ++i) {
        update(v, ft);
        EXPECT_EQ(shown(v), i);
    }
}

TEST_F(VideoSound, ADeletedTrackLeavesAVideoWithoutSound) {
    VideoEntity* v = make("colours.webm");
    v->setSoundTrack("sound.wav");
    VideoSoundTrack* sound = v->getSoundTrack();
    sound->getEntity()->destroy();
    EntityManager::getInstance()->update(0.0f);
    EXPECT_EQ(sound->getEntity(), nullptr);
    EXPECT_FALSE(sound->isClockReady());
    v->play();
    update(v, ft);
    EXPECT_EQ(shown(v), 1);
    v->stop();
}

TEST_F(VideoSound, ScriptsReachTheVideosAudioTrack) {
    lua_State* L = ScriptManager::getInstance()->getLuaState();
    CaptureStdout();
    ASSERT_TRUE(ScriptManager::getInstance()->doString(R"(
        v = CreateVideoEntity("colours.webm", false)
        none = v:getAudioTrack()
        v:setSoundTrack("sound.wav")
        t = v:getAudioTrack()
        out = tostring(none) .. " " .. string.format("%.1f", t:getDuration())
    )", "test"));
    GetCapturedStdout();
    lua_getglobal(L, "out");
    EXPECT_STREQ(lua_tostring(L, -1), "nil 1.0");
    lua_pop(L, 1);
}
