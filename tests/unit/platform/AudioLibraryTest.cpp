/*
 * Tests for the audio library, driven by a test-owned mixer clock instead of a sound card: each
 * fixture test opens the "no sound" device, feeds it WAV and Ogg data built in memory (as loaded
 * samples, or as streams read through `TestFile` callbacks), and calls `render` to advance the
 * mixer by an exact number of frames, so positions, volumes, loops and end syncs can be checked
 * frame by frame. Later tests cover bad files, streams closed and reopened on new files, and
 * decoders that raise SIGFPE part way through. The last tests check `DecoderFaultGuard` alone:
 * that the signal mask and jump target are restored, and that signals it does not own still reach
 * the handler installed before it.
 */
#include "support/AudioFixtures.h"
#include "platform/audio/AudioLibrary.h"
#include "platform/audio/DecoderFaultGuard.h"
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace QeltEngine;
namespace AL = QeltEngine::AudioLibrary;
using AudioFixtures::constant;
using AudioFixtures::makeOgg;
using AudioFixtures::makeWav;

namespace {

// Output rate for the device and for most generated data, so one source frame maps to one output
// frame unless a test picks another rate.
constexpr uint32_t RATE = 44100;

// A caller's file in memory behind the library's file callbacks, counting
// what the library does with it.
struct TestFile {
    // The whole file's bytes; `read` serves them from `position` onward.
    std::string data;
    uint64_t position = 0;
    // When false, every seek fails, so the library must play the file from its start, once.
    bool seekable = true;
    // Counts every read call, including those past the end that return 0, so a test can check that
    // a freed or closed stream reads no more.
    int reads = 0;
    // Counts close calls; tests expect exactly 1 per file, including when opening fails.
    int closes = 0;

    static uint64_t length(void* user) { return static_cast<TestFile*>(user)->data.size(); }
    static int32_t read(void* buffer, uint32_t length, void* user) {
        TestFile* f = static_cast<TestFile*>(user);
        ++f->reads;
        // At or past the end it returns 0 bytes, which marks the end of the file.
        if (f->position >= f->data.size()) return 0;
        // Returns at most what is left: with 10 bytes left and 4096 asked, n is 10.
        uint64_t n = std::min<uint64_t>(length, f->data.size() - f->position);
        std::memcpy(buffer, f->data.data() + f->position, n);
        f->position += n;
        return static_cast<int32_t>(n);
    }
    static bool seek(uint64_t offset, void* user) {
        TestFile* f = static_cast<TestFile*>(user);
        // Seeking exactly to the end is allowed; beyond it fails.
        if (!f->seekable || offset > f->data.size()) return false;
        f->position = offset;
        return true;
    }
    static void close(void* user) { ++static_cast<TestFile*>(user)->closes; }
};

// One callback table shared by every stream; each call tells files apart by the `user` pointer.
const AL::FileProcs kProcs = {TestFile::close, TestFile::length, TestFile::read, TestFile::seek};

// A 440 Hz tone at half amplitude, so decoded peaks stay near 0.5 after lossy encoding.
float sine(uint32_t frame, int) { return 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * frame / RATE); }

// A tenth of a second of sound, then a chained link whose damaged setup
// header makes libvorbis divide by zero once playback reaches it.
std::string faultingLater() {
    // QELT_TEST_FIXTURES comes from the build; a missing file leaves `damaged` empty.
    std::ifstream in(std::string(QELT_TEST_FIXTURES) + "/audio/vorbis-fpe-mono.ogg", std::ios::binary);
    const std::string damaged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An empty result tells callers the fixture is missing; they assert on it rather than play a
    // stream with no fault in it.
    return damaged.empty() ? std::string() : makeOgg(RATE, 1, RATE / 10, sine) + damaged;
}

// The "no sound" device: nothing plays by itself, the test steps the mixer.
class AudioLibraryTest : public ::testing::Test {
protected:
    // Device 0 is the "no sound" device, so output advances only when a test calls `mixerRender`.
    void SetUp() override { ASSERT_TRUE(AL::init(0, RATE, 0, nullptr, nullptr)); }
    // Frees the device and everything on it, so no channel or stream carries over into the next
    // test.
    void TearDown() override { AL::free(); }

    std::vector<float> render(uint32_t frames) {
        // Stereo output is interleaved (L, R per frame). It is pre-filled with 99 so that any
        // sample the mixer left unwritten would show up in the checks.
        std::vector<float> out(frames * 2, 99.0f);
        EXPECT_TRUE(AL::mixerRender(out.data(), frames));
        return out;
    }

    AL::Handle stream(TestFile& file, uint32_t flags = 0) {
        // Streams read through the test callbacks in buffered mode; `flags` go straight to the
        // library (for example SAMPLE_LOOP).
        return AL::streamCreateFileUser(AL::STREAMFILE_BUFFER, flags, &kProcs, &file);
    }

    AL::Handle sample(const std::string& data, uint32_t max = 3, uint32_t flags = AL::SAMPLE_OVER_POS) {
        // Loads from memory, allowing up to `max` channels at once; the default SAMPLE_OVER_POS
        // lets a full sample take over a channel instead of refusing.
        return AL::sampleLoad(true, data.data(), 0, static_cast<uint32_t>(data.size()), max, flags);
    }

