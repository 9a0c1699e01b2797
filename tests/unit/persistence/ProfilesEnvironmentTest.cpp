#include "FakeEnvironment.h"
#include "persistence/ProfilesEnvironment.h"
#include <gtest/gtest.h>
#include <memory>

using namespace QeltEngine;

// A test's own environment wins over the application's, which wins over the
// one with no host; removing each falls back a step.
TEST(ProfilesEnvironment, ChoosesTheSetThenTheInstalledThenNoHost) {
    auto application = std::make_shared<FakeEnvironment>();
    application->storage = "/app/";
    auto replacement = std::make_shared<FakeEnvironment>();
    replacement->storage = "/test/";

    persistence::installApplicationEnvironment(application);
    persistence::setEnvironment(replacement);
    EXPECT_EQ(persistence::environment().getStoragePath(), "/test/");
    persistence::setEnvironment(nullptr);
    EXPECT_EQ(persistence::environment().getStoragePath(), "/app/");
    persistence::installApplicationEnvironment(nullptr);

    // No host: what the application's own answered before it existed.
    persistence::ProfilesEnvironment& noHost = persistence::environment();
    EXPECT_EQ(noHost.getStoragePath(), "");
    EXPECT_EQ(noHost.getDefaultProfileName(), "");
    float music = 0, sound = 0, voice = 0;
    noHost.getDefaultVolumes(music, sound, voice);
    EXPECT_FLOAT_EQ(music, 0.5f);
    EXPECT_FLOAT_EQ(sound, 0.5f);
    EXPECT_FLOAT_EQ(voice, 0.5f);
    EXPECT_FALSE(noHost.getRunningVolumes(music, sound, voice));
    bool fullscreen = false, widescreen = false;
    EXPECT_FALSE(noHost.getRequestedScreenModes(fullscreen, widescreen));
    noHost.applyVolumes(1, 1, 1);  // nothing to receive them: no effect, no crash
}
