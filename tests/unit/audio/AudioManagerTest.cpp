#include "support/AudioFixtures.h"
#include "foundation/DataStream.h"
#include "foundation/Log.h"
#include "audio/AudioManager.h"
#include "audio/IAudioTrack.h"
#include "platform/audio/AudioLibrary.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <memory>
#include <string>

using namespace QeltEngine;
namespace AL = QeltEngine::AudioLibrary;
using AudioFixtures::constant;
using AudioFixtures::makeWav;

namespace {

// A streamed track as the track kinds behave towards the manager.
class FakeTrack : public IAudioTrack {
public:
    // Like a track: the library lets go of the stream before the data goes.
    ~FakeTrack() { AL::streamFree(channel); }
    float getVolume() override { return volume; }
    uint32_t getChannel() override { return channel; }
    void play() override {
        if (paused) {
            paused = false;
            AL::channelPlay(channel, false);
        } else if (!playing) {
            AL::channelPlay(channel, true);
        }
        playing = true;
    }
    void pause() override {
        if (playing && !paused) {
            paused = true;
            AL::channelPause(channel);
        }
    }
    bool getPlayingFlag() const override { return playing; }
    bool isInGamePaused() const override { return inGamePaused; }
    void setInGamePaused(bool p) override { inGamePaused = p; }
    void setStream(DataStream* s) override { stream = s; }
    void updateUnattended(float) override {}

    float channelVolume() const {
        float v = -1.0f;
        AL::channelGetAttribute(channel, AL::ATTRIB_VOL, &v);
        return v;
    }

    float volume = 1.0f;
    uint32_t channel = 0;
    bool playing = false;
    bool paused = false;
    bool inGamePaused = false;
    RefPtr<DataStream> stream;
};

class AudioManagerTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
    void TearDown() override {
        manager.reset();   // frees the library
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }

    // A manager started on the dummy device; its rows are not looked at.
    void startManager() {
        LogBatch quiet;
        manager = std::make_unique<AudioManager>();
        manager->init();
        quiet.takeText();
        ASSERT_TRUE(manager->isReady());
    }

    // A track opened over a short WAV in memory, as the track kinds open.
    void open(FakeTrack& track, float volume) {
        track.volume = volume;
        track.channel = manager->openStream("Data/Sounds/loop.wav",
                                            new MemoryDataStream(wav.data(), static_cast<uint32_t>(wav.size())),
                                            &track);
        ASSERT_NE(track.channel, 0u);
    }

    std::string wav = makeWav(44100, 1, 16, constant(44100, 1, 0.25f));
    std::unique_ptr<AudioManager> manager;
};

TEST_F(AudioManagerTest, StartsTheDeviceAndLogsTheVersion) {
    manager = std::make_unique<AudioManager>();
    EXPECT_FALSE(manager->isReady());
    LogBatch capture;
    manager->init();
    EXPECT_EQ(capture.takeText(), "AudioManager init 33816576\n");
    EXPECT_TRUE(manager->isReady());
    EXPECT_EQ(manager->getStartErrorCode(), 0);
    for (float v : {manager->getMusicVolume(), manager->getSoundVolume(), manager->getAmbientVolume(),
                    manager->getVoiceVolume()})
        EXPECT_EQ(v, 1.0f);

    // Output pause and resume (focus loss and gain) succeed quietly.
    LogBatch quiet;
    manager->pause();
    manager->start();
    EXPECT_EQ(quiet.takeText(), "");
}

TEST_F(AudioManagerTest, MissingDeviceIsReportedOnceAndSilencesEverything) {
    setenv("SDL_AUDIODRIVER", "no_such_audio_driver", 1);
    manager = std::make_unique<AudioManager>();
    LogBatch capture;
    manager->init();
    EXPECT_EQ(capture.takeText(), "Can't initialize audio device. Error '3'.\n");
    EXPECT_EQ(manager->getStartErrorCode(), AL::ERROR_DRIVER);
    EXPECT_FALSE(manager->isReady());

    // Without sound nothing reaches the library and nothing more is logged.
    LogBatch quiet;
    manager->start();
    manager->pause();
    EXPECT_EQ(manager->loadSample(wav.data(), static_cast<uint32_t>(wav.size())), 0u);
    manager->playSample(0);
    FakeTrack track;
    EXPECT_EQ(manager->openStream("Data/Sounds/loop.wav",
                                  new MemoryDataStream(wav.data(), static_cast<uint32_t>(wav.size())), &track),
              0u);
    manager->addAmbientTrack(&track);
    manager->setSoundVolume(0.4f);   // ambience is re-applied even now, to handle 0
    manager->inGamePause();
    manager->inGameResume();
    manager->showSoundNotAvailableMessage();   // no application here: nothing to show it in
    EXPECT_EQ(quiet.takeText(), "");
    EXPECT_EQ(manager->getAmbientVolume(), 0.4f);
    manager->removeAmbientTrack(&track);
}

TEST_F(AudioManagerTest, PauseAndStartWaitForTheDevice) {
    // Focus can be lost before the device has started: nothing to pause, no error row.
    manager = std::make_unique<AudioManager>();
    LogBatch capture;
    manager->pause();
    manager->start();
    EXPECT_EQ(capture.takeText(), "");
}

