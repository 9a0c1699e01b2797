#pragma once
#include <cstdint>

namespace QeltEngine {

class DataStream;

// What the audio manager needs of a streamed track to keep its category in
// step: the track kinds (music, ambience, sound, voice) implement it beside
// their entity base. The manager never owns a track; the scene tree does.
class IAudioTrack {
public:
    // The track's own volume, before the category volume and the fade.
    virtual float getVolume() = 0;
    // The library's stream handle; 0 when none could be created.
    virtual uint32_t getChannel() = 0;
    // From the start, or resuming a paused track.
    virtual void play() = 0;
    virtual void pause() = 0;
    // The track's playing flag (set by play, cleared by stop and by its end),
    // without asking the library.
    virtual bool getPlayingFlag() const = 0;
    // The mark of the manager's in-game pause.
    virtual bool isInGamePaused() const = 0;
    virtual void setInGamePaused(bool paused) = 0;
    // The data the library reads the track's stream from: the track retains
    // the new one and releases its previous one.
    virtual void setStream(DataStream* stream) = 0;
    // The manager's per-frame tick, after the scene tree's update: a track
    // that was not updated since the previous tick steps its fade-out here.
    virtual void updateUnattended(float dt) = 0;

protected:
    ~IAudioTrack() = default;
};

} // namespace QeltEngine