    // The files outlive the library's streams, which TearDown frees.
    TestFile& newFile(std::string data) {
        // A deque keeps earlier references valid as files are added, so each stream's `user`
        // pointer stays good until TearDown frees the streams.
        files.emplace_back();
        files.back().data = std::move(data);
        return files.back();
    }
    std::deque<TestFile> files;

    uint64_t positionFrames(AL::Handle h, uint32_t channels) {
        // Byte positions are in 16-bit frames of the source: a mono stream at byte 2000 is at
        // frame 1000, a stereo one at frame 500.
        return AL::channelGetPosition(h, AL::POS_BYTE) / (2 * channels);
    }
};

TEST_F(AudioLibraryTest, MixesTwoChannelsAtTheirVolumes) {
    // Mono at 0.5 and stereo at +0.25/-0.25, both 1000 frames long.
    const std::string mono = makeWav(RATE, 1, 16, constant(1000, 1, 0.5f));
    std::vector<float> lr;
    for (int i = 0; i < 1000; ++i) { lr.push_back(0.25f); lr.push_back(-0.25f); }
    const std::string stereo = makeWav(RATE, 2, 16, lr);

    AL::Handle a = AL::sampleGetChannel(sample(mono), false);
    AL::Handle b = AL::sampleGetChannel(sample(stereo), false);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    ASSERT_TRUE(AL::channelSetAttribute(a, AL::ATTRIB_VOL, 0.5f));
    ASSERT_TRUE(AL::channelSetAttribute(b, AL::ATTRIB_VOL, 0.8f));
    ASSERT_TRUE(AL::channelPlay(a, false));
    ASSERT_TRUE(AL::channelPlay(b, false));

    std::vector<float> out = render(256);
    for (int i = 0; i < 256; ++i) {
        // Mono is spread to both sides: left = 0.5*0.5 + 0.8*0.25 = 0.45 and right = 0.25 - 0.2 =
        // 0.05.
        EXPECT_NEAR(out[2 * i], 0.5f * 0.5f + 0.8f * 0.25f, 1e-6f) << i;
        EXPECT_NEAR(out[2 * i + 1], 0.5f * 0.5f - 0.8f * 0.25f, 1e-6f) << i;
    }
    EXPECT_EQ(positionFrames(a, 1), 256u);

    // Past the shorter data only the silence of the ended channels remains.
    render(744);
    EXPECT_EQ(AL::channelIsActive(a), AL::ACTIVE_STOPPED);
    EXPECT_EQ(AL::channelIsActive(b), AL::ACTIVE_STOPPED);
    std::vector<float> after = render(16);
    for (float v : after) EXPECT_EQ(v, 0.0f);
}

TEST_F(AudioLibraryTest, DecodesEveryWavSampleFormat) {
    struct Case { uint16_t bits; bool isFloat; float tolerance; };
    // Tolerance follows each format's step: 8-bit is within one step of 1/127, 32-bit float must
    // match exactly.
    const Case cases[] = {{8, false, 1.0f / 127}, {16, false, 1e-4f}, {24, false, 1e-6f},
                          {32, false, 1e-6f}, {32, true, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << (c.isFloat ? " float" : " int"));
        AL::Handle ch = AL::sampleGetChannel(sample(makeWav(RATE, 1, c.bits, constant(64, 1, -0.375f), c.isFloat)), false);
        ASSERT_NE(ch, 0u);
        ASSERT_TRUE(AL::channelPlay(ch, true));
        std::vector<float> out = render(32);
        EXPECT_NEAR(out[0], -0.375f, c.tolerance);
        // Index 63 is the right side of frame 31, the last frame rendered.
        EXPECT_NEAR(out[63], -0.375f, c.tolerance);
        AL::channelStop(ch);
    }
}

TEST_F(AudioLibraryTest, PausedOutputAndPausedChannels) {
    AL::Handle ch = AL::sampleGetChannel(sample(makeWav(RATE, 1, 16, constant(4000, 1, 0.5f))), false);
    ASSERT_TRUE(AL::channelPlay(ch, false));
    render(100);

    // The whole output paused: silence, and nothing moves on.
    ASSERT_TRUE(AL::pause());
    std::vector<float> out = render(100);
    EXPECT_EQ(out[0], 0.0f);
    // A paused output does not move channels: the position stays at the 100 frames played before.
    EXPECT_EQ(positionFrames(ch, 1), 100u);
    EXPECT_EQ(AL::channelIsActive(ch), AL::ACTIVE_PLAYING);
    ASSERT_TRUE(AL::start());
    EXPECT_NEAR(render(100)[0], 0.5f, 1e-4f);
    EXPECT_EQ(positionFrames(ch, 1), 200u);

    // A paused channel still counts as active and resumes where it was.
    ASSERT_TRUE(AL::channelPause(ch));
    EXPECT_EQ(AL::channelIsActive(ch), AL::ACTIVE_PAUSED);
    // Pausing twice fails with ERROR_ALREADY and leaves the channel paused.
    EXPECT_FALSE(AL::channelPause(ch));
    EXPECT_EQ(AL::errorGetCode(), AL::ERROR_ALREADY);
    render(100);
    // While the channel is paused, the 100 rendered frames do not advance it.
    EXPECT_EQ(positionFrames(ch, 1), 200u);
    ASSERT_TRUE(AL::channelPlay(ch, false));
    render(100);
    EXPECT_EQ(positionFrames(ch, 1), 300u);
    // Playing with restart true goes back to frame 0 at once, before any render.
    ASSERT_TRUE(AL::channelPlay(ch, true));
    EXPECT_EQ(positionFrames(ch, 1), 0u);
    ASSERT_TRUE(AL::channelStop(ch));
    EXPECT_EQ(AL::channelIsActive(ch), AL::ACTIVE_STOPPED);
}