TEST_F(AudioManagerTest, CategoryVolumesReachTheirTracks) {
    startManager();
    FakeTrack music, sound, ambient, voice;
    open(music, 0.5f);
    open(sound, 0.8f);
    open(ambient, 1.0f);
    open(voice, 0.25f);
    manager->addMusicTrack(&music);
    manager->addSoundTrack(&sound);
    manager->addAmbientTrack(&ambient);
    manager->addVoiceTrack(&voice);

    manager->setMusicVolume(0.5f);
    EXPECT_FLOAT_EQ(music.channelVolume(), 0.25f);
    // A negative value keeps the stored volume and applies it again.
    AL::channelSetAttribute(music.channel, AL::ATTRIB_VOL, 0.9f);
    manager->setMusicVolume(-1.0f);
    EXPECT_EQ(manager->getMusicVolume(), 0.5f);
    EXPECT_FLOAT_EQ(music.channelVolume(), 0.25f);

    // The sound volume drives ambience too; music and voice keep theirs.
    manager->setSoundVolume(0.3f);
    EXPECT_EQ(manager->getSoundVolume(), 0.3f);
    EXPECT_EQ(manager->getAmbientVolume(), 0.3f);
    EXPECT_FLOAT_EQ(sound.channelVolume(), 0.8f * 0.3f);
    EXPECT_FLOAT_EQ(ambient.channelVolume(), 0.3f);
    EXPECT_FLOAT_EQ(music.channelVolume(), 0.25f);
    manager->setVoiceVolume(2.0f);   // not clamped
    EXPECT_FLOAT_EQ(voice.channelVolume(), 0.5f);

    // A removed track is left alone.
    manager->removeSoundTrack(&sound);
    manager->removeSoundTrack(&sound);
    manager->setSoundVolume(1.0f);
    EXPECT_FLOAT_EQ(sound.channelVolume(), 0.8f * 0.3f);
}

TEST_F(AudioManagerTest, InGamePauseHoldsOnlySoundsAndVoices) {
    startManager();
    FakeTrack music, playingSound, stoppedSound, pausedVoice;
    for (FakeTrack* t : {&music, &playingSound, &stoppedSound, &pausedVoice}) open(*t, 1.0f);
    manager->addMusicTrack(&music);
    manager->addSoundTrack(&playingSound);
    manager->addSoundTrack(&stoppedSound);
    manager->addVoiceTrack(&pausedVoice);
    music.play();
    playingSound.play();
    pausedVoice.play();
    pausedVoice.pause();   // paused by a script before the game pause

    manager->inGamePause();
    EXPECT_EQ(AL::channelIsActive(music.channel), AL::ACTIVE_PLAYING);
    EXPECT_EQ(AL::channelIsActive(playingSound.channel), AL::ACTIVE_PAUSED);
    EXPECT_TRUE(playingSound.inGamePaused);
    EXPECT_TRUE(pausedVoice.inGamePaused);
    EXPECT_FALSE(stoppedSound.inGamePaused);
    EXPECT_FALSE(music.inGamePaused);

    manager->inGameResume();
    EXPECT_EQ(AL::channelIsActive(playingSound.channel), AL::ACTIVE_PLAYING);
    EXPECT_EQ(AL::channelIsActive(pausedVoice.channel), AL::ACTIVE_PLAYING);
    EXPECT_EQ(AL::channelIsActive(stoppedSound.channel), AL::ACTIVE_STOPPED);
    EXPECT_FALSE(playingSound.inGamePaused);
    EXPECT_FALSE(pausedVoice.inGamePaused);
}

TEST_F(AudioManagerTest, SamplesAndStreamsReportTheirFailures) {
    startManager();
    const std::string junk = "not a sound at all";
    LogBatch capture;
    EXPECT_EQ(manager->loadSample(junk.data(), static_cast<uint32_t>(junk.size())), 0u);
    manager->playSample(0);
    FakeTrack track;
    EXPECT_EQ(manager->openStream("Data/Sounds/bad.ogg",
                                  new MemoryDataStream(junk.data(), static_cast<uint32_t>(junk.size())), &track),
              0u);
    EXPECT_EQ(capture.takeText(),
              "Can't load sound. Error '41'.\n"
              "Can't get channel. Error '5'.\n"
              "Can't load SreamTrack 'Data/Sounds/bad.ogg'. Error '41'.\n");
    // The track keeps its data either way; no data at all never reaches the
    // library and gets the same row with the library's "no file" code.
    EXPECT_TRUE(track.stream);
    LogBatch missing;
    EXPECT_EQ(manager->openStream("Data/Sounds/none.ogg", nullptr, &track), 0u);
    EXPECT_FALSE(track.stream);
    EXPECT_EQ(missing.takeText(), "Can't load SreamTrack 'Data/Sounds/none.ogg'. Error '2'.\n");

    uint32_t sample = manager->loadSample(wav.data(), static_cast<uint32_t>(wav.size()));
    ASSERT_NE(sample, 0u);
    manager->pause();   // keeps the dummy device from playing the sample out under the test
    manager->playSample(sample);
    EXPECT_EQ(AL::channelIsActive(sample), AL::ACTIVE_PLAYING);
}

} // namespace
