#pragma once
#include <cstdint>
#include <functional>

namespace QeltEngine {

class Entity;

// What a video entity needs of the audio track that plays its sound: the
// clock it keeps the picture in step with, and the track's playback. The
// track itself is an entity, a child of the video.
class VideoSoundTrack {
public:
    virtual ~VideoSoundTrack() = default;

    // The track entity (null once it was deleted).
    virtual Entity* getEntity() = 0;
    // False when the track has no channel or there is no working audio: its
    // clock then cannot hold the picture.
    virtual bool isClockReady() = 0;
    virtual double getTimePosition() = 0;
    // The length of the track's channel, in seconds.
    virtual double getChannelLength() = 0;
    virtual bool isPlaying() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void restart() = 0;
    // Calls the handler every time the track ends by itself.
    virtual void connectFinish(const std::function<void()>& handler) = 0;
};

} // namespace QeltEngine