TEST_F(AudioLibraryTest, AFullSampleTakesOverItsLongestPlayingChannel) {
    // One second of 0.25; the helper allows 3 channels with takeover.
    AL::Handle s = sample(makeWav(RATE, 1, 16, constant(RATE, 1, 0.25f)));
    ASSERT_NE(s, 0u);
    std::vector<AL::Handle> channels;
    for (int i = 0; i < 4; ++i) {
        AL::Handle ch = AL::sampleGetChannel(s, false);
        ASSERT_NE(ch, 0u);
        ASSERT_TRUE(AL::channelPlay(ch, false));
        channels.push_back(ch);
        // Each new channel is started 100 frames after the previous one, so when the fourth is
        // asked for the first has played 300 frames, the longest of the three.
        render(100);
    }
    // The first play was taken over; three sound, the newest from its start.
    EXPECT_EQ(AL::channelIsActive(channels[0]), AL::ACTIVE_STOPPED);
    // The taken-over handle is no longer valid, so the query sets ERROR_HANDLE besides reporting
    // stopped.
    EXPECT_EQ(AL::errorGetCode(), AL::ERROR_HANDLE);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(AL::channelIsActive(channels[i]), AL::ACTIVE_PLAYING);
    EXPECT_EQ(positionFrames(channels[3], 1), 100u);
    // Channel 1 started at the second round and has played three renders of 100 frames.
    EXPECT_EQ(positionFrames(channels[1], 1), 300u);
    // Three channels at 0.25 sum to 0.75.
    EXPECT_NEAR(render(1)[0], 0.75f, 1e-4f);

    // Without the override flag a full sample refuses a new channel.
    AL::Handle strict = sample(makeWav(RATE, 1, 16, constant(100, 1, 0.25f)), 1, 0);
    ASSERT_TRUE(AL::channelPlay(AL::sampleGetChannel(strict, false), false));
    EXPECT_EQ(AL::sampleGetChannel(strict, false), 0u);
    EXPECT_EQ(AL::errorGetCode(), AL::ERROR_NOCHAN);

    // The sample answers for its channels; stopping it silences them all.
    EXPECT_EQ(AL::channelIsActive(s), AL::ACTIVE_PLAYING);
    ASSERT_TRUE(AL::sampleStop(s));
    EXPECT_EQ(AL::channelIsActive(s), AL::ACTIVE_STOPPED);
    // The strict sample is 100 frames long and has played none yet, so it is still sounding.
    EXPECT_EQ(render(1)[0], 0.25f);   // only the strict sample's channel
    ASSERT_TRUE(AL::sampleFree(s));
    // Freeing the sample invalidates its channels' handles too.
    EXPECT_EQ(AL::channelIsActive(channels[3]), AL::ACTIVE_STOPPED);
    EXPECT_EQ(AL::errorGetCode(), AL::ERROR_HANDLE);
}

TEST_F(AudioLibraryTest, OggStreamPlaysToItsEndAndNotifies) {
    TestFile& file = newFile(makeOgg(RATE, 1, 4410, sine));
    ASSERT_FALSE(file.data.empty());
    AL::Handle h = stream(file);
    ASSERT_NE(h, 0u) << AL::errorGetCode();
    EXPECT_EQ(AL::channelIsActive(h), AL::ACTIVE_STOPPED);   // created stopped
    // 4410 mono 16-bit frames are 8820 bytes, which is 0.1 s at 44100 Hz.
    EXPECT_EQ(AL::channelGetLength(h, AL::POS_BYTE), 4410u * 2);
    EXPECT_DOUBLE_EQ(AL::channelBytes2Seconds(h, 4410 * 2), 0.1);
    // 0.05 s is 2205 frames, i.e. 4410 bytes.
    EXPECT_EQ(AL::channelSeconds2Bytes(h, 0.05), 2205u * 2);

    int ends = 0;
    // The sync callback gets the counter through `user` and adds one each time the stream reaches
    // its end.
    ASSERT_NE(AL::channelSetSync(h, AL::SYNC_END, 0,
                                 [](AL::SyncHandle, AL::Handle, uint32_t, void* user) { ++*static_cast<int*>(user); },
                                 &ends), 0u);
    ASSERT_TRUE(AL::channelPlay(h, true));
    std::vector<float> out = render(1000);
    EXPECT_EQ(positionFrames(h, 1), 1000u);
    float peak = 0;
    for (float v : out) peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(peak, 0.5f, 0.05f);   // lossy, but the tone is there

    ASSERT_TRUE(AL::channelSetPosition(h, AL::channelSeconds2Bytes(h, 0.09), AL::POS_BYTE));
    // 0.09 s * 44100 = 3969 frames; 441 remain, fewer than the 500 rendered next, so the stream
    // ends during that render.
    EXPECT_EQ(positionFrames(h, 1), 3969u);
    render(500);
    EXPECT_EQ(AL::channelIsActive(h), AL::ACTIVE_STOPPED);
    EXPECT_EQ(ends, 1);
    // The stopped stream's position stays at its end, 4410 frames.
    EXPECT_EQ(positionFrames(h, 1), 4410u);

    // A plain play after the end starts over.
    ASSERT_TRUE(AL::channelPlay(h, false));
    render(10);
    EXPECT_EQ(positionFrames(h, 1), 10u);
}

