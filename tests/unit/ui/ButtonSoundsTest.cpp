// Button sounds are sound-effect tracks: a press is heard
// through the library's "no sound" device, which the test steps.
#include "audio/AudioManager.h"
#include "foundation/Log.h"
#include "input/InputDispatcher.h"
#include "media/SFXTrack.h"
#include "platform/audio/AudioLibrary.h"
#include "resources/ResourceManager.h"
#include "scene/EntityManager.h"
#include "scene/SpriteEntity.h"
#include "ui/ButtonEntity.h"
#include "ui/ControlsInputScene.h"
#include "ui/CursorEntity.h"
#include "support/AudioFixtures.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <vector>

using namespace QeltEngine;
namespace AL = QeltEngine::AudioLibrary;

namespace {

constexpr uint32_t RATE = 44100;

// A cursor environment that never forces a custom cursor and ignores query requests, so
// CursorEntity can run without a platform window.
class NoCursorEnvironment : public CursorEnvironment {
public:
    bool isCustomCursorForced() const override { return false; }
    void requestCursorQuery() override {}
};

class ButtonSounds : public ::testing::Test {
protected:
    void SetUp() override {
        // Half a second of mono 16-bit audio at a constant 0.5 level, that is RATE/2 frames. Later
        // tests rely on this level when they measure the output.
        std::ofstream(root.slash() + "click.wav", std::ios::binary) << AudioFixtures::makeWav(RATE, 1, 16, AudioFixtures::constant(RATE / 2, 1, 0.5f));
        ResourceManager::getInstance()->closeDataPackage();
        // Lookups of "click.wav" then resolve against the temp folder.
        ResourceManager::getInstance()->setResourceRoot(root.slash());
        manager = AudioFixtures::startAudioManager();
        ASSERT_TRUE(manager->isReady());
        InputDispatcher::setStandaloneLogLevel(0);
        // The scene tree before the dispatcher, as in the application.
        EntityManager::getInstance();
        input = InputDispatcher::getInstance();
        ControlsInputScene::install();
        CursorEntity::setEnvironment(&environment);
        input->activationSignal.notify(true);
        // Parks the pointer far from the button that button() places at (200,200) with size
        // 100x40, so no test starts with the pointer inside it.
        moveTo(5000, 5000);
    }
    void TearDown() override {
        input->clearFocuses();
        input->clearKeyStates();
        // Entities made since the last frame become children first.
        EntityManager::getInstance()->processPending();
        EntityManager::getInstance()->getGame()->destroyChilds();
        frame();
        // The environment is reset after the last frame, so CursorEntity keeps no pointer to this
        // fixture's member.
        CursorEntity::setEnvironment(nullptr);
        // The audio manager goes last, after the frame that removed the buttons and their tracks.
        manager.reset();
    }
    // One 60 Hz step. Pointer moves and button events only take effect during update.
    void frame() { input->update(1.0f / 60); }
    void moveTo(float x, float y) {
        input->onMouseMove(Vector2f(x, y));
        frame();
    }
    // Press and release each get their own frame, so the click spans two updates.
    void click() {
        input->mouseButtonSignal.notify(QELT_MOUSE_LEFT, true, 1);
        frame();
        input->mouseButtonSignal.notify(QELT_MOUSE_LEFT, false, 1);
        frame();
    }
    // The mean level of the left channel over dt of output.
    float heard(float dt) {
        // Output is interleaved stereo, with dt*RATE frames of two floats each. For example, 0.05
        // s gives 2205 frames, which is 4410 floats.
        std::vector<float> out(static_cast<size_t>(std::lround(dt * RATE)) * 2);
        AL::mixerRender(out.data(), static_cast<uint32_t>(out.size() / 2));
        double sum = 0;
        // A stride of 2 reads only the left channel. The mean is taken over frames, not over
        // floats.
        for (size_t i = 0; i < out.size(); i += 2) sum += out[i];
        return static_cast<float>(sum / (out.size() / 2));
    }
    ButtonEntity* button() {
        auto quad = [] {
            SpriteEntity* s = new SpriteEntity();
            s->setSize(Vector2f(100, 40));
            return s;
        };
        ButtonEntity* b = new ButtonEntity(quad(), quad(), quad());
        b->setPosition(Vector2f(200, 200));
        // The active rect matches the quad size, so (210,210) falls inside it.
        b->setActiveRectSize(100, 40);
        return b;
    }

    TempFolder root;
    std::unique_ptr<AudioManager> manager;
    InputDispatcher* input = nullptr;
    NoCursorEnvironment environment;
};

} // namespace

TEST_F(ButtonSounds, APressPlaysItsSoundEffect) {
    ButtonEntity* b = button();
    b->setSFXTrackOnPress("click.wav");
    SFXTrack* track = dynamic_cast<SFXTrack*>(b->getSFXTrackOnPress());
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->getParent(), b);
    EXPECT_NE(track->getSample(), 0u);
    int presses = 0;
    b->onPress.connect([&presses](InputResponder*, ScreenFocusInfo*) { ++presses; });
    frame();
    moveTo(210, 210);
    // Before the click the mixer is silent, so entering the button alone played nothing.
    EXPECT_NEAR(heard(0.05f), 0.0f, 1e-6) << "entering plays nothing without a focus sound";
    click();
    ASSERT_EQ(presses, 1);
    EXPECT_TRUE(track->isPlaying());
    // The clip is a constant 0.5, so while it plays the left channel averages 0.5 times the sound
    // volume.
    EXPECT_NEAR(heard(0.05f), 0.5f * manager->getSoundVolume(), 0.02f);
}

TEST_F(ButtonSounds, OnlySoundEffectsAreAccepted) {
    SFXTrack* effect = new SFXTrack("click.wav");
    Entity* other = new Entity();

    ButtonEntity* b = button();
    {
        LogBatch quiet;
        // Handing over a plain Entity is refused with a log row, which the batch takes for this
        // scope.
        b->setSFXTrackOnFocusIn(other);
    }
    EXPECT_EQ(b->getSFXTrackOnFocusIn(), nullptr) << "a plain entity is refused";
    b->setSFXTrackOnFocusIn(effect);
    moveTo(210, 210);
    // With a focus-in effect set, moving the pointer in is enough to hear it; no click is needed.
    EXPECT_GT(heard(0.05f), 0.1f) << "the focus-in effect sounds";
}
