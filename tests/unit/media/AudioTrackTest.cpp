// Tracks and sound effects heard through the mixer: the library's "no sound"
// device is stepped by the test, one game update then one block of output,
// and the mixed blocks are read back.
#include "support/AudioFixtures.h"
#include "support/OpenDescriptors.h"
#include "foundation/Log.h"
#include "support/TempFolder.h"
#include "media/AmbientTrack.h"
#include "audio/AudioManager.h"
#include "media/MusicTrack.h"
#include "media/SFXTrack.h"
#include "media/SoundTrack.h"
#include "media/VoiceTrack.h"
#include "platform/audio/AudioLibrary.h"
#include "resources/ResourceManager.h"
#include "scene/EntityManager.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace QeltEngine;
namespace AL = QeltEngine::AudioLibrary;
using AudioFixtures::constant;
using AudioFixtures::makeOgg;
using AudioFixtures::makeWav;

namespace {

constexpr uint32_t RATE = 44100;

void writeFile(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

class AudioTrackTest : public ::testing::Test {
protected:
    void SetUp() override {
        EntityManager::getInstance();
        ResourceManager::getInstance()->setResourceRoot(root.slash());
        manager = AudioFixtures::startAudioManager();
        ASSERT_TRUE(manager->isReady());
    }
    void TearDown() override {
        // Entities made since the last frame become children first.
        EntityManager::getInstance()->processPending();
        EntityManager::getInstance()->getGame()->destroyChilds();
        EntityManager::getInstance()->processPending();
        manager.reset();
        ResourceManager::getInstance()->closeDataPackage();
    }

    // SDL's dummy device in place of the library's "no sound" one: the mixer
    // then runs on a thread of its own, as in the game.
    bool startRealDevice() {
        manager.reset();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        manager = std::make_unique<AudioManager>();
        manager->init();
        return manager->isReady();
    }
    // A file of the content folder: "Data/Sounds/<name>".
    std::string sound(const std::string& name, const std::string& content) {
        writeFile(root.slash() + "Data/Sounds/" + name, content);
        return "Data/Sounds/" + name;
    }
    // A mono WAV of a constant level.
    std::string level(const std::string& name, float value, double seconds) {
        return sound(name, makeWav(RATE, 1, 16, constant(static_cast<uint32_t>(seconds * RATE), 1, value)));
    }

    // One game update (the tree, then the manager's tick), then dt of output.
    std::vector<float> step(float dt) {
        EntityManager::getInstance()->update(dt);
        manager->update(dt);
        std::vector<float> out(static_cast<size_t>(std::lround(dt * RATE)) * 2);
        AL::mixerRender(out.data(), static_cast<uint32_t>(out.size() / 2));
        return out;
    }
    // The mean of the left channel of one step.
    float stepLevel(float dt) {
        std::vector<float> out = step(dt);
        double sum = 0;
        for (size_t i = 0; i < out.size(); i += 2) sum += out[i];
        return static_cast<float>(sum / (out.size() / 2));
    }

    TempFolder root;
    std::unique_ptr<AudioManager> manager;
};

void counter(AudioTrack& track, int& count) {
    track.onFinish.connect([&count] { ++count; });
}

TEST_F(AudioTrackTest, FadeEnvelopeAndCategoryVolumeOfEachKind) {
    struct Case {
        const char* kind;
        std::function<AudioTrack*(const std::string&)> make;
        std::function<void(float)> setCategory;
        float fadeDuration;
    };
    const std::vector<Case> cases = {
        {"music", [](const std::string& p) { return new MusicTrack(p); },
         [this](float v) { manager->setMusicVolume(v); }, 2.0f},
        {"ambient", [](const std::string& p) { return new AmbientTrack(p); },
         [this](float v) { manager->setAmbientVolume(v); }, 2.0f},
        {"voice", [](const std::string& p) { return new VoiceTrack(p); },
         [this](float v) { manager->setVoiceVolume(v); }, 0.1f},
        {"sound", [](const std::string& p) { return new SoundTrack(p); },
         [this](float v) { manager->setSoundVolume(v); }, 0.1f},
    };
    const std::string path = level("level.wav", 0.5f, 10.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Every other category is turned down; only the track's own applies.
        for (auto set : {&AudioManager::setMusicVolume, &AudioManager::setVoiceVolume,
                         &AudioManager::setSoundVolume})
            (manager.get()->*set)(0.3f);
        c.setCategory(0.8f);
        AudioTrack* track = c.make(path);
        EXPECT_EQ(track->getFadeDuration(), c.fadeDuration);
        track->setVolume(0.5f);
        EXPECT_NEAR(stepLevel(0.02f), 0.0f, 1e-6);   // a new track is silent
        track->play();
        const float full = 0.5f * 0.5f * 0.8f;
        // Fade in: a straight line from 0 to the full level over the fade duration.
        const float dt = c.fadeDuration / 8;
        for (int k = 1; k <= 10; ++k)
            EXPECT_NEAR(stepLevel(dt), full * std::min(1.0f, k / 8.0f), 1e-3) << "fade in, step " << k;
        // Live category volume.
        c.setCategory(0.4f);
        EXPECT_NEAR(stepLevel(dt), full / 2, 1e-3);
        c.setCategory(0.8f);
        // Fade out from the top, then the channel stops.
        track->stop();
        for (int k = 1; k <= 8; ++k)
            EXPECT_NEAR(stepLevel(dt), full * (1.0f - k / 8.0f), 1e-3) << "fade out, step " << k;
        step(dt);
        EXPECT_EQ(AL::channelIsActive(track->getChannel()), AL::ACTIVE_STOPPED);
        EXPECT_FALSE(track->isPlaying());
        track->destroy();
        step(0.01f);
    }
}

TEST_F(AudioTrackTest, StopRightAfterPlayStaysQuiet) {
    MusicTrack* track = new MusicTrack(level("level.wav", 0.5f, 2.0));
    track->play();
    track->stop();   // fade still 0: nothing to fade out of
    EXPECT_EQ(track->getFade(), 0.0f);
    EXPECT_NEAR(stepLevel(0.05f), 0.0f, 1e-6);
    EXPECT_EQ(AL::channelIsActive(track->getChannel()), AL::ACTIVE_STOPPED);
    // Before its fade-out ended, a stopped track plays again from its start and fades in.
    track->play();
    EXPECT_NEAR(stepLevel(0.5f), 0.5f * 0.25f, 1e-3);
    track->stop();
    track->play();
    EXPECT_NEAR(track->getTimePosition(), 0.0, 1e-9);
    EXPECT_EQ(track->getFading(), AudioTrack::EAudioFadingUp);
}

TEST_F(AudioTrackTest, LoopSeamsHaveNoGap) {
    // A sawtooth of 441 frames: the loop must continue it frame for frame.
    std::vector<float> saw(441);
    for (size_t i = 0; i < saw.size(); ++i) saw[i] = 0.8f * i / saw.size() - 0.4f;
    SoundTrack* wavTrack = new SoundTrack(sound("saw.wav", makeWav(RATE, 1, 16, saw)));
    wavTrack->setRepeated(true);
    wavTrack->play();
    int finished = 0;
    counter(*wavTrack, finished);
    std::vector<float> out = step(0.1f);   // the fade of 0.1 s is complete in one step
    for (size_t i = 0; i < out.size() / 2; ++i)
        ASSERT_NEAR(out[2 * i], saw[i % saw.size()], 1e-4) << "frame " << i;
    wavTrack->destroy();

    // A short Ogg tone: no stretch of silence where it starts over.
    SoundTrack* oggTrack = new SoundTrack(sound("tone.ogg", makeOgg(RATE, 1, RATE / 8, [](uint32_t f, int) {
        return 0.5f * std::sin(2.0f * 3.14159265f * 441.0f * f / RATE);
    })));
    oggTrack->setRepeated(true);
    oggTrack->play();
    counter(*oggTrack, finished);
    for (int block = 0; block < 10; ++block) {
        out = step(0.1f);
        for (size_t start = 0; start + 256 <= out.size() / 2; start += 128) {
            double energy = 0;
            for (size_t i = start; i < start + 256; ++i) energy += out[2 * i] * out[2 * i];
            ASSERT_GT(std::sqrt(energy / 256), 0.2) << "block " << block << " frame " << start;
        }
    }
    EXPECT_TRUE(oggTrack->isPlaying());
    EXPECT_EQ(finished, 0);   // a looping track never ends by itself
}

TEST_F(AudioTrackTest, EndNotificationOnceAfterTheMixerReachedTheEnd) {
    // 0.5 s: ten blocks of 0.05 s play it out exactly.
    SoundTrack* track = new SoundTrack(level("half.wav", 0.5f, 0.5));
    int finished = 0;
    counter(*track, finished);
    track->play();
    std::vector<float> levels;
    int firedAt = -1;
    for (int k = 0; k < 14; ++k) {
        levels.push_back(stepLevel(0.05f));
        if (finished && firedAt < 0) firedAt = k;
    }
    // Block 9 played the last frame; the update before block 10 tells.
    EXPECT_EQ(firedAt, 10);
    EXPECT_EQ(finished, 1);
    EXPECT_NEAR(levels[9], 0.5f, 1e-3);
    EXPECT_NEAR(levels[10], 0.0f, 1e-6);
    EXPECT_FALSE(track->isPlaying());

    // Music fades out by itself before its end, then finishes once.
    MusicTrack* music = new MusicTrack(level("music.wav", 0.5f, 1.0));
    music->setFadeDuration(0.2f);
    int musicFinished = 0;
    counter(*music, musicFinished);
    music->play();
    levels.clear();
    for (int k = 0; k < 30; ++k) levels.push_back(stepLevel(0.05f));
    EXPECT_EQ(musicFinished, 1);
    EXPECT_NEAR(levels[6], 0.5f, 1e-3);        // faded in, full level
    EXPECT_LT(levels[18], 0.4f);               // fading out before the end
    EXPECT_GT(levels[18], 0.0f);
    EXPECT_LT(levels[19], levels[18]);

    // With looping it neither fades out nor finishes.
    MusicTrack* loop = new MusicTrack(level("music.wav", 0.5f, 1.0));
    loop->setRepeated(true);
    int loopFinished = 0;
    counter(*loop, loopFinished);
    loop->play();
    for (int k = 0; k < 60; ++k) stepLevel(0.05f);
    EXPECT_NEAR(stepLevel(0.05f), 0.5f, 1e-3);
    EXPECT_EQ(loopFinished, 0);
}

TEST_F(AudioTrackTest, MusicShorterThanItsFadeIsHeardToItsEnd) {
    // 1.5 s of music with the default fade of 2 s, started while the game
    // runs: its end lies within the fade from the first update on, so it
    // fades out from full volume over its whole length and ends with its
    // last sample, whatever the frame time.
    for (float dt : {1.0f / 60.0f, 0.05f}) {
        SCOPED_TRACE(dt);
        for (int k = 0; k < 5; ++k) step(dt); // the game is running
        MusicTrack* music = new MusicTrack(level("short.wav", 0.5f, 1.5));
        EXPECT_EQ(music->getFadeDuration(), 2.0f);
        int finished = 0;
        counter(*music, finished);
        music->play();
        std::vector<float> levels;
        float finishedAfter = -1;
        for (int k = 0; k * dt < 2.0f; ++k) {
            levels.push_back(stepLevel(dt));
            if (k == 0) {
                EXPECT_EQ(finished, 0) << "finished in the frame of play()";
            }
            if (finished && finishedAfter < 0) finishedAfter = k * dt;
        }
        EXPECT_EQ(finished, 1);
        EXPECT_NEAR(finishedAfter, 1.5f, 1.5f * dt);
        // Heard in every block of its length, loud at first and fading.
        const size_t heard = static_cast<size_t>(std::lround(1.5f / dt));
        for (size_t k = 0; k + 1 < heard; ++k) EXPECT_GT(levels[k], 0.1f) << "block " << k;
        EXPECT_GT(levels.front(), 0.45f);
        EXPECT_LT(levels[heard - 2], levels.front());
        for (size_t k = heard + 1; k < levels.size(); ++k) EXPECT_EQ(levels[k], 0.0f) << "block " << k;
        music->destroy();
        EntityManager::getInstance()->processPending();
    }
}

TEST_F(AudioTrackTest, EndNotificationRunsOnTheMainThreadWithARealDevice) {
    LogBatch quiet;
    ASSERT_TRUE(startRealDevice());
    SoundTrack* track = new SoundTrack(level("short.wav", 0.5f, 0.05));
    std::thread::id ranOn;
    int finished = 0;
    track->onFinish.connect([&] { ranOn = std::this_thread::get_id(); ++finished; });
    track->play();
    for (int i = 0; i < 300 && !finished; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EntityManager::getInstance()->update(0.01f);
    }
    for (int i = 0; i < 5; ++i) EntityManager::getInstance()->update(0.01f);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

// The mixer's thread plays while the main thread opens, changes and destroys
// tracks (the sanitizer run of these tests watches this one).
TEST_F(AudioTrackTest, MainThreadChangesTracksWhileTheMixerPlays) {
    LogBatch quiet;
    ASSERT_TRUE(startRealDevice());
    const std::string ogg = sound("tone.ogg", makeOgg(RATE, 2, RATE / 10, [](uint32_t f, int) {
        return 0.2f * std::sin(2.0f * 3.14159265f * 441.0f * f / RATE);
    }));
    const std::string wav = level("short.wav", 0.1f, 0.05);
    SFXTrack* fx = new SFXTrack(wav);
    std::vector<AudioTrack*> tracks;
    int finished = 0;
    for (int round = 0; round < 40; ++round) {
        AudioTrack* t = (round % 2) ? static_cast<AudioTrack*>(new SoundTrack(ogg))
                                    : static_cast<AudioTrack*>(new VoiceTrack(wav));
        counter(*t, finished);
        t->setRepeated(round % 4 == 1);
        t->play();
        tracks.push_back(t);
        fx->play();
        AudioTrack* older = tracks[static_cast<size_t>(round / 2)];
        if (older && round % 3 == 0) older->pause();
        if (older && round % 3 == 1) older->play();
        if (tracks[static_cast<size_t>(round / 4)] && round % 5 == 4) tracks[static_cast<size_t>(round / 4)]->stop();
        if (round % 7 == 6 && tracks[round - 1]) {
            tracks[round - 1]->destroy();   // playing or fading
            tracks[round - 1] = nullptr;
        }
        manager->setSoundVolume(0.5f + 0.01f * round);
        if (round == 20) manager->inGamePause();
        if (round == 24) manager->inGameResume();
        for (AudioTrack* t : tracks)
            if (t) t->getTimePosition();
        EntityManager::getInstance()->update(0.01f);
        manager->update(0.01f);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    EXPECT_GT(finished, 0);
}

// A file that opens and plays, then makes libvorbis divide by zero on the
// mixer's own thread: a tenth of a second of sound, then a chained link with
// a damaged setup header.
TEST_F(AudioTrackTest, DecoderFaultOnTheMixerThreadStopsOnlyThatTrack) {
    LogBatch quiet;
    ASSERT_TRUE(startRealDevice());
    const auto tone = [](uint32_t f, int) { return 0.2f * std::sin(2.0f * 3.14159265f * 441.0f * f / RATE); };
    std::ifstream in(std::string(QELT_TEST_FIXTURES) + "/audio/vorbis-fpe-mono.ogg", std::ios::binary);
    const std::string damaged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(damaged.empty());
    const std::string faulty = sound("late-fault.ogg", makeOgg(RATE, 1, RATE / 10, tone) + damaged);

    SoundTrack* wav = new SoundTrack(level("steady.wav", 0.1f, 10.0));
    AmbientTrack* ogg = new AmbientTrack(sound("tone.ogg", makeOgg(RATE, 2, 5 * RATE, tone)));
    int othersFinished = 0;
    counter(*wav, othersFinished);
    counter(*ogg, othersFinished);
    wav->play();
    ogg->play();
    const auto frame = [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EntityManager::getInstance()->update(0.01f);
    };
    // Twice, the second time looping: the mixer's thread takes a second trap
    // as it took the first, and a looping track stops too (it cannot go back
    // to its start) but, never ending by itself, does not finish.
    for (bool repeated : {false, true}) {
        SCOPED_TRACE(repeated ? "looping" : "once");
        LogBatch capture;
        SoundTrack* broken = new SoundTrack(faulty);
        ASSERT_NE(broken->getChannel(), 0u);
        int finished = 0;
        counter(*broken, finished);
        broken->setRepeated(repeated);
        broken->play();
        for (int i = 0; i < 300 && broken->getPlayingFlag(); ++i) frame();
        for (int i = 0; i < 3; ++i) frame();
        EXPECT_FALSE(broken->getPlayingFlag());
        EXPECT_EQ(finished, repeated ? 0 : 1);
        EXPECT_EQ(capture.takeText(), "Can't decode stream track 'Data/Sounds/late-fault.ogg'. Error '38'.\n");
        broken->destroy();
    }
    // The others played on through both faults, and still do.
    const double wavAt = wav->getTimePosition();
    const double oggAt = ogg->getTimePosition();
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_GT(wav->getTimePosition(), wavAt);
    EXPECT_GT(ogg->getTimePosition(), oggAt);
    EXPECT_TRUE(wav->isPlaying());
    EXPECT_TRUE(ogg->isPlaying());
    EXPECT_EQ(othersFinished, 0);
}

// A track whose stream broke off cannot go back to its start: played again,
// whether from its own onFinish or later, it gives one row for each play and
// stays stopped, so it neither finishes nor reports the broken data again.
TEST_F(AudioTrackTest, ATrackWhoseStreamBrokeStaysStoppedWhenPlayedAgain) {
    LogBatch quiet;
    ASSERT_TRUE(startRealDevice());
    const auto tone = [](uint32_t f, int) { return 0.2f * std::sin(2.0f * 3.14159265f * 441.0f * f / RATE); };
    std::ifstream in(std::string(QELT_TEST_FIXTURES) + "/audio/vorbis-fpe-mono.ogg", std::ios::binary);
    const std::string damaged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(damaged.empty());
    const std::string faulty = sound("late-fault.ogg", makeOgg(RATE, 1, RATE / 10, tone) + damaged);
    const auto frame = [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EntityManager::getInstance()->update(0.01f);
    };
    const std::string decodeRow = "Can't decode stream track 'Data/Sounds/late-fault.ogg'. Error '38'.\n";
    const std::string playRow = "Can't play channel. Error '37'.\n";
    for (bool repeated : {false, true}) {
        SCOPED_TRACE(repeated ? "looping" : "once");
        LogBatch capture;
        SoundTrack* broken = new SoundTrack(faulty);
        int finished = 0;
        // What a script that replays its track when it ends does.
        broken->onFinish.connect([&finished, broken] {
            ++finished;
            broken->play();
        });
        broken->setRepeated(repeated);
        broken->play();
        for (int i = 0; i < 300 && broken->getPlayingFlag(); ++i) frame();
        for (int i = 0; i < 5; ++i) frame();
        EXPECT_FALSE(broken->getPlayingFlag());
        EXPECT_EQ(finished, repeated ? 0 : 1);

        broken->play();
        EXPECT_FALSE(broken->getPlayingFlag());
        for (int i = 0; i < 5; ++i) frame();
        EXPECT_FALSE(broken->getPlayingFlag());
        EXPECT_EQ(finished, repeated ? 0 : 1);
        broken->restart();
        EXPECT_FALSE(broken->getPlayingFlag());
        for (int i = 0; i < 5; ++i) frame();
        EXPECT_FALSE(broken->getPlayingFlag());
        EXPECT_EQ(finished, repeated ? 0 : 1);
        EXPECT_EQ(capture.takeText(), repeated ? decodeRow + playRow + playRow : decodeRow + playRow + playRow + playRow);
        broken->destroy();
    }
}

// A track holds its file only while it sounds or is paused, so tracks that a
// game makes per line or per scene and never destroys use up no open files.
TEST_F(AudioTrackTest, ATrackHoldsItsFileOnlyWhileItSoundsOrIsPaused) {
    const std::string path = level("line.wav", 0.5f, 0.5);
    const std::string file = root.slash() + path;
    VoiceTrack* voice = new VoiceTrack(path);   // fades over 0.1 s
    int finished = 0;
    int heldWhenFinished = -1;
    voice->onFinish.connect([&] {
        ++finished;
        heldWhenFinished = openDescriptorsOn(file);
    });
    struct Row {
        const char* state;
        std::function<void()> reach;   // from the row before
        int held;
        bool heard;                    // in the block after the update that reached it
    };
    const Row rows[] = {
        {"made", [] {}, 0, false},
        {"playing", [&] { voice->play(); }, 1, true},
        {"paused", [&] { voice->pause(); }, 1, false},
        {"resumed", [&] { voice->play(); }, 1, true},
        {"paused by the game", [&] { manager->inGamePause(); }, 1, false},
        {"resumed by the game", [&] { manager->inGameResume(); }, 1, true},
        {"fading out after stop", [&] { voice->stop(); }, 1, true},
        {"stopped and faded out", [&] { step(0.05f); }, 0, false},
        {"played again", [&] { voice->play(); }, 1, true},
        {"stopped with nothing to fade", [&] { voice->restart(); voice->stop(); }, 0, false},
        {"played to its end", [&] { voice->play(); for (int k = 0; k < 12; ++k) step(0.05f); }, 0, false},
        {"restarted", [&] { voice->restart(); }, 1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        row.reach();
        const float heard = stepLevel(0.05f);
        EXPECT_EQ(openDescriptorsOn(file), row.held);
        if (row.heard) {
            EXPECT_GT(heard, 0.1f);
        } else {
            EXPECT_NEAR(heard, 0.0f, 1e-6);
        }
    }
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(heldWhenFinished, 0);   // gone before the end is told

    // What a silent track answers needs no file.
    const std::string music = level("music.wav", 0.5f, 0.5);
    MusicTrack* scene = new MusicTrack(music);
    EXPECT_NEAR(scene->getDuration(), 0.5, 1e-6);
    EXPECT_EQ(openDescriptorsOn(root.slash() + music), 0);
    // Music fading out by itself before its end.
    scene->setFadeDuration(0.2f);
    scene->play();
    EXPECT_EQ(openDescriptorsOn(root.slash() + music), 1);
    for (int k = 0; k < 14; ++k) step(0.05f);
    EXPECT_FALSE(scene->getPlayingFlag());
    EXPECT_EQ(openDescriptorsOn(root.slash() + music), 0);

    // Played to its end under an inactive parent: the end is told when the
    // parent is active again, but the file goes with the sound.
    const std::string effect = level("effect.wav", 0.5f, 0.2);
    Entity* holder = new Entity();
    SoundTrack* held = new SoundTrack(effect);
    held->attachTo(holder);
    holder->setActive(false);
    step(0.05f);
    held->play();
    for (int k = 0; k < 8; ++k) step(0.05f);
    EXPECT_TRUE(held->getPlayingFlag());
    EXPECT_EQ(openDescriptorsOn(root.slash() + effect), 0);

    // Nor is a file kept that the library refused when the track was made.
    const std::string junk = sound("junk.wav", "RIFF....WAVEfmt nothing here");
    LogBatch quiet;
    new SoundTrack(junk);
    EXPECT_EQ(openDescriptorsOn(root.slash() + junk), 0);
}

// A file gone since the track was made, or no longer sound: a play writes
// the row naming it and the track stays stopped and silent; put back, the
// file plays at the next play.
TEST_F(AudioTrackTest, AFileChangedSinceTheTrackWasMadeGivesARowAtPlay) {
    const std::string path = "Data/Sounds/line.wav";
    struct Case {
        const char* change;
        std::function<void()> make;
        const char* row;
    };
    const Case cases[] = {
        {"removed", [&] { std::filesystem::remove(root.slash() + path); },
         "Can't load SreamTrack 'Data/Sounds/line.wav'. Error '2'.\n"},
        {"no longer sound", [&] { sound("line.wav", "not a sound any more"); },
         "Can't load SreamTrack 'Data/Sounds/line.wav'. Error '41'.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        level("line.wav", 0.5f, 1.0);
        SoundTrack* track = new SoundTrack(path);
        int finished = 0;
        counter(*track, finished);
        c.make();
        LogBatch capture;
        track->play();
        track->restart();
        EXPECT_EQ(capture.takeText(), std::string(c.row) + c.row);
        EXPECT_FALSE(track->getPlayingFlag());
        EXPECT_FALSE(track->isPlaying());
        EXPECT_NEAR(stepLevel(0.1f), 0.0f, 1e-6);
        EXPECT_EQ(finished, 0);
        level("line.wav", 0.25f, 1.0);
        track->play();
        step(0.1f);
        EXPECT_NEAR(stepLevel(0.1f), 0.25f, 1e-3);
        track->destroy();
        step(0.01f);
    }
}

// Its damaged data is not read again, so the file goes when the stream breaks off.
TEST_F(AudioTrackTest, ATrackWhoseStreamBrokeOffHoldsNoFile) {
    LogBatch quiet;
    ASSERT_TRUE(startRealDevice());
    std::ifstream in(std::string(QELT_TEST_FIXTURES) + "/audio/vorbis-fpe-mono.ogg", std::ios::binary);
    const std::string damaged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(damaged.empty());
    const std::string path = sound("late-fault.ogg", makeOgg(RATE, 1, RATE / 10, [](uint32_t f, int) {
        return 0.2f * std::sin(2.0f * 3.14159265f * 441.0f * f / RATE);
    }) + damaged);
    const std::string file = root.slash() + path;
    SoundTrack* broken = new SoundTrack(path);
    broken->play();
    EXPECT_EQ(openDescriptorsOn(file), 1);
    for (int i = 0; i < 300 && broken->getPlayingFlag(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EntityManager::getInstance()->update(0.01f);
    }
    EXPECT_FALSE(broken->getPlayingFlag());
    EXPECT_EQ(openDescriptorsOn(file), 0);
    broken->play();   // refused: the damage is not read again
    EXPECT_EQ(openDescriptorsOn(file), 0);
}

TEST_F(AudioTrackTest, PauseAndInGamePause) {
    // A ramp shows where the channel is: pause holds the position.
    std::vector<float> ramp(RATE);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = 0.5f * i / ramp.size();
    VoiceTrack* voice = new VoiceTrack(sound("ramp.wav", makeWav(RATE, 1, 16, ramp)));
    voice->play();
    step(0.1f);
    step(0.1f);
    const double at = voice->getTimePosition();
    EXPECT_NEAR(at, 0.2, 1e-3);
    voice->pause();
    EXPECT_NEAR(stepLevel(0.1f), 0.0f, 1e-6);
    EXPECT_TRUE(voice->isPlaying());   // paused counts as active: no end
    EXPECT_NEAR(voice->getTimePosition(), at, 1e-9);
    voice->play();
    std::vector<float> out = step(0.1f);
    EXPECT_NEAR(out[0], ramp[static_cast<size_t>(at * RATE)], 1e-3);
    voice->destroy();

    // The game's pause holds sounds and voices; music and ambience play on.
    MusicTrack* music = new MusicTrack(level("m.wav", 0.1f, 5.0));
    music->setFadeDuration(0.1f);
    SoundTrack* sfx = new SoundTrack(level("s.wav", 0.2f, 5.0));
    AmbientTrack* ambient = new AmbientTrack(level("a.wav", 0.05f, 5.0));
    ambient->setFadeDuration(0.1f);
    SoundTrack* stopped = new SoundTrack(level("s.wav", 0.2f, 5.0));
    for (AudioTrack* t : std::vector<AudioTrack*>{music, sfx, ambient}) t->play();
    EXPECT_NEAR(stepLevel(0.1f), 0.35f, 1e-3);
    manager->inGamePause();
    EXPECT_NEAR(stepLevel(0.1f), 0.15f, 1e-3);
    EXPECT_FALSE(stopped->isInGamePaused());
    manager->inGameResume();
    EXPECT_NEAR(stepLevel(0.1f), 0.35f, 1e-3);
    // A sound stopped during the pause stays stopped after it.
    manager->inGamePause();
    sfx->stop();
    manager->inGameResume();
    EXPECT_FALSE(sfx->getPlayingFlag());
    EXPECT_NEAR(stepLevel(0.1f), 0.15f, 1e-3);
    sfx->play();
    EXPECT_NEAR(stepLevel(0.1f), 0.35f, 1e-3);

    // Losing the focus pauses all output; regaining it resumes where it was.
    manager->pause();
    EXPECT_NEAR(stepLevel(0.1f), 0.0f, 1e-6);
    manager->start();
    EXPECT_NEAR(stepLevel(0.1f), 0.35f, 1e-3);
}

TEST_F(AudioTrackTest, StoppedTrackInAnInactiveSubtreeStillFadesOut) {
    Entity* holder = new Entity();
    AmbientTrack* track = new AmbientTrack(level("level.wav", 0.5f, 10.0));
    track->attachTo(holder);
    track->setFadeDuration(0.4f);
    track->play();
    for (int k = 0; k < 4; ++k) stepLevel(0.1f);
    EXPECT_NEAR(stepLevel(0.1f), 0.5f, 1e-3);
    holder->setActive(false);
    step(0.1f);
    track->stop();
    EXPECT_NEAR(stepLevel(0.1f), 0.375f, 1e-3);
    for (int k = 0; k < 3; ++k) stepLevel(0.1f);
    EXPECT_NEAR(stepLevel(0.1f), 0.0f, 1e-6);
    EXPECT_EQ(AL::channelIsActive(track->getChannel()), AL::ACTIVE_STOPPED);
}

// Under an inactive parent a track's fade-in and its end wait for the
// parent (the stream runs on meanwhile, silent or to its end); only a
// fade-out goes on to silence, as above.
TEST_F(AudioTrackTest, UnderAnInactiveParentTheFadeInAndTheEndWait) {
    Entity* holder = new Entity();
    SoundTrack* track = new SoundTrack(level("short.wav", 0.5f, 0.5));
    track->attachTo(holder);
    int finished = 0;
    counter(*track, finished);
    holder->setActive(false);
    step(0.1f);
    track->play();
    EXPECT_NEAR(stepLevel(0.1f), 0.0f, 1e-6);
    EXPECT_NEAR(stepLevel(0.1f), 0.0f, 1e-6);
    holder->setActive(true);
    EXPECT_NEAR(stepLevel(0.1f), 0.5f, 1e-3);
    holder->setActive(false);
    for (int k = 0; k < 5; ++k) step(0.1f);
    EXPECT_EQ(AL::channelIsActive(track->getChannel()), AL::ACTIVE_STOPPED);
    EXPECT_TRUE(track->getPlayingFlag());
    EXPECT_EQ(finished, 0);
    holder->setActive(true);
    step(0.1f);
    EXPECT_FALSE(track->getPlayingFlag());
    EXPECT_EQ(finished, 1);
}

TEST_F(AudioTrackTest, TracksDestroyedWhilePlayingOrFadingGoQuiet) {
    SoundTrack* playing = new SoundTrack(level("a.wav", 0.25f, 5.0));
    MusicTrack* fading = new MusicTrack(level("b.wav", 0.25f, 5.0));
    playing->play();
    fading->play();
    stepLevel(0.5f);
    fading->stop();
    stepLevel(0.5f);
    playing->destroy();
    fading->destroy();
    EXPECT_NEAR(stepLevel(0.1f), 0.0f, 1e-6);
    // They have left their categories: a volume change reaches nothing.
    manager->setMusicVolume(0.5f);
    manager->setSoundVolume(0.5f);
    manager->inGamePause();
    manager->inGameResume();
}

TEST_F(AudioTrackTest, BadFilesGiveARowAndSilenceWhileOthersPlayOn) {
    const std::string good = level("good.wav", 0.25f, 5.0);
    const std::string ogg = makeOgg(RATE, 1, 3 * RATE, [](uint32_t f, int) {
        return 0.3f * std::sin(2.0f * 3.14159265f * 441.0f * f / RATE);
    });
    // Cut after its headers and about half of its sound.
    const std::string truncated = sound("truncated.ogg", ogg.substr(0, ogg.size() * 6 / 10));
    std::string corruptBytes = ogg;
    for (size_t i = 200; i < corruptBytes.size(); i += 7) corruptBytes[i] = static_cast<char>(i * 31);
    const std::string corrupt = sound("corrupt.ogg", corruptBytes);
    const std::string junk = sound("junk.wav", "RIFF....WAVEfmt nothing here");
    const std::string shortWav = sound("short.wav", makeWav(RATE, 1, 16, constant(RATE, 1, 0.5f)).substr(0, 1000));

    SoundTrack* ok = new SoundTrack(good);
    ok->setFadeDuration(0.1f);
    ok->play();
    LogBatch capture;
    std::vector<AudioTrack*> bad;
    for (const char* path : {"Data/Sounds/none.ogg", "Data/Sounds/junk.wav"})
        bad.push_back(new SoundTrack(path));
    bad.push_back(new MusicTrack(corrupt));
    EXPECT_EQ(capture.takeText(),
              "Can't load SreamTrack 'Data/Sounds/none.ogg'. Error '2'.\n"
              "Can't load SreamTrack 'Data/Sounds/junk.wav'. Error '41'.\n"
              "Can't load SreamTrack 'Data/Sounds/corrupt.ogg'. Error '41'.\n");
    int finished = 0;
    for (AudioTrack* t : bad) {
        EXPECT_EQ(t->getChannel(), 0u);
        counter(*t, finished);
        t->play();
    }
    EXPECT_NE(capture.takeText().find("Can't play channel. Error '5'."), std::string::npos);
    // Damaged streams that open play what they hold and end.
    for (const std::string& path : {truncated, shortWav}) {
        AudioTrack* t = new SoundTrack(path);
        EXPECT_NE(t->getChannel(), 0u) << path;
        counter(*t, finished);
        t->play();
    }
    stepLevel(0.1f);
    for (int k = 1; k < 30; ++k) EXPECT_NEAR(stepLevel(0.1f), 0.25f, 0.02f) << "step " << k;
    EXPECT_EQ(finished, 2);   // the two damaged streams, not the ones without a channel
    for (AudioTrack* t : bad) EXPECT_FALSE(t->isPlaying());
    EXPECT_TRUE(ok->isPlaying());
}

TEST_F(AudioTrackTest, SoundEffectPlaysAtMostThreeAtOnce) {
    SFXTrack* fx = new SFXTrack(level("click.wav", 0.1f, 1.0));
    ASSERT_NE(fx->getSample(), 0u);
    fx->play();
    stepLevel(0.01f);
    fx->play();
    EXPECT_NEAR(stepLevel(0.01f), 0.2f, 1e-3);
    manager->setSoundVolume(0.5f);   // the next play only
    fx->play();
    EXPECT_NEAR(stepLevel(0.01f), 0.25f, 1e-3);
    fx->play();                      // takes over the first play
    EXPECT_NEAR(stepLevel(0.01f), 0.2f, 1e-3);
    EXPECT_TRUE(fx->isPlaying());
    fx->stop();
    EXPECT_NEAR(stepLevel(0.01f), 0.0f, 1e-6);
    EXPECT_FALSE(fx->isPlaying());

    // A missing or unreadable effect: the row, then silence on every play.
    LogBatch capture;
    SFXTrack* missing = new SFXTrack("Data/Sounds/none.wav");
    SFXTrack* junk = new SFXTrack(sound("junk.wav", "not a sound"));
    missing->play();
    junk->play();
    EXPECT_EQ(capture.takeText(),
              "Can't load sound. Error '2'.\n"
              "Sound 'Data/Sounds/none.wav' stays silent: the file is missing.\n"
              "Can't load sound. Error '41'.\n"
              "Sound 'Data/Sounds/junk.wav' stays silent: it is not a sound the engine reads.\n"
              "Can't get channel. Error '5'.\n"
              "Can't get channel. Error '5'.\n");
    EXPECT_FALSE(missing->isPlaying());
    EXPECT_NEAR(stepLevel(0.01f), 0.0f, 1e-6);
}

TEST_F(AudioTrackTest, TracksFromTheDataPackageLoopLikeLooseFiles) {
    std::vector<float> saw(441);
    for (size_t i = 0; i < saw.size(); ++i) saw[i] = 0.8f * i / saw.size() - 0.4f;
    const std::string wav = makeWav(RATE, 1, 16, saw);
    const std::string package = root.slash() + "data.zip";
    int error = 0;
    zip_t* archive = zip_open(package.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_TRUE(archive);
    for (auto entry : {std::make_pair("Data/Sounds/stored.wav", ZIP_CM_STORE),
                       std::make_pair("Data/Sounds/deflated.wav", ZIP_CM_DEFLATE)}) {
        zip_source_t* source = zip_source_buffer(archive, wav.data(), wav.size(), 0);
        zip_int64_t index = zip_file_add(archive, entry.first, source, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), entry.second, 9);
    }
    ASSERT_EQ(zip_close(archive), 0);
    ResourceManager::getInstance()->openDataPackage(package, "");

    for (const char* path : {"Data/Sounds/stored.wav", "Data/Sounds/deflated.wav"}) {
        SCOPED_TRACE(path);
        SoundTrack* track = new SoundTrack(path);
        ASSERT_NE(track->getChannel(), 0u);
        EXPECT_NEAR(track->getDuration(), 441.0 / RATE, 1e-6);
        track->setRepeated(true);
        track->play();
        std::vector<float> out = step(0.1f);
        for (size_t i = 0; i < out.size() / 2; ++i)
            ASSERT_NEAR(out[2 * i], saw[i % saw.size()], 1e-4) << "frame " << i;
        track->destroy();
        step(0.01f);
    }
}

} // namespace

namespace {

// Every volume a script can set (and a fade's length) refuses NaN and both
// infinities alike: the value stays, one Warning row of one shape is
// written. An infinite volume stored once played NaN samples at every start.
TEST_F(AudioTrackTest, NonFiniteVolumesAndFadesAreRefusedAlike) {
    MusicTrack* track = new MusicTrack(level("level.wav", 0.5f, 0.5));
    struct Setter {
        const char* call;
        std::function<void(float)> set;
        std::function<float()> get;
    };
    AudioManager* audio = manager.get();
    const Setter setters[] = {
        {"AudioManager:setMusicVolume", [&](float v) { audio->setMusicVolume(v); }, [&] { return audio->getMusicVolume(); }},
        {"AudioManager:setSoundVolume", [&](float v) { audio->setSoundVolume(v); }, [&] { return audio->getSoundVolume(); }},
        {"AudioManager:setAmbientVolume", [&](float v) { audio->setAmbientVolume(v); },
         [&] { return audio->getAmbientVolume(); }},
        {"AudioManager:setVoiceVolume", [&](float v) { audio->setVoiceVolume(v); }, [&] { return audio->getVoiceVolume(); }},
        {"AudioTrack:setVolume", [&](float v) { track->setVolume(v); }, [&] { return track->getVolume(); }},
        {"AudioTrack:setFadeDuration", [&](float v) { track->setFadeDuration(v); },
         [&] { return track->getFadeDuration(); }},
    };
    const float refused[] = {INFINITY, -INFINITY, NAN};
    for (const Setter& s : setters) {
        s.set(0.75f);
        const float kept = s.get();
        for (float value : refused) {
            LogBatch rows;
            s.set(value);
            // A refused fade length is no fade asked for: the shortest one.
            const float expected = std::string(s.call) == "AudioTrack:setFadeDuration" ? 0.1f : kept;
            EXPECT_EQ(s.get(), expected) << s.call << " " << value;
            const std::string text = rows.takeText();
            EXPECT_NE(text.find(std::string(s.call) + ": "), std::string::npos) << text;
            EXPECT_NE(text.find(" is not a finite number; ignored."), std::string::npos) << text;
        }
    }
    // The sound volume's refusal leaves the ambience alone, in one row.
    manager->setSoundVolume(0.5f);
    LogBatch rows;
    manager->setSoundVolume(INFINITY);
    EXPECT_EQ(manager->getAmbientVolume(), 0.5f);
    EXPECT_EQ(rows.takeText().find("AudioManager:setAmbientVolume"), std::string::npos);
}

} // namespace