TEST_F(AudioLibraryTest, LoopingStreamNeverEnds) {
    // 300 stereo frames, so 1000 rendered frames loop three times (900) and then go 100 into a
    // fourth pass.
    TestFile& file = newFile(makeWav(RATE, 2, 16, constant(300, 2, 0.5f)));
    AL::Handle h = stream(file, AL::SAMPLE_LOOP);
    ASSERT_NE(h, 0u);
    int ends = 0;
    AL::channelSetSync(h, AL::SYNC_END, 0,
                       [](AL::SyncHandle, AL::Handle, uint32_t, void* user) { ++*static_cast<int*>(user); }, &ends);
    ASSERT_TRUE(AL::channelPlay(h, true));
    std::vector<float> out = render(1000);
    EXPECT_EQ(AL::channelIsActive(h), AL::ACTIVE_PLAYING);
    EXPECT_EQ(ends, 3);
    EXPECT_EQ(positionFrames(h, 2), 100u);
    for (float v : out) ASSERT_NEAR(v, 0.5f, 1e-4f);   // no gap at the seams

    // Looping switched off at run time: it ends at its next end.
    EXPECT_EQ(AL::channelFlags(h, 0, AL::SAMPLE_LOOP), 0u);
    // The stream is at frame 100, so its end comes 200 frames into this render.
    render(300);
    EXPECT_EQ(AL::channelIsActive(h), AL::ACTIVE_STOPPED);
    // Setting the flag again returns it set, which confirms the call took effect on the stopped
    // stream.
    EXPECT_EQ(AL::channelFlags(h, AL::SAMPLE_LOOP, AL::SAMPLE_LOOP), AL::SAMPLE_LOOP);
}

TEST_F(AudioLibraryTest, ResamplesToTheOutputRate) {
    // One second at 22050 Hz, half the output rate, so each source frame fills two output frames.
    TestFile& file = newFile(makeWav(22050, 1, 16, constant(22050, 1, 0.5f)));
    AL::Handle h = stream(file);
    ASSERT_TRUE(AL::channelPlay(h, true));
    std::vector<float> out = render(RATE / 2);
    // 22050 output frames (half a second) use 11025 source frames.
    EXPECT_EQ(positionFrames(h, 1), 22050u / 2);
    // Index RATE/4 is the left side of output frame 5512, in the middle of what was rendered.
    EXPECT_NEAR(out[RATE / 4], 0.5f, 1e-4f);
    // Length is reported in source bytes, so it converts back to exactly 1 s at the source rate.
    EXPECT_DOUBLE_EQ(AL::channelBytes2Seconds(h, AL::channelGetLength(h, AL::POS_BYTE)), 1.0);
}

TEST_F(AudioLibraryTest, UnseekableStreamPlaysOnceFromItsStart) {
    TestFile& file = newFile(makeOgg(RATE, 2, 2000, sine));
    file.seekable = false;
    AL::Handle h = stream(file, AL::SAMPLE_LOOP);
    ASSERT_NE(h, 0u) << AL::errorGetCode();
    // Without seeking the length is unknown and is reported as all ones.
    EXPECT_EQ(AL::channelGetLength(h, AL::POS_BYTE), ~0ull);
    ASSERT_TRUE(AL::channelPlay(h, false));
    render(3000);
    // It cannot go back to loop, so it ends like an unlooped one.
    EXPECT_EQ(AL::channelIsActive(h), AL::ACTIVE_STOPPED);
    EXPECT_EQ(positionFrames(h, 2), 2000u);
}

TEST_F(AudioLibraryTest, FreedStreamNeverReadsItsFileAgain) {
    // 100000 frames, far more than is rendered, so only freeing can stop the reads.
    TestFile& file = newFile(makeWav(RATE, 1, 16, constant(100000, 1, 0.1f)));
    AL::Handle h = stream(file);
    ASSERT_TRUE(AL::channelPlay(h, true));
    render(512);
    ASSERT_TRUE(AL::streamFree(h));
    // Freeing closes the caller's file once, at the time of the free.
    EXPECT_EQ(file.closes, 1);
    const int reads = file.reads;
    render(4096);
    // Rendering more after the free must not call `read` again.
    EXPECT_EQ(file.reads, reads);
    EXPECT_FALSE(AL::channelPlay(h, true));
    EXPECT_EQ(AL::errorGetCode(), AL::ERROR_HANDLE);
}

