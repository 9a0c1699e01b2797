// Mixer CPU time per second of audio with 1, 16 and 64 simultaneous streams
// and sound effects, beside SDL2_mixer mixing the same files in the same run.
//
// Ours is stepped through the library's "no sound" device (mixerRender), so
// the figure is the mixing alone, on this thread's CPU clock. SDL2_mixer has
// no call that mixes on demand: it runs on SDL's disk driver writing to
// /dev/null with no delay, its post-mix hook counts the seconds produced, and
// the process CPU time of a run with nothing playing is taken off.
// SDL2_mixer plays one music stream at most, so its channels play chunks
// (decoded whole at load), which compare with our effects; our streams
// decode their Ogg and WAV files while they play.
//
// The process is pinned to two CPUs. The worst 1024-frame block of ours (on
// the thread's CPU clock) is printed beside the 23.2 ms that the device gives
// it. The streams alternate between the Ogg and the WAV file; one Ogg stream
// is also set beside SDL2_mixer's one music stream.
//
// Every decoder call of an Ogg stream runs under the decoder fault guard: its
// own cost per call is timed beside the same guard saving the signal mask in
// its jump buffer (a system call each time), with the number of such calls a
// second of the Ogg file takes.
#include "support/AudioFixtures.h"
#include "platform/audio/AudioLibrary.h"
#include "platform/audio/DecoderFaultGuard.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <vorbis/vorbisfile.h>

#include <sched.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace AL = QeltEngine::AudioLibrary;

