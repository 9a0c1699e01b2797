#pragma once
#include "foundation/Notification.h"
#include "media/VideoSoundTrack.h"
#include "scene/SpriteEntity.h"

#include <functional>
#include <memory>
#include <string>

struct lua_State;

namespace QeltEngine {

class VideoDecoder;

// A sprite that plays a video: frames are decoded in software, converted to
// RGBA and uploaded into one texture of its own, kept in step with an
// optional sound or voice track, and the end loops, waits for the sound,
// hides or notifies onFinish.
class VideoEntity : public SpriteEntity {
public:
    VideoEntity(const std::string& path, bool alphaChannel);
    ~VideoEntity() override;

    bool isOfKind(int kind) const override {
        return kind == QELT_KIND_VIDEO_ENTITY || SpriteEntity::isOfKind(kind);
    }
    void update(float dt) override;
    void render() override;
    void play() override;
    void stop() override;

    void pause();
    void setFPS(float fps);
    float getFPS() const { return 1.0f / m_frameTime; }
    void setTime(float seconds);
    float getDuration();
    float getTimePosition();
    void setLooped(bool looped);
    bool isLooped();
    void setHideOnStop(bool hide) { m_hideOnStop = hide; }
    bool getHideOnStop() const { return m_hideOnStop; }
    void setAlpha(bool alpha);
    bool isAlphaChannel() const { return m_alphaChannel; }
    void setSoundTrack(const std::string& path);
    void setVoiceTrack(const std::string& path);
    void setSoftEdgesSize(const Vector2f& size);
    Vector2f getSoftEdgesSize() const;
    void decodeLastFrame();
    const std::string& getPath() const { return m_path; }
    const std::string& getSoundPath() const { return m_soundPath; }
    void setWaitSoundFinish(bool wait) { m_waitSoundFinish = wait; }
    bool getWaitSoundFinish() const { return m_waitSoundFinish; }
    VideoDecoder* getDecoder() const { return m_decoder.get(); }
    VideoSoundTrack* getSoundTrack() const { return m_sound.get(); }
    float getFrameTime() const { return m_frameTime; }

    // Makes the audio track of a video's sound; sound and voice tracks by
    // default (an empty maker: the video plays without sound).
    using SoundTrackFactory = std::function<VideoSoundTrack*(const std::string& path, bool voice)>;
    static void setSoundTrackFactory(const SoundTrackFactory& factory);
    // What a composition element of a video file shows: the video, looped
    // (the application installs it as CompositionElement's video factory).
    static SpriteEntity* createForComposition(const std::string& path);

    static void registerLua(lua_State* L);

private:
    void createSoftwareVideo();
    bool uploadFrame();
    void attachSoundTrack(const std::string& path, bool voice);
    void handleActivityChange(bool active);
    void onVideoEnd();
    void onSoundFinished();
    void onSoundEndedAfterVideo();
    void onTextureReloaded();
    bool hasOpenDecoder() const;
    // A video holds its file only while it plays.
    void releaseFileIfIdle();

    std::string m_path;
    std::string m_soundPath;
    std::unique_ptr<VideoDecoder> m_decoder;
    std::unique_ptr<VideoSoundTrack> m_sound;
    bool m_hideOnStop = false;
    bool m_soundPending = false;
    bool m_ended = false;
    float m_timeAccumulator = 0.0f;
    float m_frameTime = 1.0f / 24.0f;
    int m_width = 0;
    int m_height = 0;
    bool m_alphaChannel;
    bool m_soundFinished = false;
    bool m_waitSoundFinish = false;
    // The picture has ended and waits for the sound to end.
    bool m_waitingForSound = false;
    bool m_inVideoEnd = false;
    // Counts the ends handled, so a frame fetch can tell that one ran meanwhile.
    unsigned m_endsHandled = 0;
    Connection m_reloadConnection;
    // Keeps the sound tracks replaced by setSoundTrack until the video goes.
    std::vector<std::unique_ptr<VideoSoundTrack>> m_oldSounds;
};

} // namespace QeltEngine