// A silent stream lets go of its file and keeps the rest: the handle, its
// volume, loop flag, length and position; reopened, it goes on from there.
TEST_F(AudioLibraryTest, ClosedStreamKeepsItsHandleAndReopensWhereItWas) {
    std::vector<float> ramp(RATE);
    // A rising ramp makes the value heard tell which frame is playing: frame i gives 0.5*i/44100.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = 0.5f * i / ramp.size();
    const std::string wav = makeWav(RATE, 1, 16, ramp);
    TestFile& first = newFile(wav);
    AL::Handle h = stream(first);
    ASSERT_NE(h, 0u);
    const uint64_t length = AL::channelGetLength(h, AL::POS_BYTE);
    ASSERT_TRUE(AL::channelSetAttribute(h, AL::ATTRIB_VOL, 0.5f));
    ASSERT_TRUE(AL::channelPlay(h, true));
    render(1000);

    ASSERT_TRUE(AL::streamCloseFile(h));
    EXPECT_EQ(first.closes, 1);
    const int reads = first.reads;
    // The closed stream renders silence and reads nothing.
    EXPECT_NEAR(render(100)[0], 0.0f, 1e-6);
    EXPECT_EQ(first.reads, reads);
    EXPECT_EQ(AL::channelIsActive(h), AL::ACTIVE_STOPPED);
    EXPECT_EQ(AL::channelGetLength(h, AL::POS_BYTE), length);
    EXPECT_EQ(positionFrames(h, 1), 1000u);
    EXPECT_NEAR(AL::channelBytes2Seconds(h, length), 1.0, 1e-9);
    // Passing LOOP for both flags and mask switches looping on while the stream is closed; that is
    // why the later render past the end keeps playing.
    EXPECT_EQ(AL::channelFlags(h, AL::SAMPLE_LOOP, AL::SAMPLE_LOOP), AL::SAMPLE_LOOP);
    EXPECT_FALSE(AL::channelPlay(h, true));
    // A closed stream cannot play: ERROR_NOTAVAIL, not ERROR_HANDLE, because the handle is still
    // valid.
    EXPECT_EQ(AL::errorGetCode(), AL::ERROR_NOTAVAIL);
    EXPECT_TRUE(AL::streamCloseFile(h));   // closing again does nothing
    EXPECT_EQ(first.closes, 1);
    // Position can still be set while closed; 4000 bytes is frame 2000.
    ASSERT_TRUE(AL::channelSetPosition(h, 2000 * 2, AL::POS_BYTE));
    EXPECT_EQ(positionFrames(h, 1), 2000u);

    // Reopened on a file that is not sound (any more): still closed.
    TestFile& junk = newFile("no sound in here");
    EXPECT_FALSE(AL::streamReopenFile(h, AL::STREAMFILE_BUFFER, &kProcs, &junk));
    EXPECT_EQ(AL::errorGetCode(), AL::ERROR_FILEFORM);
    // A file that fails to open is still closed once.
    EXPECT_EQ(junk.closes, 1);
    EXPECT_FALSE(AL::channelPlay(h, false));

    // Reopened: from the kept position, at the kept volume.
    TestFile& second = newFile(wav);
    ASSERT_TRUE(AL::streamReopenFile(h, AL::STREAMFILE_BUFFER, &kProcs, &second));
    EXPECT_EQ(AL::channelIsActive(h), AL::ACTIVE_STOPPED);
    // Reopening a stream that already has a file fails with ERROR_ALREADY and leaves the open file
    // as it is.
    EXPECT_FALSE(AL::streamReopenFile(h, AL::STREAMFILE_BUFFER, &kProcs, &junk));
    EXPECT_EQ(AL::errorGetCode(), AL::ERROR_ALREADY);
    ASSERT_TRUE(AL::channelPlay(h, false));
    // Volume 0.5 and frame 2000 of the ramp: 0.5 * 0.5 * 2000/44100.
    EXPECT_NEAR(render(1)[0], 0.5f * ramp[2000], 1e-4);
    // Looping, as the flag kept says.
    render(RATE);
    EXPECT_EQ(AL::channelIsActive(h), AL::ACTIVE_PLAYING);
    ASSERT_TRUE(AL::streamFree(h));
    EXPECT_EQ(second.closes, 1);
    // After `streamFree` the handle is gone, so closing fails with ERROR_HANDLE.
    EXPECT_FALSE(AL::streamCloseFile(h));
    EXPECT_EQ(AL::errorGetCode(), AL::ERROR_HANDLE);
}

// A stream that broke off says so when closed, and can go nowhere until
// it is given its file again.
TEST_F(AudioLibraryTest, ClosedStreamThatBrokeOffStaysBroken) {
    const std::string faulty = faultingLater();
    ASSERT_FALSE(faulty.empty());
    AL::Handle h = stream(newFile(faulty));
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(AL::channelPlay(h, true));
    // 0.2 s renders past the 0.1 s of good sound and into the damaged link.
    render(RATE / 5);
    ASSERT_TRUE(AL::streamCloseFile(h));
    EXPECT_EQ(AL::channelIsActive(h), AL::ACTIVE_STOPPED);
    // The decode failure is reported by the call that closes the stream, even though that call
    // succeeds.
    EXPECT_EQ(AL::errorGetCode(), AL::ERROR_DECODE);
    // A stream that broke off cannot be repositioned while it is closed.
    EXPECT_FALSE(AL::channelSetPosition(h, 0, AL::POS_BYTE));
    EXPECT_FALSE(AL::channelPlay(h, true));
    EXPECT_EQ(AL::errorGetCode(), AL::ERROR_NOTAVAIL);
    // A new file: a new decoder, and the stream plays again.
    ASSERT_TRUE(AL::streamReopenFile(h, AL::STREAMFILE_BUFFER, &kProcs, &newFile(faulty)));
    EXPECT_EQ(AL::channelIsActive(h), AL::ACTIVE_STOPPED);
    // The successful reopen clears the earlier decode error.
    EXPECT_EQ(AL::errorGetCode(), AL::ERROR_OK);
    EXPECT_TRUE(AL::channelPlay(h, true));
}

