#include "platform/audio/AudioLibrary.h"
#include "platform/audio/AudioSource.h"
#include <SDL.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <vector>

namespace QeltEngine {
namespace AudioLibrary {

namespace {

thread_local int t_error = ERROR_OK;

// Frames decoded ahead per channel, at the channel's own rate.
constexpr uint32_t DECODE_FRAMES = 2048;
constexpr uint32_t MAX_FREQUENCY = 384000;
constexpr uint64_t BAD_VALUE = ~0ull;

enum class State { Stopped, Playing, Paused };

struct Sync {
    SyncHandle handle;
    SyncProc proc;
    void* user;
};

struct FiredSync {
    Sync sync;
    Handle channel;
};

// One playing voice: a channel of a sample or a stream. The mixer walks the
// source frames with a fractional step (source rate / output rate) and
// interpolates between the frame it is on (a) and the next one (b).
struct Channel {
    Handle handle = 0;
    Handle sample = 0;   // 0 for a stream
    // None while a stream's file is closed (streamCloseFile): the channel is
    // then stopped and answers from what it kept of its source.
    std::unique_ptr<AudioSource> source;
    uint32_t keptRate = 0;
    int64_t keptLength = -1;
    uint32_t channels = 1;
    State state = State::Stopped;
    float volume = 1.0f;
    uint32_t flags = 0;
    bool endedByItself = false;   // played out: a later plain play starts over
    bool broken = false;          // stopped because its data could not be decoded

    // Cursor. While not primed the position is startFrame and the source is
    // there; once primed it is aIndex.
    bool primed = false;
    uint64_t startFrame = 0;
    float a[2] = {0, 0};
    float b[2] = {0, 0};
    uint64_t aIndex = 0;
    uint64_t bIndex = 0;
    bool bPastEnd = false;
    double phase = 0.0;

    std::vector<float> buffer;
    uint32_t bufferPos = 0;
    uint32_t bufferFrames = 0;
    uint64_t nextIndex = 0;   // source frame that the next buffered frame is

    std::vector<Sync> syncs;