namespace {

constexpr uint32_t RATE = 44100;
constexpr uint32_t BLOCK = 1024;

double cpuSeconds(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

struct MemoryFile {
    const std::string* data;
    uint64_t position = 0;
};

uint64_t fileLength(void* user) { return static_cast<MemoryFile*>(user)->data->size(); }
int32_t fileRead(void* buffer, uint32_t length, void* user) {
    MemoryFile* f = static_cast<MemoryFile*>(user);
    uint64_t n = std::min<uint64_t>(length, f->data->size() - f->position);
    std::copy_n(f->data->data() + f->position, n, static_cast<char*>(buffer));
    f->position += n;
    return static_cast<int32_t>(n);
}
bool fileSeek(uint64_t offset, void* user) {
    MemoryFile* f = static_cast<MemoryFile*>(user);
    if (offset > f->data->size()) return false;
    f->position = offset;
    return true;
}
const AL::FileProcs procs = {nullptr, fileLength, fileRead, fileSeek};

struct Figures {
    double cpuPerSecond;   // CPU seconds per second of audio
    double worstBlockMs;
};

// Our mixer: count channels alternating between the Ogg and the WAV file.
Figures runOurs(const std::string& ogg, const std::string& wav, int count, bool streams, double seconds) {
    AL::init(0, RATE, 0, nullptr, nullptr);
    std::vector<MemoryFile> files(static_cast<size_t>(count));
    AL::Handle samples[2] = {0, 0};
    if (!streams) {
        samples[0] = AL::sampleLoad(true, ogg.data(), 0, static_cast<uint32_t>(ogg.size()), 65535, AL::SAMPLE_LOOP);
        samples[1] = AL::sampleLoad(true, wav.data(), 0, static_cast<uint32_t>(wav.size()), 65535, AL::SAMPLE_LOOP);
    }
    for (int i = 0; i < count; ++i) {
        AL::Handle channel;
        if (streams) {
            files[static_cast<size_t>(i)].data = (i % 2) ? &wav : &ogg;
            channel = AL::streamCreateFileUser(AL::STREAMFILE_BUFFER, AL::SAMPLE_LOOP, &procs,
                                               &files[static_cast<size_t>(i)]);
        } else {
            channel = AL::sampleGetChannel(samples[i % 2], false);
        }
        AL::channelSetAttribute(channel, AL::ATTRIB_VOL, 1.0f / count);
        AL::channelPlay(channel, false);
    }
    std::vector<float> out(BLOCK * 2);
    const uint32_t blocks = static_cast<uint32_t>(seconds * RATE / BLOCK);
    // The worst block on this thread's CPU clock: the work the device's
    // thread would do, without the time other programs held the CPU.
    double worst = 0;
    const double start = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (uint32_t b = 0; b < blocks; ++b) {
        const double t0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        AL::mixerRender(out.data(), BLOCK);
        worst = std::max(worst, (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - t0) * 1000);
    }
    const double cpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
    AL::free();
    return {cpu / (blocks * double(BLOCK) / RATE), worst};
}

// The guard as it was: the same target bookkeeping, the signal mask saved.
template <class Call>
__attribute__((noinline)) bool runGuardedSavingMask(Call&& call) {
    AL::DecoderFaultGuard::install();
    sigjmp_buf jump;
    AL::DecoderFaultGuard::Scope scope(&jump);
    if (sigsetjmp(jump, 1) != 0) return false;
    call();
    return true;
}

template <class Call>
__attribute__((noinline)) bool runGuarded(Call&& call) {
    return AL::runFaultGuarded(call);
}

// Nanoseconds of CPU per guarded call around an empty call.
double guardNanoseconds(bool saveMask) {
    constexpr int kCalls = 1000000;
    std::atomic<int> work{0};
    const auto call = [&work] { work.fetch_add(1, std::memory_order_relaxed); };
    const double start = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (int i = 0; i < kCalls; ++i) {
        if (saveMask) {
            runGuardedSavingMask(call);
        } else {
            runGuarded(call);
        }
    }
    return (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start) * 1e9 / kCalls;
}

struct Decoding {
    double callsPerSecond;   // decoder calls per second of audio
    double cpuPerSecond;     // CPU seconds per second of audio
};

// libvorbis alone decoding the file as a stream reads it: up to 2048 frames
// at a time, one decoder call per decoded packet run.
Decoding decodeAlone(const std::string& ogg) {
    MemoryFile file{&ogg};
    ov_callbacks callbacks = {
        [](void* buffer, size_t size, size_t count, void* user) -> size_t {
            const int32_t got = fileRead(buffer, static_cast<uint32_t>(size * count), user);
            return got > 0 ? static_cast<size_t>(got) / size : 0;
        },
        nullptr, nullptr, nullptr};
    OggVorbis_File vf;
    if (ov_open_callbacks(&file, &vf, nullptr, 0, callbacks) != 0) return {-1, -1};
    const double start = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    uint64_t frames = 0;
    uint64_t calls = 0;
    for (;;) {
        uint32_t done = 0;
        long got = 1;
        while (done < 2048 && got > 0) {
            float** planes;
            int section;
            got = ov_read_float(&vf, &planes, static_cast<int>(2048 - done), &section);
            ++calls;
            if (got > 0) done += static_cast<uint32_t>(got);
        }
        frames += done;
        if (got <= 0) break;
    }
    const double cpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
    ov_clear(&vf);
    if (!frames) return {-1, -1};
    const double seconds = double(frames) / RATE;
    return {calls / seconds, cpu / seconds};
}

std::atomic<uint64_t> g_mixedBytes{0};
void SDLCALL countMixed(void*, Uint8*, int length) { g_mixedBytes += static_cast<uint64_t>(length); }

// SDL2_mixer on the disk driver: process CPU per second of audio produced.
// music: the Ogg file as its one music stream instead of chunks.
double runMixerOnce(const std::string& ogg, const std::string& wav, int count, double wallSeconds,
                    bool music = false) {
    if (Mix_OpenAudio(RATE, AUDIO_F32SYS, 2, BLOCK) != 0) {
        std::printf("SDL2_mixer: %s\n", Mix_GetError());
        return -1;
    }
    Mix_AllocateChannels(std::max(count, 1));
    Mix_Chunk* chunks[2] = {Mix_LoadWAV_RW(SDL_RWFromConstMem(ogg.data(), static_cast<int>(ogg.size())), 1),
                            Mix_LoadWAV_RW(SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size())), 1)};
    Mix_Music* stream = nullptr;
    if (music) {
        stream = Mix_LoadMUS_RW(SDL_RWFromConstMem(ogg.data(), static_cast<int>(ogg.size())), 1);
        Mix_PlayMusic(stream, -1);
    } else {
        for (int i = 0; i < count; ++i) {
            Mix_Volume(i, std::max(1, MIX_MAX_VOLUME / count));
            Mix_PlayChannel(i, chunks[i % 2], -1);
        }
    }
    Mix_SetPostMix(countMixed, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    g_mixedBytes = 0;
    const double start = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    std::this_thread::sleep_for(std::chrono::duration<double>(wallSeconds));
    const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - start;
    const double audioSeconds = g_mixedBytes.load() / (2.0 * sizeof(float) * RATE);
    Mix_SetPostMix(nullptr, nullptr);
    Mix_HaltChannel(-1);
    if (stream) {
        Mix_HaltMusic();
        Mix_FreeMusic(stream);
    }
    Mix_FreeChunk(chunks[0]);
    Mix_FreeChunk(chunks[1]);
    Mix_CloseAudio();
    return audioSeconds > 0 ? cpu / audioSeconds : -1;
}

} // namespace