TEST_F(AudioLibraryTest, BadFilesGiveAnErrorAndNoHandle) {
    const std::string ogg = makeOgg(RATE, 1, 4410, sine);
    // The last argument gives the WAV format code; 2 is the ADPCM case named beside it.
    std::string badFormat = makeWav(RATE, 1, 16, constant(10, 1, 0.0f), false, 2);   // ADPCM
    // Keeps only the first 36 bytes, which the case below names a wav without a data chunk.
    std::string noData = makeWav(RATE, 1, 16, constant(10, 1, 0.0f)).substr(0, 36);
    struct Case { const char* name; std::string data; int error; };
    const Case cases[] = {
        {"missing (empty) file", "", AL::ERROR_FILEOPEN},
        {"not audio", "this is a text file, not a sound", AL::ERROR_FILEFORM},
        {"ogg cut in its headers", ogg.substr(0, 100), AL::ERROR_FILEFORM},
        {"ogg with a damaged header", "OggS" + std::string(200, '\x01'), AL::ERROR_FILEFORM},
        {"wav of an unplayable format", badFormat, AL::ERROR_FORMAT},
        {"wav without a data chunk", noData, AL::ERROR_FILEFORM},
        {"riff header alone", "RIFF\x04\0\0\0WAVE", AL::ERROR_FILEFORM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFile& file = newFile(c.data);
        // Every bad file gives handle 0 and its own error code.
        EXPECT_EQ(stream(file), 0u);
        EXPECT_EQ(AL::errorGetCode(), c.error);
        EXPECT_EQ(file.closes, 1);
        // The empty case is only tried as a stream; every other case is also tried as an in-memory
        // sample and must give the same error.
        if (!c.data.empty()) {
            EXPECT_EQ(sample(c.data), 0u);
            EXPECT_EQ(AL::errorGetCode(), c.error);
        }
    }
    // A stream damaged after its headers plays what it can and ends.
    std::string damaged = makeOgg(RATE, 1, RATE, sine);
    // Overwrites 64 bytes starting three quarters into the data, past the headers the stream reads
    // when it opens.
    for (size_t i = damaged.size() * 3 / 4; i < damaged.size() * 3 / 4 + 64; ++i) damaged[i] = '\x55';
    TestFile& file = newFile(damaged);
    AL::Handle h = stream(file);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(AL::channelPlay(h, true));
    // One frame more than the one-second length, so a stream that did not end would still be
    // playing.
    render(RATE + 1);
    EXPECT_EQ(AL::channelIsActive(h), AL::ACTIVE_STOPPED);
}

TEST_F(AudioLibraryTest, StreamThatFaultsWhilePlayingStopsAlone) {
    const std::string faulty = faultingLater();
    ASSERT_FALSE(faulty.empty());
    // A second stream, 0.25 for one second, that must keep playing through the other stream's
    // faults.
    AL::Handle steady = stream(newFile(makeWav(RATE, 1, 16, constant(RATE, 1, 0.25f))));
    ASSERT_TRUE(AL::channelPlay(steady, true));
    // Twice on this thread: after the first trap SIGFPE must not stay blocked,
    // or the second would end the process.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        AL::Handle h = stream(newFile(faulty));
        ASSERT_NE(h, 0u) << AL::errorGetCode();   // the damage lies past what opening reads
        ASSERT_TRUE(AL::channelPlay(h, true));
        render(RATE / 5);
        EXPECT_EQ(AL::channelIsActive(h), AL::ACTIVE_STOPPED);
        // The fault shows up as ERROR_DECODE on the faulting stream only.
        EXPECT_EQ(AL::errorGetCode(), AL::ERROR_DECODE);
        // The decoder is never asked again.
        EXPECT_FALSE(AL::channelPlay(h, true));
        EXPECT_EQ(AL::channelIsActive(steady), AL::ACTIVE_PLAYING);
        // The successful call on the steady stream resets the error code to ERROR_OK.
        EXPECT_EQ(AL::errorGetCode(), AL::ERROR_OK);
        EXPECT_NEAR(render(16)[0], 0.25f, 1e-4f);
    }
}

TEST_F(AudioLibraryTest, HandleZeroIsRefusedEverywhere) {
    EXPECT_FALSE(AL::channelPlay(0, true));
    EXPECT_EQ(AL::errorGetCode(), AL::ERROR_HANDLE);
    EXPECT_FALSE(AL::channelPause(0));
    EXPECT_FALSE(AL::channelStop(0));
    EXPECT_FALSE(AL::streamFree(0));
    EXPECT_FALSE(AL::channelSetAttribute(0, AL::ATTRIB_VOL, 0.5f));
    // With handle 0, `channelFlags` returns all ones rather than any flags.
    EXPECT_EQ(AL::channelFlags(0, AL::SAMPLE_LOOP, AL::SAMPLE_LOOP), 0xFFFFFFFFu);
    EXPECT_EQ(AL::channelIsActive(0), AL::ACTIVE_STOPPED);
    EXPECT_EQ(AL::channelGetLength(0, AL::POS_BYTE), ~0ull);
    EXPECT_EQ(AL::channelGetPosition(0, AL::POS_BYTE), ~0ull);
    // An invalid handle gives a negative number of seconds.
    EXPECT_LT(AL::channelBytes2Seconds(0, 100), 0.0);
    EXPECT_FALSE(AL::channelSetPosition(0, 0, AL::POS_BYTE));
    EXPECT_EQ(AL::sampleGetChannel(0, false), 0u);
    EXPECT_FALSE(AL::sampleStop(0));
    EXPECT_FALSE(AL::sampleFree(0));
    EXPECT_EQ(AL::errorGetCode(), AL::ERROR_HANDLE);
}

