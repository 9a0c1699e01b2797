#pragma once
#include "foundation/DataStream.h"
#include "foundation/Notification.h"
#include "audio/IAudioTrack.h"
#include "scene/Entity.h"

#include <cstdint>
#include <string>

struct lua_State;

namespace QeltEngine {

class AudioManager;

// A scene entity that plays one streamed audio file. It fades in when played
// and out when stopped, can loop, can fade out by itself before its end, and
// notifies onFinish (on the main thread, from its frame update) when it ends
// by itself. The channel volume is always (volume × fade) × the category
// volume. The kinds (music, ambience, voice, sound) choose the category and
// the default fade; the base class is the video entity's sound, which joins
// no category and uses the music volume.
class AudioTrack : public Entity, public IAudioTrack {
public:
    enum EAudioFading {
        EAudioFadingNone = 0,
        EAudioFadingUp = 1,
        EAudioFadingDown = 2,
    };

    AudioTrack();
    ~AudioTrack() override;

    bool isOfKind(int kind) const override {
        return kind == QELT_KIND_AUDIO_TRACK || Entity::isOfKind(kind);
    }
    void update(float dt) override;

    // Opens the named resource as the track's stream (a track opened before
    // is stopped and freed first).
    virtual void open(const std::string& name);
    void play() override;
    void pause() override;
    virtual void stop();
    virtual void restart();
    virtual void setVolume(float volume);
    float getVolume() override { return m_volume; }
    virtual void setFadeDuration(float seconds);
    virtual void setFading(int mode);
    virtual void setRepeated(bool repeated);
    uint32_t getChannel() override { return m_channel; }

    bool isRepeated() const { return m_repeated; }
    bool isPlaying() const;
    double getDuration() const;
    double getTimePosition() const;
    void setTimePosition(double seconds);
    void setFadingOnEnd(bool fadingOnEnd) { m_fadingOnEnd = fadingOnEnd; }

    float getFade() const { return m_fade; }
    float getFadeDuration() const { return m_fadeDuration; }
    int getFading() const { return m_fading; }
    bool isPaused() const { return m_paused; }
    const std::string& getPath() const { return m_path; }

    // IAudioTrack
    bool getPlayingFlag() const override { return m_playing; }
    bool isInGamePaused() const override { return m_inGamePaused; }
    void setInGamePaused(bool paused) override { m_inGamePaused = paused; }
    void setStream(DataStream* stream) override { m_stream = stream; }
    void updateUnattended(float dt) override;

    static void registerLua(lua_State* L);

    // Fired when a playing track ends by itself (never after stop()).
    Notification<void()> onFinish{"onFinish"};

protected:
    enum class Category { None, Music, Ambient, Sound, Voice };

    // The kinds' open: the stream, the category's list, a silent channel.
    void openAs(const std::string& name, Category category);
    float getCategoryVolume() const;

    Category m_category = Category::None;
    bool m_fadingOnEnd = false;
    float m_fadeDuration = 2.0f;

private:
    // The manager when there is sound; null without a manager or after a
    // failed device start (then no library call is made).
    static AudioManager* soundManager();
    void applyVolume();
    bool streamBrokeOff() const;
    void stepFade(float dt);
    // The fade-out before the end of a track that fades on its end.
    void checkFadeOnEnd();
    void fadeOutOnEnd();
    void closeChannel();
    void leaveCategory();
    // The file is held only while the track sounds or is paused: the
    // stream lets it go when it falls silent and opens it again to play.
    void closeFile();
    void closeFileIfSilent();
    // False, after the row naming the file, when it cannot be opened again.
    bool reopenFile();

    RefPtr<DataStream> m_stream;
    uint32_t m_channel = 0;
    float m_volume = 1.0f;
    float m_fade = 0.0f;
    EAudioFading m_fading = EAudioFadingNone;
    bool m_playing = false;
    bool m_paused = false;
    bool m_repeated = false;
    bool m_inGamePaused = false;
    std::string m_path;
    // Set by the frame update, cleared by the manager's tick.
    bool m_updatedSinceTick = true;
};

} // namespace QeltEngine