int main() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    CPU_SET(0, &cpus);
    CPU_SET(1, &cpus);
    sched_setaffinity(0, sizeof cpus, &cpus);

    // 2 s of a stereo Ogg Vorbis chord and 1 s of a mono 16-bit WAV tone.
    const std::string ogg = AudioFixtures::makeOgg(RATE, 2, 2 * RATE, [](uint32_t f, int c) {
        return 0.3f * std::sin(2.0f * 3.14159265f * (c ? 330.0f : 440.0f) * f / RATE);
    });
    std::vector<float> tone(RATE);
    for (uint32_t i = 0; i < RATE; ++i) tone[i] = 0.3f * std::sin(2.0f * 3.14159265f * 660.0f * i / RATE);
    const std::string wav = AudioFixtures::makeWav(RATE, 1, 16, tone);

    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    SDL_Init(SDL_INIT_AUDIO);
    Mix_Init(MIX_INIT_OGG);
    const double mixerIdle = runMixerOnce(ogg, wav, 0, 1.0);

    std::printf("Mixer CPU per second of audio, 44100 Hz stereo float, 2 CPUs (ms CPU / s audio)\n");
    std::printf("%-8s %14s %14s %18s %26s\n", "channels", "ours streams", "ours effects", "SDL2_mixer chunks",
                "ours worst block (CPU ms)");
    for (int count : {1, 16, 64}) {
        const Figures streams = runOurs(ogg, wav, count, true, 20.0);
        const Figures effects = runOurs(ogg, wav, count, false, 20.0);
        const double mixer = runMixerOnce(ogg, wav, count, 1.5);
        std::printf("%-8d %14.2f %14.2f %18.2f %12.2f of %.1f (streams)\n", count,
                    streams.cpuPerSecond * 1000, effects.cpuPerSecond * 1000,
                    (mixer - mixerIdle) * 1000, streams.worstBlockMs, BLOCK * 1000.0 / RATE);
    }
    const Figures oneOgg = runOurs(ogg, ogg, 1, true, 20.0);
    const double mixerMusic = runMixerOnce(ogg, wav, 0, 1.5, true);
    std::printf("one Ogg stream: ours %.2f, SDL2_mixer music %.2f\n", oneOgg.cpuPerSecond * 1000,
                (mixerMusic - mixerIdle) * 1000);
    std::printf("SDL2_mixer figures have the disk driver's own cost with nothing playing "
                "(%.2f ms / s) taken off.\n", mixerIdle * 1000);
    // The file decoded a few times over, for a steadier figure.
    Decoding decoding{-1, 1e9};
    for (int i = 0; i < 10; ++i) {
        const Decoding d = decodeAlone(ogg);
        if (d.cpuPerSecond < decoding.cpuPerSecond) decoding = d;
    }
    const double guarded = guardNanoseconds(false);
    const double savingMask = guardNanoseconds(true);
    std::printf("libvorbis alone decoding the Ogg file: %.2f ms / s (best of 10)\n", decoding.cpuPerSecond * 1000);
    std::printf("decoder fault guard: %.1f ns per call (%.1f ns saving the signal mask); %.0f calls per second "
                "of the Ogg file: %.4f ms / s (%.4f ms / s saving the mask)\n",
                guarded, savingMask, decoding.callsPerSecond, guarded * decoding.callsPerSecond / 1e6,
                savingMask * decoding.callsPerSecond / 1e6);
    Mix_Quit();
    SDL_Quit();
    return 0;
}