TEST(AudioLibraryDevice, LifecycleAndVersion) {
    // The last argument 0 keeps any driver already chosen in the environment.
    setenv("SDL_AUDIODRIVER", "dummy", 0);   // never a real sound card
    // The high 16 bits of the version word are compared.
    EXPECT_EQ(AL::getVersion() >> 16, 0x0204u);
    // Nothing works before init, and init works once.
    EXPECT_FALSE(AL::start());
    EXPECT_EQ(AL::errorGetCode(), AL::ERROR_INIT);
    // Freeing before init fails as well.
    EXPECT_FALSE(AL::free());
    std::string wav = makeWav(RATE, 1, 16, constant(10, 1, 0.0f));
    EXPECT_EQ(AL::sampleLoad(true, wav.data(), 0, static_cast<uint32_t>(wav.size()), 3, 0), 0u);
    EXPECT_EQ(AL::errorGetCode(), AL::ERROR_INIT);

    // The default device (the dummy driver under test) runs the mixer itself.
    ASSERT_TRUE(AL::init(-1, RATE, 0, nullptr, nullptr)) << AL::errorGetCode();
    // A second init fails with ERROR_ALREADY.
    EXPECT_FALSE(AL::init(-1, RATE, 0, nullptr, nullptr));
    EXPECT_EQ(AL::errorGetCode(), AL::ERROR_ALREADY);
    EXPECT_TRUE(AL::pause());
    EXPECT_TRUE(AL::start());
    // Only `data` is given; the counters and `seekable` keep their defaults.
    TestFile file{makeOgg(RATE, 2, 44100, sine)};
    AL::Handle h = AL::streamCreateFileUser(AL::STREAMFILE_BUFFER, AL::SAMPLE_LOOP, &kProcs, &file);
    ASSERT_NE(h, 0u);
    EXPECT_TRUE(AL::channelPlay(h, true));
    // The looping stream is still playing when the device is freed.
    EXPECT_TRUE(AL::free());
    EXPECT_EQ(file.closes, 1);   // everything is let go with the device
    EXPECT_EQ(AL::channelIsActive(h), AL::ACTIVE_STOPPED);
}

// A real integer division trap (FPE_INTDIV), as libvorbis raises it.
__attribute__((noinline, no_sanitize("integer-divide-by-zero"))) void divideByZero() {
    // `volatile` keeps the compiler from folding the division away, so the CPU really divides by
    // zero; `no_sanitize` keeps a sanitizer from reporting the division before the trap.
    volatile int zero = 0;
    volatile int one = 1;
    volatile int quotient = one / zero;
    (void)quotient;
}

TEST(DecoderFaultGuard, FaultsAreCaughtAgainAndLeaveTheSignalMaskAsItWas) {
    sigset_t usr2, before, after;
    sigemptyset(&usr2);
    sigaddset(&usr2, SIGUSR2);
    // Blocks SIGUSR2 so the mask to be kept is not empty, and a guard that reset the mask would be
    // caught.
    pthread_sigmask(SIG_BLOCK, &usr2, nullptr);
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    for (int round = 0; round < 3; ++round) {
        // Each round must be caught; a guard that left SIGFPE blocked after the first trap would
        // end the process in a later round.
        EXPECT_FALSE(AL::runFaultGuarded([] { divideByZero(); })) << round;
        pthread_sigmask(SIG_SETMASK, nullptr, &after);
        for (int s : {SIGFPE, SIGUSR2})
            EXPECT_EQ(sigismember(&after, s), sigismember(&before, s)) << "signal " << s << ", round " << round;
    }
    pthread_sigmask(SIG_UNBLOCK, &usr2, nullptr);
}

TEST(DecoderFaultGuard, AnExceptionLeavesTheEnclosingCallsTarget) {
    bool threw = false;
    bool after = false;
    const bool finished = AL::runFaultGuarded([&] {
        // Remembers the outer call's jump target before the inner call replaces it.
        sigjmp_buf* outer = AL::DecoderFaultGuard::currentJump();
        try {
            // The inner call is left by an exception rather than a normal return; it must still
            // restore the outer target.
            AL::runFaultGuarded([] { throw std::runtime_error("read callback failed"); });
        } catch (const std::runtime_error&) {
            threw = true;
        }
        // A target left in the inner call's dead frame would take the trap below.
        ASSERT_EQ(AL::DecoderFaultGuard::currentJump(), outer);
        // Caught by the outer call: it returns false and `after` is never set.
        divideByZero();
        after = true;
    });
    EXPECT_TRUE(threw);
    EXPECT_FALSE(finished);
    EXPECT_FALSE(after);
    // Outside all guarded calls no jump target is left.
    EXPECT_EQ(AL::DecoderFaultGuard::currentJump(), nullptr);
}

// Handlers installed before the guard: they count their calls, and end the
// process at once when the mask they asked for (SIGUSR1, and SIGFPE itself)
// is not in force while they run.
int g_previousCalls = 0;

// Called from either handler, so a test sees whether the guard passed the signal on with the
// handler's own mask in force.
void checkPreviousMask() {
    sigset_t now;
    pthread_sigmask(SIG_SETMASK, nullptr, &now);
    // Exit code 100 matches none of the expected codes, so a wrong mask fails the case.
    if (sigismember(&now, SIGUSR1) != 1 || sigismember(&now, SIGFPE) != 1) _exit(100);
    ++g_previousCalls;
}
void previousHandler(int) { checkPreviousMask(); }
void previousInfoHandler(int, siginfo_t*, void*) { checkPreviousMask(); }