    uint64_t position() const { return primed ? aIndex : startFrame; }
    uint64_t bytesPerFrame() const { return static_cast<uint64_t>(channels) * 2; }
    uint32_t rate() const { return source ? source->getRate() : keptRate; }
    int64_t length() const { return source ? source->getLength() : keptLength; }
};

struct Sample {
    Handle handle = 0;
    std::shared_ptr<const PcmData> pcm;
    uint32_t max = 1;
    uint32_t flags = 0;
    std::vector<Handle> channels;   // in creation order
};

struct Library {
    std::mutex lock;
    bool initialised = false;
    bool outputPaused = false;
    SDL_AudioDeviceID device = 0;
    bool sdlAudio = false;
    uint32_t frequency = 44100;
    uint32_t nextId = 0;
    std::map<Handle, std::unique_ptr<Channel>> channels;
    std::map<Handle, std::unique_ptr<Sample>> samples;
};

Library& lib() {
    static Library* library = new Library;   // outlives every static destructor
    return *library;
}

bool fail(int code) {
    t_error = code;
    return false;
}

bool succeed() {
    t_error = ERROR_OK;
    return true;
}

// Handles carry a kind in their top bits, so one kind is never mistaken for another.
constexpr Handle KIND_SAMPLE = 0x10000000u;
constexpr Handle KIND_CHANNEL = 0x20000000u;
constexpr Handle KIND_STREAM = 0x30000000u;
constexpr Handle KIND_MASK = 0xF0000000u;

Handle newHandle(Library& l, Handle kind) {
    l.nextId = (l.nextId + 1) & ~KIND_MASK;
    if (l.nextId == 0) l.nextId = 1;
    return kind | l.nextId;
}

Channel* findChannel(Library& l, Handle h) {
    auto it = l.channels.find(h);
    return it == l.channels.end() ? nullptr : it->second.get();
}

Sample* findSample(Library& l, Handle h) {
    auto it = l.samples.find(h);
    return it == l.samples.end() ? nullptr : it->second.get();
}

// Puts the cursor at frame; the source is moved only when it is not already there.
// While not primed, the buffered frames (if any) start at nextIndex and the
// source stands right after them, so a cursor already there keeps its buffer.
bool seekChannel(Channel& ch, uint64_t frame) {
    if (!ch.source) {
        // A closed stream goes there once it has its file again; one that
        // broke off can go nowhere, as with its file.
        if (ch.broken) return false;
        ch.startFrame = frame;
        ch.endedByItself = false;
        return true;
    }
    bool sourceThere = !ch.primed && ch.nextIndex == frame;
    if (!sourceThere) {
        if (!ch.source->seek(frame)) return false;
        ch.nextIndex = frame;
        ch.bufferPos = ch.bufferFrames = 0;
    }
    ch.primed = false;
    ch.startFrame = frame;
    ch.endedByItself = false;
    ch.broken = false;
    return true;
}

// The next source frame as a stereo pair. At the source's end a looping
// channel goes back to the start (firing its end syncs); false when there is
// nothing more to play.
bool fetchFrame(Channel& ch, float out[2], uint64_t& index, std::vector<FiredSync>& fired) {
    if (ch.bufferPos == ch.bufferFrames) {
        if (ch.buffer.empty()) ch.buffer.resize(static_cast<size_t>(DECODE_FRAMES) * ch.channels);
        int32_t got = ch.source->read(ch.buffer.data(), DECODE_FRAMES);
        if (got <= 0 && (ch.flags & SAMPLE_LOOP) && ch.nextIndex > 0 && ch.source->seek(0)) {
            for (const Sync& s : ch.syncs) fired.push_back({s, ch.handle});
            ch.nextIndex = 0;
            got = ch.source->read(ch.buffer.data(), DECODE_FRAMES);
        }
        if (got < 0) ch.broken = true;
        if (got <= 0) return false;
        ch.bufferPos = 0;
        ch.bufferFrames = static_cast<uint32_t>(got);
    }
    const float* f = ch.buffer.data() + static_cast<size_t>(ch.bufferPos) * ch.channels;
    out[0] = f[0];
    out[1] = ch.channels > 1 ? f[1] : f[0];
    ++ch.bufferPos;
    index = ch.nextIndex++;
    return true;
}

void endChannel(Channel& ch, std::vector<FiredSync>& fired) {
    ch.state = State::Stopped;
    ch.endedByItself = true;
    ch.startFrame = ch.primed ? ch.aIndex + 1 : ch.startFrame;
    ch.primed = false;
    ch.bufferPos = ch.bufferFrames = 0;
    for (const Sync& s : ch.syncs) fired.push_back({s, ch.handle});
}

// Reads the frame after a into b; past the end, b holds a's value.
inline void fetchNextOrHold(Channel& ch, std::vector<FiredSync>& fired) {
    ch.bPastEnd = !fetchFrame(ch, ch.b, ch.bIndex, fired);
    if (ch.bPastEnd) {
        ch.b[0] = ch.a[0];
        ch.b[1] = ch.a[1];
    }
}

// Moves the pair on by one frame; false (and the channel ended) when b was
// already past the end.
inline bool advanceFrame(Channel& ch, std::vector<FiredSync>& fired) {
    if (ch.bPastEnd) {
        endChannel(ch, fired);
        return false;
    }
    ch.a[0] = ch.b[0];
    ch.a[1] = ch.b[1];
    ch.aIndex = ch.bIndex;
    fetchNextOrHold(ch, fired);
    return true;
}

// A source at the output rate: every output frame is the current frame, so
// no interpolation. Runs of frames already decoded are mixed straight from
// the buffer; the cursor (a, b and the buffer position) ends as the
// frame-by-frame walk would leave it.
void mixSameRate(Channel& ch, float* out, uint32_t frames, float volume, std::vector<FiredSync>& fired) {
    const uint32_t channels = ch.channels;
    uint32_t i = 0;
    while (i < frames) {
        const uint32_t avail = ch.bufferFrames - ch.bufferPos;
        if (!ch.bPastEnd && avail >= 2 && frames - i >= 2) {
            // k steps: a and b go out, then k - 2 buffered frames; the next
            // two buffered frames become a and b.
            const uint32_t k = std::min(avail, frames - i);
            float* o = out + 2 * static_cast<size_t>(i);
            o[0] += ch.a[0] * volume;
            o[1] += ch.a[1] * volume;
            o[2] += ch.b[0] * volume;
            o[3] += ch.b[1] * volume;
            o += 4;
            const float* f = ch.buffer.data() + static_cast<size_t>(ch.bufferPos) * channels;
            const uint32_t direct = k - 2;
            if (channels == 1) {
                for (uint32_t j = 0; j < direct; ++j) {
                    const float v = f[j] * volume;
                    o[2 * j] += v;
                    o[2 * j + 1] += v;
                }
            } else {
                for (uint32_t j = 0; j < direct; ++j) {
                    o[2 * j] += f[j * channels] * volume;
                    o[2 * j + 1] += f[j * channels + 1] * volume;
                }
            }
            const float* na = f + static_cast<size_t>(direct) * channels;
            const float* nb = na + channels;
            ch.a[0] = na[0];
            ch.a[1] = channels > 1 ? na[1] : na[0];
            ch.b[0] = nb[0];
            ch.b[1] = channels > 1 ? nb[1] : nb[0];
            ch.aIndex = ch.nextIndex + k - 2;
            ch.bIndex = ch.nextIndex + k - 1;
            ch.nextIndex += k;
            ch.bufferPos += k;
            i += k;
            continue;
        }
        // One step at a time (the buffer refills, the end, a loop's seam).
        out[2 * i] += ch.a[0] * volume;
        out[2 * i + 1] += ch.a[1] * volume;
        ++i;
        if (!advanceFrame(ch, fired)) return;
    }
}

void mixChannel(Channel& ch, float* out, uint32_t frames, uint32_t frequency,
                std::vector<FiredSync>& fired) {
    if (!ch.primed) {
        ch.nextIndex = ch.startFrame;
        if (!fetchFrame(ch, ch.a, ch.aIndex, fired)) {
            endChannel(ch, fired);
            return;
        }
        fetchNextOrHold(ch, fired);
        ch.phase = 0.0;
        ch.primed = true;
    }
    const double step = static_cast<double>(ch.source->getRate()) / frequency;
    const float volume = ch.volume;
    if (step == 1.0 && ch.phase == 0.0) {
        mixSameRate(ch, out, frames, volume, fired);
        return;
    }
    for (uint32_t i = 0; i < frames; ++i) {
        const float t = static_cast<float>(ch.phase);
        out[2 * i] += (ch.a[0] + (ch.b[0] - ch.a[0]) * t) * volume;
        out[2 * i + 1] += (ch.a[1] + (ch.b[1] - ch.a[1]) * t) * volume;
        ch.phase += step;
        while (ch.phase >= 1.0) {
            ch.phase -= 1.0;
            if (!advanceFrame(ch, fired)) return;
        }
    }
}

// Mixes under the library's lock; the syncs due are returned to be called after it.
void mixLocked(Library& l, float* out, uint32_t frames, std::vector<FiredSync>& fired) {
    std::memset(out, 0, sizeof(float) * 2 * frames);
    if (!l.initialised || l.outputPaused) return;
    for (auto& entry : l.channels) {
        Channel& ch = *entry.second;
        if (ch.state == State::Playing) mixChannel(ch, out, frames, l.frequency, fired);
    }
    for (uint32_t i = 0; i < 2 * frames; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

void callSyncs(const std::vector<FiredSync>& fired) {
    for (const FiredSync& f : fired) f.sync.proc(f.sync.handle, f.channel, 0, f.sync.user);
}

void SDLCALL deviceCallback(void*, Uint8* stream, int length) {
    Library& l = lib();
    std::vector<FiredSync> fired;
    {
        std::lock_guard<std::mutex> guard(l.lock);
        mixLocked(l, reinterpret_cast<float*>(stream), static_cast<uint32_t>(length) / (2 * sizeof(float)),
                  fired);
    }
    callSyncs(fired);
}

bool removeChannel(Library& l, Handle h) {
    auto it = l.channels.find(h);
    if (it == l.channels.end()) return false;
    if (it->second->sample) {
        if (Sample* s = findSample(l, it->second->sample)) {
            auto& list = s->channels;
            list.erase(std::remove(list.begin(), list.end(), h), list.end());
        }
    }
    l.channels.erase(it);
    return true;
}

} // namespace

uint32_t getVersion() {
    t_error = ERROR_OK;
    return VERSION;
}

int errorGetCode() { return t_error; }

bool init(int device, uint32_t freq, uint32_t, void*, const void*) {
    Library& l = lib();
    {
        std::lock_guard<std::mutex> guard(l.lock);
        if (l.initialised) return fail(ERROR_ALREADY);
    }
    if (device < -1) return fail(ERROR_DEVICE);
    if (freq == 0 || freq > MAX_FREQUENCY) return fail(ERROR_ILLPARAM);

    SDL_AudioDeviceID id = 0;
    if (device != 0) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return fail(ERROR_DRIVER);
        const char* name = nullptr;
        if (device >= 1) {
            if (device > SDL_GetNumAudioDevices(0)) {
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
                return fail(ERROR_DEVICE);
            }
            name = SDL_GetAudioDeviceName(device - 1, 0);
        }
        SDL_AudioSpec want;
        SDL_zero(want);
        want.freq = static_cast<int>(freq);
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = deviceCallback;
        SDL_AudioSpec have;
        // No allowed changes: SDL converts our float stereo to whatever the device takes.
        id = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
        if (id == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return fail(ERROR_DRIVER);
        }
    }
    {
        std::lock_guard<std::mutex> guard(l.lock);
        l.initialised = true;
        l.outputPaused = false;
        l.device = id;
        l.sdlAudio = device != 0;
        l.frequency = freq;
    }
    // Never call into SDL's audio with our lock held: SDL holds its device
    // lock while our callback waits for ours.
    if (id) SDL_PauseAudioDevice(id, 0);
    return succeed();
}

bool free() {
    Library& l = lib();
    std::map<Handle, std::unique_ptr<Channel>> channels;
    std::map<Handle, std::unique_ptr<Sample>> samples;
    SDL_AudioDeviceID id;
    bool sdlAudio;
    {
        std::lock_guard<std::mutex> guard(l.lock);
        if (!l.initialised) return fail(ERROR_INIT);
        l.initialised = false;
        id = l.device;
        sdlAudio = l.sdlAudio;
        l.device = 0;
        l.sdlAudio = false;
        channels.swap(l.channels);
        samples.swap(l.samples);
    }
    if (id) SDL_CloseAudioDevice(id);   // waits for a running callback to return
    if (sdlAudio) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    channels.clear();   // streams close their files here, after the mixer has let go
    return succeed();
}

bool start() {
    Library& l = lib();
    SDL_AudioDeviceID id;
    {
        std::lock_guard<std::mutex> guard(l.lock);
        if (!l.initialised) return fail(ERROR_INIT);
        l.outputPaused = false;
        id = l.device;
    }
    if (id) SDL_PauseAudioDevice(id, 0);
    return succeed();
}

bool pause() {
    Library& l = lib();
    SDL_AudioDeviceID id;
    {
        std::lock_guard<std::mutex> guard(l.lock);
        if (!l.initialised) return fail(ERROR_INIT);
        l.outputPaused = true;
        id = l.device;
    }
    if (id) SDL_PauseAudioDevice(id, 1);
    return succeed();
}

Handle sampleLoad(bool mem, const void* file, uint64_t offset, uint32_t length, uint32_t max,
                  uint32_t flags) {
    Library& l = lib();
    {
        std::lock_guard<std::mutex> guard(l.lock);
        if (!l.initialised) return fail(ERROR_INIT), 0;
    }
    if (!mem) return fail(ERROR_NOTAVAIL), 0;   // samples come from memory only
    if (!file || length == 0 || max < 1 || max > 65535) return fail(ERROR_ILLPARAM), 0;
    int error = ERROR_OK;
    // Decoded whole here, outside the lock, so the mixer never waits for it.
    std::shared_ptr<PcmData> pcm =
        AudioSource::decodeAll(static_cast<const uint8_t*>(file) + offset, length, error);
    if (!pcm) return fail(error), 0;
    std::lock_guard<std::mutex> guard(l.lock);
    if (!l.initialised) return fail(ERROR_INIT), 0;
    auto sample = std::make_unique<Sample>();
    sample->handle = newHandle(l, KIND_SAMPLE);
    sample->pcm = std::move(pcm);
    sample->max = max;
    sample->flags = flags;
    Handle h = sample->handle;
    l.samples[h] = std::move(sample);
    succeed();
    return h;
}

Handle sampleGetChannel(Handle sampleHandle, bool onlyNew) {
    Library& l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    Sample* sample = findSample(l, sampleHandle);
    if (!sample) return fail(ERROR_HANDLE), 0;

    // A channel that no longer sounds is let go for the new one.
    Handle reuse = 0;
    for (Handle h : sample->channels) {
        Channel* ch = findChannel(l, h);
        if (ch && ch->state == State::Stopped) { reuse = h; break; }
    }
    if (!reuse && sample->channels.size() >= sample->max) {
        if (onlyNew || !(sample->flags & (SAMPLE_OVER_POS | SAMPLE_OVER_VOL)))
            return fail(ERROR_NOCHAN), 0;
        Channel* chosen = nullptr;
        for (Handle h : sample->channels) {
            Channel* ch = findChannel(l, h);
            if (!ch) continue;
            bool better;
            if (!chosen) better = true;
            else if (sample->flags & SAMPLE_OVER_POS) better = ch->position() > chosen->position();
            else better = ch->volume < chosen->volume;
            if (better) chosen = ch;
        }
        if (chosen) reuse = chosen->handle;
    }
    if (reuse) removeChannel(l, reuse);

    auto ch = std::make_unique<Channel>();
    ch->handle = newHandle(l, KIND_CHANNEL);
    ch->sample = sample->handle;
    ch->source = std::make_unique<PcmAudioSource>(sample->pcm);
    ch->channels = sample->pcm->channels;
    ch->flags = sample->flags & SAMPLE_LOOP;
    Handle h = ch->handle;
    sample->channels.push_back(h);
    l.channels[h] = std::move(ch);
    succeed();
    return h;
}

bool sampleStop(Handle sampleHandle) {
    Library& l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    Sample* sample = findSample(l, sampleHandle);
    if (!sample) return fail(ERROR_HANDLE);
    for (Handle h : sample->channels)
        if (Channel* ch = findChannel(l, h)) {
            ch->state = State::Stopped;
            seekChannel(*ch, 0);
        }
    return succeed();
}

bool sampleFree(Handle sampleHandle) {
    Library& l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    Sample* sample = findSample(l, sampleHandle);
    if (!sample) return fail(ERROR_HANDLE);
    for (Handle h : sample->channels) l.channels.erase(h);
    l.samples.erase(sampleHandle);
    return succeed();
}

namespace {

// The decoder of a stream over the caller's file, with its first block
// decoded here, on the calling thread, so that many streams started at once
// do not all decode in the same mixing pass. ERROR_OK, or the code of the
// failure (the reader has then closed the file through its procs).
int openStreamSource(uint32_t system, const FileProcs* procs, void* user, std::unique_ptr<AudioSource>& source,
                     std::vector<float>& buffer, uint32_t& frames) {
    if (!procs || !procs->read) return ERROR_ILLPARAM;
    if (system != STREAMFILE_NOBUFFER && system != STREAMFILE_BUFFER) return ERROR_NOTAVAIL;
    int error = ERROR_OK;
    try {
        // The reader closes the file through the procs when it goes, failed or not.
        source = AudioSource::open(std::make_unique<AudioFileReader>(*procs, user), error);
        if (!source) return error;
        buffer.resize(static_cast<size_t>(DECODE_FRAMES) * source->getChannels());
        int32_t got = source->read(buffer.data(), DECODE_FRAMES);
        // Data that breaks before its first sound is refused here, where the
        // caller can still say which file it was.
        if (got < 0) {
            source.reset();
            return ERROR_DECODE;
        }
        frames = static_cast<uint32_t>(got);
    } catch (const std::bad_alloc&) {
        source.reset();
        return ERROR_MEM;
    }
    return ERROR_OK;
}

// A stream's channel on a newly opened source, stopped at the source's start.
void attachSource(Channel& ch, std::unique_ptr<AudioSource> source, std::vector<float>&& buffer, uint32_t frames) {
    ch.channels = source->getChannels();
    ch.source = std::move(source);
    ch.buffer = std::move(buffer);
    ch.bufferPos = 0;
    ch.bufferFrames = frames;
    ch.nextIndex = 0;
    ch.startFrame = 0;
    ch.primed = false;
    ch.phase = 0.0;
    ch.broken = false;
}

} // namespace

Handle streamCreateFileUser(uint32_t system, uint32_t flags, const FileProcs* procs, void* user) {
    Library& l = lib();
    {
        std::lock_guard<std::mutex> guard(l.lock);
        if (!l.initialised) return fail(ERROR_INIT), 0;
    }
    std::unique_ptr<AudioSource> source;
    std::vector<float> buffer;
    uint32_t frames = 0;
    const int error = openStreamSource(system, procs, user, source, buffer, frames);
    if (error != ERROR_OK) return fail(error), 0;
    auto ch = std::make_unique<Channel>();
    attachSource(*ch, std::move(source), std::move(buffer), frames);
    ch->flags = flags & SAMPLE_LOOP;
    std::lock_guard<std::mutex> guard(l.lock);
    if (!l.initialised) return fail(ERROR_INIT), 0;
    ch->handle = newHandle(l, KIND_STREAM);
    Handle h = ch->handle;
    l.channels[h] = std::move(ch);
    succeed();
    return h;
}

bool streamCloseFile(Handle stream) {
    Library& l = lib();
    std::unique_ptr<AudioSource> gone;
    {
        std::lock_guard<std::mutex> guard(l.lock);
        if ((stream & KIND_MASK) != KIND_STREAM) return fail(ERROR_HANDLE);
        Channel* ch = findChannel(l, stream);
        if (!ch) return fail(ERROR_HANDLE);
        if (!ch->source) return succeed();
        ch->keptRate = ch->source->getRate();
        ch->keptLength = ch->source->getLength();
        ch->startFrame = ch->position();
        ch->primed = false;
        ch->state = State::Stopped;
        gone = std::move(ch->source);
        std::vector<float>().swap(ch->buffer);
        ch->bufferPos = ch->bufferFrames = 0;
    }
    // Out of the mixer's reach now; the file is closed outside the lock.
    gone.reset();
    return succeed();
}

bool streamReopenFile(Handle stream, uint32_t system, const FileProcs* procs, void* user) {
    Library& l = lib();
    {
        std::lock_guard<std::mutex> guard(l.lock);
        if (!l.initialised) return fail(ERROR_INIT);
        if ((stream & KIND_MASK) != KIND_STREAM) return fail(ERROR_HANDLE);
        Channel* ch = findChannel(l, stream);
        if (!ch) return fail(ERROR_HANDLE);
        if (ch->source) return fail(ERROR_ALREADY);
    }
    std::unique_ptr<AudioSource> source;
    std::vector<float> buffer;
    uint32_t frames = 0;
    const int error = openStreamSource(system, procs, user, source, buffer, frames);
    if (error != ERROR_OK) return fail(error);
    std::unique_ptr<AudioSource> unused;   // closed outside the lock
    std::lock_guard<std::mutex> guard(l.lock);
    Channel* ch = findChannel(l, stream);
    if (!ch || ch->source) {
        unused = std::move(source);
        return fail(ch ? ERROR_ALREADY : ERROR_HANDLE);
    }
    const uint64_t kept = ch->startFrame;
    attachSource(*ch, std::move(source), std::move(buffer), frames);
    if (ch->endedByItself) {
        // Still at its end: a plain play starts it over, as before the close.
        ch->startFrame = kept;
    } else if (kept > 0 && !seekChannel(*ch, kept)) {
        // The new file does not reach the old position: from its start.
        ch->source->seek(0);
        ch->nextIndex = 0;
        ch->bufferPos = ch->bufferFrames = 0;
        ch->startFrame = 0;
    }
    return succeed();
}

bool streamFree(Handle stream) {
    Library& l = lib();
    std::unique_ptr<Channel> gone;
    {
        std::lock_guard<std::mutex> guard(l.lock);
        if ((stream & KIND_MASK) != KIND_STREAM) return fail(ERROR_HANDLE);
        auto it = l.channels.find(stream);
        if (it == l.channels.end()) return fail(ERROR_HANDLE);
        gone = std::move(it->second);
        l.channels.erase(it);
    }
    // Out of the mixer's reach now; the file is closed outside the lock.
    gone.reset();
    return succeed();
}

bool channelPlay(Handle h, bool restart) {
    Library& l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    Channel* ch = findChannel(l, h);
    if (!ch) return fail(ERROR_HANDLE);
    if (!ch->source) return fail(ERROR_NOTAVAIL);   // a closed stream: no file to play
    if (restart || ch->endedByItself) {
        if (!seekChannel(*ch, 0)) return fail(ERROR_NOTAVAIL);
    }
    ch->state = State::Playing;
    return succeed();
}

bool channelPause(Handle h) {
    Library& l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    Channel* ch = findChannel(l, h);
    if (!ch) return fail(ERROR_HANDLE);
    if (ch->state == State::Paused) return fail(ERROR_ALREADY);
    if (ch->state != State::Playing) return fail(ERROR_NOPLAY);
    ch->state = State::Paused;
    return succeed();
}

bool channelStop(Handle h) {
    Library& l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    Channel* ch = findChannel(l, h);
    if (!ch) return fail(ERROR_HANDLE);
    ch->state = State::Stopped;
    return succeed();
}

uint32_t channelIsActive(Handle h) {
    Library& l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    auto stateValue = [](State s) {
        return s == State::Playing ? ACTIVE_PLAYING : s == State::Paused ? ACTIVE_PAUSED : ACTIVE_STOPPED;
    };
    if (Channel* ch = findChannel(l, h)) {
        if (ch->state == State::Stopped && ch->broken) {
            fail(ERROR_DECODE);
        } else {
            succeed();
        }
        return stateValue(ch->state);
    }
    if (Sample* sample = findSample(l, h)) {
        uint32_t result = ACTIVE_STOPPED;
        for (Handle c : sample->channels) {
            Channel* ch = findChannel(l, c);
            if (!ch) continue;
            if (ch->state == State::Playing) { result = ACTIVE_PLAYING; break; }
            if (ch->state == State::Paused) result = ACTIVE_PAUSED;
        }
        succeed();
        return result;
    }
    fail(ERROR_HANDLE);
    return ACTIVE_STOPPED;
}

bool channelSetAttribute(Handle h, uint32_t attrib, float value) {
    Library& l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    Channel* ch = findChannel(l, h);
    if (!ch) return fail(ERROR_HANDLE);
    if (attrib != ATTRIB_VOL) return fail(ERROR_ILLTYPE);
    if (std::isnan(value)) return fail(ERROR_ILLPARAM);
    ch->volume = std::max(0.0f, value);
    return succeed();
}

bool channelGetAttribute(Handle h, uint32_t attrib, float* value) {
    Library& l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    Channel* ch = findChannel(l, h);
    if (!ch) return fail(ERROR_HANDLE);
    if (attrib != ATTRIB_VOL) return fail(ERROR_ILLTYPE);
    if (!value) return fail(ERROR_ILLPARAM);
    *value = ch->volume;
    return succeed();
}

uint32_t channelFlags(Handle h, uint32_t flags, uint32_t mask) {
    Library& l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    Channel* ch = findChannel(l, h);
    if (!ch) return fail(ERROR_HANDLE), 0xFFFFFFFFu;
    mask &= SAMPLE_LOOP;
    ch->flags = (ch->flags & ~mask) | (flags & mask);
    succeed();
    return ch->flags;
}

uint64_t channelGetPosition(Handle h, uint32_t mode) {
    Library& l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    Channel* ch = findChannel(l, h);
    if (!ch) return fail(ERROR_HANDLE), BAD_VALUE;
    if (mode != POS_BYTE) return fail(ERROR_NOTAVAIL), BAD_VALUE;
    succeed();
    return ch->position() * ch->bytesPerFrame();
}

uint64_t channelGetLength(Handle h, uint32_t mode) {
    Library& l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    Channel* ch = findChannel(l, h);
    if (!ch) return fail(ERROR_HANDLE), BAD_VALUE;
    if (mode != POS_BYTE) return fail(ERROR_NOTAVAIL), BAD_VALUE;
    int64_t frames = ch->length();
    if (frames < 0) return fail(ERROR_NOTAVAIL), BAD_VALUE;
    succeed();
    return static_cast<uint64_t>(frames) * ch->bytesPerFrame();
}

bool channelSetPosition(Handle h, uint64_t position, uint32_t mode) {
    Library& l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    Channel* ch = findChannel(l, h);
    if (!ch) return fail(ERROR_HANDLE);
    if (mode != POS_BYTE) return fail(ERROR_NOTAVAIL);
    uint64_t frame = position / ch->bytesPerFrame();
    int64_t length = ch->length();
    if (length >= 0 && frame > static_cast<uint64_t>(length)) return fail(ERROR_POSITION);
    if (!seekChannel(*ch, frame)) return fail(ERROR_POSITION);
    return succeed();
}

double channelBytes2Seconds(Handle h, uint64_t bytes) {
    Library& l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    Channel* ch = findChannel(l, h);
    if (!ch) return fail(ERROR_HANDLE), -1.0;
    if (bytes == BAD_VALUE) return fail(ERROR_ILLPARAM), -1.0;
    succeed();
    return static_cast<double>(bytes / ch->bytesPerFrame()) / ch->rate();
}

uint64_t channelSeconds2Bytes(Handle h, double seconds) {
    Library& l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    Channel* ch = findChannel(l, h);
    if (!ch) return fail(ERROR_HANDLE), BAD_VALUE;
    if (std::isnan(seconds)) return fail(ERROR_ILLPARAM), BAD_VALUE;
    succeed();
    if (seconds <= 0.0) return 0;
    double frames = std::floor(seconds * ch->rate());
    if (frames >= 1.8e19 / static_cast<double>(ch->bytesPerFrame())) return BAD_VALUE - 1;
    return static_cast<uint64_t>(frames) * ch->bytesPerFrame();
}

SyncHandle channelSetSync(Handle h, uint32_t type, uint64_t, SyncProc proc, void* user) {
    Library& l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    Channel* ch = findChannel(l, h);
    if (!ch) return fail(ERROR_HANDLE), 0;
    if (type != SYNC_END) return fail(ERROR_ILLTYPE), 0;
    if (!proc) return fail(ERROR_ILLPARAM), 0;
    static SyncHandle nextSync = 0;
    if (++nextSync == 0) nextSync = 1;
    ch->syncs.push_back({nextSync, proc, user});
    succeed();
    return nextSync;
}

bool mixerRender(float* out, uint32_t frames) {
    Library& l = lib();
    if (!out) return fail(ERROR_ILLPARAM);
    std::vector<FiredSync> fired;
    {
        std::lock_guard<std::mutex> guard(l.lock);
        if (!l.initialised) {
            std::memset(out, 0, sizeof(float) * 2 * frames);
            return fail(ERROR_INIT);
        }
        mixLocked(l, out, frames, fired);
    }
    callSyncs(fired);
    return succeed();
}

} // namespace AudioLibrary
} // namespace QeltEngine
