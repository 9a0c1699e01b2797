#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct lua_State;

namespace QeltEngine {

class DataStream;
class IAudioTrack;

// Starts the audio output, keeps a volume and the live tracks of each sound
// category (sound, music, ambience, voice), pauses and resumes the output and
// the gameplay sounds, and makes samples and streams for the track kinds.
// The application owns the one instance: it constructs it first thing, calls
// init() once the main window exists, start()/pause() on focus changes, and
// deletes it after the scene tree (so every track has left its list).
class AudioManager {
public:
    // Touches neither the audio library nor the log.
    AudioManager();
    // Frees the audio library; the tracks are not touched.
    ~AudioManager();
    AudioManager(const AudioManager&) = delete;
    AudioManager& operator=(const AudioManager&) = delete;

    // Version check and start of the default output device at 44100 Hz.
    // Tests pass the library's "no sound" device 0 to step the mixer themselves.
    void init(int device = -1);

    // The manager the application created; null before it exists and after
    // it is gone. Tracks and sound effects reach it through this.
    static AudioManager* getCurrent() { return s_current; }

    // Once per game update, after the scene tree's update: a track that the
    // tree did not update (it sits in an inactive subtree) still fades out
    // after a stop and goes silent.
    void update(float dt);
    // The "Sound is not available." message (localised) through the application.
    void showSoundNotAvailableMessage();

    // Resume / pause all output; only once the device has started.
    void start();
    void pause();

    // Negative, NaN or infinite keeps the stored value (the last two with a
    // Warning row, acceptFiniteLevel); the value is then re-applied
    // to every live track of the category. The sound volume drives ambience too.
    void setMusicVolume(float volume);
    void setAmbientVolume(float volume);
    void setSoundVolume(float volume);
    void setVoiceVolume(float volume);
    float getMusicVolume() const { return m_musicVolume; }
    float getAmbientVolume() const { return m_ambientVolume; }
    float getSoundVolume() const { return m_soundVolume; }
    float getVoiceVolume() const { return m_voiceVolume; }

    // Pauses the playing sound and voice tracks (music and ambience play on)
    // and resumes exactly those.
    void inGamePause();
    void inGameResume();

    // A sample of a whole file in memory, at most 3 plays at once (a 4th takes
    // over the one that has played longest); 0 on a failure or without sound.
    uint32_t loadSample(const void* data, uint32_t length);
    // A new play of the sample at the current sound volume.
    void playSample(uint32_t sample);

    // A stream of the named resource for the track, which keeps the data
    // stream; 0 when the name opens no resource, the data is not audio, or
    // there is no sound.
    uint32_t openStream(const std::string& name, IAudioTrack* track);
    // The same over a stream the caller opened (one reference is taken).
    uint32_t openStream(const std::string& name, DataStream* stream, IAudioTrack* track);
    // A silent track's stream holds no file: closeStream lets the library
    // and then the track go of it (the stream keeps its handle, volume, loop
    // flag, length and position), and reopenStream opens the named resource
    // again for the next play. reopenStream is false, after the row naming
    // the file, when the resource is gone or is no longer sound the library
    // reads; the track then keeps no data.
    bool reopenStream(const std::string& name, uint32_t channel, IAudioTrack* track);
    void closeStream(uint32_t channel, IAudioTrack* track);

    // The track kinds join their category when they open and leave it when
    // they are destroyed. Removing a track that is not listed does nothing.
    void addSoundTrack(IAudioTrack* track) { m_soundTracks.push_back(track); }
    void addMusicTrack(IAudioTrack* track) { m_musicTracks.push_back(track); }
    void addAmbientTrack(IAudioTrack* track) { m_ambientTracks.push_back(track); }
    void addVoiceTrack(IAudioTrack* track) { m_voiceTracks.push_back(track); }
    void removeSoundTrack(IAudioTrack* track);
    void removeMusicTrack(IAudioTrack* track);
    void removeAmbientTrack(IAudioTrack* track);
    void removeVoiceTrack(IAudioTrack* track);

    // The library's error code of a failed device start; not 0 means the game
    // has no sound and every later library call is skipped.
    int getStartErrorCode() const { return m_errorCode; }
    // The device was started.
    bool isReady() const { return m_ready; }

    static void registerLua(lua_State* L);

private:
    using TrackList = std::vector<IAudioTrack*>;
    void applyVolume(const TrackList& tracks, float categoryVolume);
    static void removeTrack(TrackList& tracks, IAudioTrack* track);

    static AudioManager* s_current;

    bool m_ready = false;
    TrackList m_soundTracks;
    float m_soundVolume = 1.0f;
    TrackList m_musicTracks;
    float m_musicVolume = 1.0f;
    float m_ambientVolume = 1.0f;
    TrackList m_ambientTracks;
    TrackList m_voiceTracks;
    float m_voiceVolume = 1.0f;
    int32_t m_errorCode = 0;
};

} // namespace QeltEngine