TEST(DecoderFaultGuard, OtherSignalsGoWhereTheyWentBefore) {
    // Each case runs in a fresh process, where the guard is installed over
    // the case's own handler.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    enum class Previous { Default, Ignore, Handler, InfoHandler, OneShot };
    enum class How { Raise, Kill, Trap };
    // Marks cases where the process must die of SIGFPE instead of exiting.
    const int killed = -1;
    struct Case {
        const char* name;
        Previous previous;
        How how;
        bool guarded;
        int times;
        int exit;   // killed, or previous calls * 2 + 1 when the code ran to its end
    };
    const Case cases[] = {
        {"raised in a guarded call, default action", Previous::Default, How::Raise, true, 1, killed},
        {"sent by kill to a guarded call, ignored", Previous::Ignore, How::Kill, true, 1, 1},
        {"raised in a guarded call, siginfo handler", Previous::InfoHandler, How::Raise, true, 1, 3},
        {"raised outside, default action", Previous::Default, How::Raise, false, 1, killed},
        {"raised outside, handler with its mask", Previous::Handler, How::Raise, false, 2, 5},
        {"raised twice outside, one-shot handler", Previous::OneShot, How::Raise, false, 2, killed},
        {"trap in a guarded call, siginfo handler", Previous::InfoHandler, How::Trap, true, 1, 0},
        {"trap outside, ignored", Previous::Ignore, How::Trap, false, 1, killed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = [&c] {
            rlimit noCore{0, 0};
            // No core dumps from the cases that die of SIGFPE.
            setrlimit(RLIMIT_CORE, &noCore);
            struct sigaction previous {};
            sigemptyset(&previous.sa_mask);
            // SIGUSR1 in the handler's mask is what `checkPreviousMask` looks for; SIGFPE is
            // blocked during the handler too, since `SA_NODEFER` is not set.
            sigaddset(&previous.sa_mask, SIGUSR1);
            switch (c.previous) {
            case Previous::Default: previous.sa_handler = SIG_DFL; break;
            case Previous::Ignore: previous.sa_handler = SIG_IGN; break;
            case Previous::Handler: previous.sa_handler = previousHandler; break;
            case Previous::OneShot:
                previous.sa_handler = previousHandler;
                previous.sa_flags = SA_RESETHAND;
                break;
            case Previous::InfoHandler:
                previous.sa_sigaction = previousInfoHandler;
                previous.sa_flags = SA_SIGINFO;
                break;
            }
            sigaction(SIGFPE, &previous, nullptr);
            // Installed after the case's handler, so the guard has to pass signals on to it.
            AL::DecoderFaultGuard::install();
            auto fire = [&c] {
                for (int i = 0; i < c.times; ++i) {
                    if (c.how == How::Raise) raise(SIGFPE);
                    if (c.how == How::Kill) kill(getpid(), SIGFPE);
                    if (c.how == How::Trap) divideByZero();
                }
            };
            bool finished = true;
            if (c.guarded) {
                finished = AL::runFaultGuarded(fire);
            } else {
                fire();
            }
            // Encodes both outcomes in one exit code: the handler call count times 2, plus 1 if
            // the code ran to this point.
            _exit(g_previousCalls * 2 + (finished ? 1 : 0));
        };
        if (c.exit == killed) {
            EXPECT_EXIT(run(), testing::KilledBySignal(SIGFPE), "");
        } else {
            EXPECT_EXIT(run(), testing::ExitedWithCode(c.exit), "");
        }
    }
}

// A SIGFPE sent to the process while it waits in a system call: where the
// call went on waiting before the guard (the signal ignored, or handled by a
// handler that asked for restarts), it still does. A thread sends the signal
// a few times to the waiting thread, then writes the byte the read waits for.
void restartingHandler(int) {}

TEST(DecoderFaultGuard, SentSignalsLeaveBlockingCallsWaiting) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        void (*previous)(int);
    };
    const Case cases[] = {{"ignored", SIG_IGN}, {"restarting handler", restartingHandler}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = [&c] {
            struct sigaction previous {};
            previous.sa_handler = c.previous;
            // SA_RESTART asks for the interrupted `read` to go on rather than fail with EINTR;
            // SIG_IGN ignores the signal, so `read` is not interrupted at all.
            previous.sa_flags = SA_RESTART;
            sigemptyset(&previous.sa_mask);
            sigaction(SIGFPE, &previous, nullptr);
            AL::DecoderFaultGuard::install();
            int fds[2];
            if (pipe(fds) != 0) _exit(3);
            // The signals go to this thread, which is the one blocked in `read`.
            const pthread_t reader = pthread_self();
            std::thread sender([reader, fds] {
                for (int i = 0; i < 5; ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    // Five signals about 20 ms apart, all while the reader is waiting.
                    pthread_kill(reader, SIGFPE);
                }
                const char byte = 'x';
                // Exit code 4 if the byte cannot be written, so the read would never end.
                if (write(fds[1], &byte, 1) != 1) _exit(4);
            });
            char byte = 0;
            const ssize_t got = read(fds[0], &byte, 1);
            const int error = errno;
            sender.join();
            // 0 means the read waited through every signal and got the byte; 1 means a signal cut
            // it short with EINTR.
            _exit(got == 1 ? 0 : error == EINTR ? 1 : 2);
        };
        EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
    }
}

} // namespace
