#include "media/VideoEntity.h"

#include "foundation/FlagScope.h"
#include "foundation/Log.h"
#include "media/AudioTrackVideoSound.h"
#include "media/OggVideoDecoder.h"
#include "media/WebmVideoDecoder.h"
#include "render/RenderSystem.h"
#include "resources/ResourceManager.h"
#include "resources/Texture.h"
#include "scene/EntityManager.h"

#include <algorithm>

namespace QeltEngine {

namespace {
VideoEntity::SoundTrackFactory& soundTrackFactory() {
    // Sound and voice tracks play a video's sound unless another maker is set.
    static VideoEntity::SoundTrackFactory factory = &AudioTrackVideoSound::create;
    return factory;
}
} // namespace

void VideoEntity::setSoundTrackFactory(const SoundTrackFactory& factory) { soundTrackFactory() = factory; }

SpriteEntity* VideoEntity::createForComposition(const std::string& path) {
    VideoEntity* video = new VideoEntity(path, false);
    video->setLooped(true);
    return video;
}

VideoEntity::VideoEntity(const std::string& path, bool alphaChannel) : m_path(path), m_alphaChannel(alphaChannel) {
    setName("VideoEntity");
    // The sprite's playing state is the video's: a new video plays at once.
    m_playing = true;
    onChangeActivity.connect([this](bool active) { handleActivityChange(active); });
    if (path.find(".webm") != std::string::npos) {
        m_decoder.reset(new WebmVideoDecoder());
    } else if (path.find(".ogg") != std::string::npos || path.find(".ogv") != std::string::npos) {
        m_decoder.reset(new OggVideoDecoder());
    } else {
        Log::writeError("Not suported video format for video %s", path.c_str());
    }
    createSoftwareVideo();
    releaseFileIfIdle();
}

VideoEntity::~VideoEntity() {
    m_reloadConnection.remove();
    if (m_decoder) m_decoder->close();
    m_decoder.reset();
}

bool VideoEntity::hasOpenDecoder() const { return m_decoder && m_decoder->isOpen(); }

void VideoEntity::releaseFileIfIdle() {
    // The decoder keeps its place in memory; only the file's handle goes,
    // and its next read (a play, setTime, a reload of the texture) opens the
    // file again.
    if (!m_playing && m_decoder) m_decoder->releaseFile();
}

void VideoEntity::createSoftwareVideo() {
    m_reloadConnection.remove();
    m_reloadConnection = Connection();
    m_width = m_height = 0;
    if (m_decoder) {
        m_decoder->setAlphaChannel(m_alphaChannel);
        // Frames must fit one texture.
        if (RenderSystem* rs = getRenderSystem())
            if (rs->getMaxTextureSize() > 0) m_decoder->setMaxFrameSide(static_cast<int>(rs->getMaxTextureSize()));
        const bool opened = m_decoder->open(m_path.c_str());
        if (!opened) Log::writeError("createSoftwareVideo. video doesn't load: %s", m_path.c_str());
        m_decoder->onEnd.removeAll();
        m_decoder->onEnd.connect([this] { onVideoEnd(); });
        // A refused file may still have a declared size: it gets no texture.
        m_width = opened ? m_decoder->getWidth() : 0;
        m_height = opened ? m_decoder->getHeight() : 0;
        if (m_alphaChannel) m_width /= 2;
    }
    // A video without a frame to show gets no texture and draws nothing.
    if (m_width > 0 && m_height > 0) {
        RefPtr<Texture> texture = ResourceManager::getInstance()->createTexture(
            " for SW video '" + m_path + "'", static_cast<uint32_t>(m_width), static_cast<uint32_t>(m_height),
            TPF_RGBA);
        m_reloadConnection = texture->onReloaded.connect([this](Resource*) { onTextureReloaded(); });
        setTexture(texture.get());
    } else {
        setTexture(static_cast<Texture*>(nullptr));
    }
    setShader(nullptr);
    if (m_decoder && m_decoder->getFPS() > 0.0f) m_frameTime = 1.0f / m_decoder->getFPS();
    const float w = static_cast<float>(m_width);
    const float h = static_cast<float>(m_height);
    setBoundingBox(Rectanglef(-w / 2, -h / 2, w, h));
    setSize(m_width, m_height);
    uploadFrame();
}

bool VideoEntity::uploadFrame() {
    Texture* texture = getTexture();
    if (!m_decoder || !texture) {
        m_playing = false;
        return false;
    }
    const int size[2] = {texture->getTextureWidth(), texture->getTextureHeight()};
    unsigned char* rgba = nullptr;
    const unsigned endsBefore = m_endsHandled;
    if (!m_decoder->getFrameRGBA(&rgba, size)) {
        // An end handled meanwhile has settled the playing state itself (a
        // finish handler may have played the video again).
        if (m_endsHandled == endsBefore) m_playing = false;
        return false;
    }
    // The end handling may have run meanwhile and replaced the texture.
    texture = getTexture();
    if (!texture || texture->getTextureWidth() != size[0] || texture->getTextureHeight() != size[1]) return false;
    texture->updateContent(rgba);
    return true;
}

void VideoEntity::render() {
    // Nothing to draw without a frame texture (no decoder, or it never opened).
    if (getTexture()) renderThroughSystem();
}

void VideoEntity::play() {
    if (m_ended) {
        m_ended = false;
        // Picture and sound start over: the picture waits for the sound again.
        m_soundFinished = false;
        stop();
    }
    if (m_decoder && !m_decoder->isOpen()) {
        Log::writeInfo("Play Video %s", m_path.c_str());
        if (!m_decoder->open(m_path.c_str())) Log::writeError("play. video doesn't load: %s", m_path.c_str());
        show();
    }
    // A file that cannot be opened, or holds no picture (it got no frame
    // texture), has nothing to play: the video and its sound stay stopped,
    // so isPlaying() does not claim a video that never ends.
    if (!hasOpenDecoder() || !getTexture()) {
        m_playing = false;
        return;
    }
    if (m_sound) {
        if (isGlobalActive()) m_sound->play();
        else m_soundPending = true;
    }
    m_playing = true;
}

void VideoEntity::stop() {
    m_playing = false;
    if (m_decoder) m_decoder->rewind();
    uploadFrame();
    if (m_sound) m_sound->stop();
    releaseFileIfIdle();
}

void VideoEntity::pause() {
    m_playing = false;
    if (m_sound) m_sound->pause();
    releaseFileIfIdle();
}

void VideoEntity::update(float dt) {
    if (!m_playing || !hasOpenDecoder()) return;
    float s = 0.0f, v = 0.0f, lag = 0.0f;
    // A track without a channel has no clock to follow.
    if (m_sound && m_sound->isClockReady()) {
        s = static_cast<float>(m_sound->getTimePosition());
        v = m_decoder->getTimePosition();
        lag = std::max(0.0f, s - v);
        if (!m_soundFinished && v - s > 2.0f * m_frameTime) return;
    }
    m_timeAccumulator += dt;
    if (m_timeAccumulator >= m_frameTime - lag) {
        m_timeAccumulator -= m_frameTime;
        if (isGlobalVisible() && getScrOpacity() > 0.01f) uploadFrame();
        else m_decoder->decodeFrame();
    }
    if (s - v > 1.5f * m_frameTime) {
        const int n = static_cast<int>((s - v) / m_frameTime);
        for (int i = 0; i < n && m_playing && m_decoder; ++i) m_decoder->decodeFrame();
    }
    // Played to its end, or a frame could not be had.
    releaseFileIfIdle();
}

void VideoEntity::onVideoEnd() {
    // A decoder with nothing to decode would end again inside stop()'s upload.
    if (m_inVideoEnd || !hasOpenDecoder()) return;
    // Cleared also when the end handler fails or exits: the later ends of
    // the video are handled again.
    const FlagScope inEnd(m_inVideoEnd);
    ++m_endsHandled;
    const bool looped = m_decoder->isLooped();
    float remaining = 0.0f;
    if (m_sound && !looped) remaining = static_cast<float>(m_sound->getChannelLength() - m_decoder->getDuration());
    const bool waitForSound = remaining > 0.2f && m_waitSoundFinish && m_sound;
    if (waitForSound) {
        m_waitingForSound = true;
        if (!looped) m_playing = false;
    }
    bool finished = false;
    if (!waitForSound && !looped) {
        m_ended = true;
        finished = m_playing;
        stop();
    }
    if (m_sound && looped) m_sound->restart();
    if (m_hideOnStop && !looped) {
        hide();
        m_playing = false;
        if (m_decoder) m_decoder->rewind();
        uploadFrame();
    }
    // Told once the end is handled: what the handler does (play() again
    // included) is what stays. A further end reached from inside the
    // handler is not handled again here.
    if (finished) onFinish.notify(this);
    releaseFileIfIdle();
}

void VideoEntity::onSoundFinished() {
    m_soundFinished = true;
    if (m_waitingForSound) onSoundEndedAfterVideo();
}

void VideoEntity::onSoundEndedAfterVideo() {
    m_waitingForSound = false;
    if (!m_decoder || m_decoder->isLooped()) return;
    m_ended = true;
    // Stopped as an end without the wait is: rewound, the last frame still
    // shown. A play() from the handler then starts from the first frame, as
    // it does there; otherwise the picture would start from before its first
    // frame (position -1), which the sound's clock takes for a picture a
    // second behind, and skip that second to catch up.
    stop();
    onFinish.notify(this);
}

void VideoEntity::handleActivityChange(bool active) {
    if (!m_sound) return;
    if (!active && m_sound->isPlaying()) {
        m_soundPending = true;
        m_sound->pause();
    } else if (active && m_soundPending) {
        m_soundPending = false;
        m_sound->play();
    }
}

void VideoEntity::onTextureReloaded() {
    if (!uploadFrame() && m_decoder) {
        m_decoder->decodeLastFrame();
        uploadFrame();
    }
    releaseFileIfIdle();
}

void VideoEntity::attachSoundTrack(const std::string& path, bool voice) {
    stop();
    m_soundPath = path;
    // An earlier track was stopped and stays a child of the video.
    if (m_sound) m_oldSounds.push_back(std::move(m_sound));
    m_waitingForSound = false;
    const SoundTrackFactory& factory = soundTrackFactory();
    VideoSoundTrack* track = factory ? factory(path, voice) : nullptr;
    if (!track) {
        Log::writeError("Video '%s' plays without its sound '%s': no audio tracks.", m_path.c_str(), path.c_str());
        return;
    }
    m_sound.reset(track);
    if (Entity* e = track->getEntity()) EntityManager::attach(e, this);
    track->connectFinish([this] { onSoundFinished(); });
}

void VideoEntity::setSoundTrack(const std::string& path) { attachSoundTrack(path, false); }
void VideoEntity::setVoiceTrack(const std::string& path) { attachSoundTrack(path, true); }

void VideoEntity::setFPS(float fps) { m_frameTime = fps > 0.0f ? 1.0f / fps : 1.0f; }

void VideoEntity::setTime(float seconds) {
    if (!m_decoder) return;
    m_decoder->seek(seconds);
    uploadFrame();
    releaseFileIfIdle();
}

float VideoEntity::getDuration() {
    if (!m_decoder) return 0.0f;
    // An Ogg decoder reads the rest of its stream for it.
    const float duration = m_decoder->getDuration();
    releaseFileIfIdle();
    return duration;
}
float VideoEntity::getTimePosition() { return m_decoder ? m_decoder->getTimePosition() : 0.0f; }
void VideoEntity::setLooped(bool looped) { if (m_decoder) m_decoder->setLooped(looped); }
bool VideoEntity::isLooped() { return m_decoder && m_decoder->isLooped(); }

void VideoEntity::setAlpha(bool alpha) {
    if (alpha == m_alphaChannel) return;
    m_alphaChannel = alpha;
    if (m_decoder) m_decoder->close();
    createSoftwareVideo();
    releaseFileIfIdle();
}

void VideoEntity::setSoftEdgesSize(const Vector2f& size) {
    if (!m_decoder) return;
    m_decoder->setSoftEdgesSize(size);
    uploadFrame();
    releaseFileIfIdle();
}

Vector2f VideoEntity::getSoftEdgesSize() const { return m_decoder ? m_decoder->getSoftEdgesSize() : Vector2f(); }

void VideoEntity::decodeLastFrame() {
    if (!m_decoder) return;
    m_decoder->decodeLastFrame();
    uploadFrame();
    releaseFileIfIdle();
}

} // namespace QeltEngine
