#pragma once
#include "foundation/Notification.h"
#include "foundation/Vector2.h"
#include "media/VideoFramePlanes.h"

namespace QeltEngine {

// The engine's video decoder: opens a video resource by path and hands out
// its frames one after another, as Y'CbCr planes or converted into an RGBA
// buffer. The base class answers as a decoder that can do nothing.
class VideoDecoder {
public:
    VideoDecoder() = default;
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;
    virtual ~VideoDecoder() = default;

    virtual bool open(const char* path) { (void)path; return false; }
    virtual void close() {}
    virtual bool decodeNextFrame(VideoFramePlanes* out) { (void)out; return false; }
    // The next frame converted into the decoder's RGBA buffer, whose rows are
    // size[0] * 4 bytes apart and which holds size[0] x size[1] pixels.
    virtual bool getFrameRGBA(unsigned char** out, const int size[2]) { (void)out; (void)size; return false; }
    virtual bool seek(float seconds) { (void)seconds; return false; }
    virtual int getWidth() { return 0; }
    virtual int getHeight() { return 0; }
    virtual float getFPS() { return 0.0f; }
    virtual bool isOpen() { return m_opened; }
    virtual bool isLooped() { return m_looped; }
    virtual void setLooped(bool looped) { m_looped = looped; }
    virtual void setAlphaChannel(bool alpha) { m_alphaChannel = alpha; }
    virtual float getDuration() { return -1.0f; }
    virtual void rewind() {}
    virtual float getTimePosition() { return -1.0f; }
    // Decodes the next frame without converting it.
    virtual bool decodeFrame() { return false; }
    virtual bool decodeLastFrame() { return false; }
    // Lets go of the file's handle while the video does not play; the
    // decoder keeps where it was, and its next read opens the file again.
    virtual void releaseFile() {}

    // The largest frame side the caller can show (its texture limit). A
    // stream whose frames are larger, or hold more than kMaxFramePixels, is
    // refused at open: every frame would cost that much memory several times.
    void setMaxFrameSide(int side) { m_maxFrameSide = side; }
    static constexpr int kDefaultMaxFrameSide = 8192;
    static constexpr long long kMaxFramePixels = 7680LL * 4320;   // the largest picture of a display

    bool isAlphaChannel() const { return m_alphaChannel; }
    void setSoftEdgesSize(const Vector2f& size) { m_softEdgesSize = size; }
    const Vector2f& getSoftEdgesSize() const { return m_softEdgesSize; }

    // The stream has no further frame.
    Notification<void()> onEnd;

protected:
    // False, with an Error row naming the file, when frames of width x height
    // cannot be shown (none at all, or larger than the limits above).
    bool frameSizeAllowed(const char* path, long long width, long long height) const;

    bool m_looped = false;
    bool m_opened = false;
    bool m_alphaChannel = false;
    Vector2f m_softEdgesSize;
    int m_maxFrameSide = kDefaultMaxFrameSide;
};

} // namespace QeltEngine
