#pragma once
#include "foundation/Notification.h"
#include "media/VideoSoundTrack.h"
#include "scene/WatchedPtr.h"

#include <string>
#include <vector>

namespace QeltEngine {

class AudioTrack;

// A video's sound played by an audio track (a sound or a voice track). The
// track is a child entity of the video and may go before the video does:
// every question then gets the answer of a track without sound.
class AudioTrackVideoSound : public VideoSoundTrack {
public:
    explicit AudioTrackVideoSound(AudioTrack* track);
    ~AudioTrackVideoSound() override;

    // The maker video entities use: a new sound track, or a voice track.
    static VideoSoundTrack* create(const std::string& path, bool voice);

    Entity* getEntity() override;
    bool isClockReady() override;
    double getTimePosition() override;
    double getChannelLength() override;
    bool isPlaying() override;
    void play() override;
    void pause() override;
    void stop() override;
    void restart() override;
    void connectFinish(const std::function<void()>& handler) override;

private:
    AudioTrack* track() const { return m_track.get(); }

    WatchedPtr<AudioTrack> m_track;
    // Cut when the video lets go of its sound: a track moved elsewhere in
    // the tree must not call into a video that is gone.
    std::vector<Connection> m_connections;
};

} // namespace QeltEngine
