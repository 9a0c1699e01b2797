#include "scene/SpriteEntity.h"

#include "foundation/FlagScope.h"
#include "foundation/Log.h"
#include "render/Surface.h"
#include "resources/ResourceManager.h"
#include "resources/Texture.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace QeltEngine {

SpriteEntity::SpriteEntity() {
    setName("SpriteEntity");
    const Vector2f uv[4] = {Vector2f(0, 0), Vector2f(0, 1), Vector2f(1, 1), Vector2f(1, 0)};
    m_surfaces[0].setTexCoords(uv, 4, false);
}

SpriteEntity::~SpriteEntity() { m_textureReadyConnection.remove(); }

// ---- texture -------------------------------------------------------------------

void SpriteEntity::setTexture(Texture* texture) {
    Surface& s = m_surfaces[0];
    if (m_uvScaledTexture && s.getTexture() == m_uvScaledTexture) {
        Vector2f scale = m_uvScaledTexture->getUVScale();
        Vector2f* uv = s.getTexCoords();
        if (uv && scale.x != 0 && scale.y != 0)
            for (uint32_t i = 0; i < s.getTexCoordCount(); ++i) uv[i] /= scale;
        m_uvScaledTexture = nullptr;
    }
    s.setTexture(texture);
    m_textureReadyConnection.remove();
    m_textureReadyConnection = Connection();
    if (!texture) return;
    m_textureReadyConnection = texture->callWhenReady([this](Resource*) { refreshFromTexture(); });
    // A picture still loading: the size is known already when the sprite
    // shows a rectangle or a frame of a set size.
    if (!texture->isReady()) takeKnownShownSize();
}

void SpriteEntity::setTexture(const std::string& path) {
    if (path.empty()) {
        setTexture(static_cast<Texture*>(nullptr));
        return;
    }
    RefPtr<Texture> t = ResourceManager::getInstance()->getTexture(path, false);
    setTexture(t.get());
}

void SpriteEntity::setTextureInstant(const std::string& path) {
    if (path.empty()) {
        setTexture(static_cast<Texture*>(nullptr));
        return;
    }
    RefPtr<Texture> t = ResourceManager::getInstance()->getTexture(path, true);
    setTexture(t.get());
}

void SpriteEntity::setTextureRect(const Rectanglef& rect) {
    m_animationFrameSize = Vector2f();
    m_textureRect = rect;
    m_textureRectMode = true;
    m_frameSizeFromTexture = false;
    Texture* t = getTexture();
    if (t && t->isReady()) refreshFromTexture();
    // Otherwise the ready connection runs the refresh; the rectangle's size
    // is known now.
    else if (t) takeKnownShownSize();
}

void SpriteEntity::setTextureRect(int x, int y, int width, int height) {
    setTextureRect(Rectanglef(static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                              static_cast<float>(height)));
}

void SpriteEntity::changeTextureRect(float dx, float dy) {
    if (m_textureRectMode) {
        Rectanglef r = m_textureRect;
        r.move(dx, dy);
        setTextureRect(r);
        return;
    }
    Surface& s = m_surfaces[0];
    Vector2f* uv = s.getTexCoords();
    if (!uv) return;
    for (uint32_t i = 0; i < s.getTexCoordCount(); ++i) uv[i] += Vector2f(dx, dy);
}

void SpriteEntity::refreshFromTexture() {
    Texture* t = getTexture();
    if (!t) return;
    Surface& s = m_surfaces[0];
    const float tw = static_cast<float>(t->getTextureWidth());
    const float th = static_cast<float>(t->getTextureHeight());
    if (m_textureRectMode) {
        if (m_animationFrameSize.x == 0 && m_animationFrameSize.y == 0)
            m_animationFrameSize = m_textureRect.getSize();
        if (tw > 0 && th > 0) {
            const Vector2f uv[4] = {
                m_textureRect.getLeftTop() / Vector2f(tw, th), m_textureRect.getLeftBottom() / Vector2f(tw, th),
                m_textureRect.getRightBottom() / Vector2f(tw, th), m_textureRect.getRightTop() / Vector2f(tw, th)};
            s.setTexCoords(uv, 4, false);
        }
        m_shownFrame = -1;
        m_cols = m_rows = m_framesCount = 1;
        m_cycleLength = !(m_mode & 2) ? 1 : ((m_mode & 4) ? 0 : 1);
        setChanged(true);
        takeKnownShownSize();
        return;
    }
    if (m_uvScaledTexture != t) {
        m_uvScaledTexture = t;
        Vector2f scale = t->getUVScale();
        Vector2f* uv = s.getTexCoords();
        if (uv)
            for (uint32_t i = 0; i < s.getTexCoordCount(); ++i) uv[i] *= scale;
    }
    const int w = t->getOriginalWidth();
    const int h = t->getOriginalHeight();
    // A frame size taken from a picture is the new picture's.
    if ((m_animationFrameSize.x == 0 && m_animationFrameSize.y == 0) || m_frameSizeFromTexture) {
        m_animationFrameSize = Vector2f(static_cast<float>(w), static_cast<float>(h));
        m_frameSizeFromTexture = true;
    }
    takeShownSize(m_animationFrameSize);
    // A texture that failed to load is ready with size 0, and a frame size
    // below one pixel has no whole cells: both give a grid of one cell
    // instead of a division by zero.
    const int fw = static_cast<int>(m_animationFrameSize.x);
    const int fh = static_cast<int>(m_animationFrameSize.y);
    m_cols = fw >= 1 ? w / fw : 1;
    m_rows = fh >= 1 ? h / fh : 1;
    if (m_cols < 1) m_cols = 1;
    if (m_rows < 1) m_rows = 1;
    const int cells = m_rows * m_cols;
    if (!m_framesCountFixed || m_framesCount > cells) {
        if (m_framesCount > cells)
            Log::writeInfo("Sprite %s framesCount = %d > rows*cols (%dx%d), truncating to %d",
                           getNamesChain(false).c_str(), m_framesCount, m_cols, m_rows, cells);
        m_framesCount = cells;
    }
    m_shownFrame = -1;
    recomputeCycle();
    setChanged(true);
}

// ---- size and grid ----------------------------------------------------------------

void SpriteEntity::takeShownSize(const Vector2f& shown) {
    // A sprite whose setSize never took (a zoom container refuses it) is
    // asked every time, as the first time.
    if (m_sizeSet && (!m_sizeFromTexture || m_size == shown)) return;
    setSize(shown);
    m_sizeFromTexture = true;
}

void SpriteEntity::takeKnownShownSize() {
    if (m_textureRectMode) {
        const Vector2f r = m_textureRect.getSize();
        // A mirrored rectangle (right left of left) is drawn mirrored by its
        // texture coordinates, at the rectangle's size.
        takeShownSize(Vector2f(std::fabs(r.x), std::fabs(r.y)));
    } else if (!m_frameSizeFromTexture && (m_animationFrameSize.x != 0 || m_animationFrameSize.y != 0)) {
        takeShownSize(m_animationFrameSize);
    }
}

void SpriteEntity::setSize(const Vector2f& size) {
    m_sizeSet = true;
    m_sizeFromTexture = false;
    m_size = size;
    const Vector2f v[4] = {Vector2f(0, 0), Vector2f(0, size.y), Vector2f(size.x, size.y), Vector2f(size.x, 0)};
    m_surfaces[0].setVertices(v, 4, false);
    const Vector2f old = m_hotSpot;
    m_hotSpot = Vector2f();
    if (m_hotSpotSet) RenderedObject::setHotSpot(old);
    else RenderedObject::setHotSpot(size * 0.5f);
}

void SpriteEntity::setSize(int width, int height) {
    setSize(Vector2f(static_cast<float>(width), static_cast<float>(height)));
}

void SpriteEntity::setHotSpot(const Vector2f& hotSpot) {
    m_hotSpotSet = true;
    RenderedObject::setHotSpot(hotSpot);
}

void SpriteEntity::setAnimationFrameSize(const Vector2f& size) {
    m_textureRectMode = false;
    m_animationFrameSize = size;
    // (0, 0) stands for the whole picture, whichever it is.
    m_frameSizeFromTexture = size.x == 0 && size.y == 0;
    Texture* t = getTexture();
    if (t && t->isReady()) refreshFromTexture();
    else if (t) takeKnownShownSize();
}

void SpriteEntity::setAnimationSize(int width, int height) {
    setAnimationSize(Vector2f(static_cast<float>(width), static_cast<float>(height)));
}

void SpriteEntity::setAnimationSize(const Vector2f& size) {
    setSize(size);
    setAnimationFrameSize(size);
}

void SpriteEntity::setFramesCount(int count) {
    m_framesCountFixed = true;
    m_framesCount = count;
    recomputeCycle();
    // The grid check (and its Info row) runs at once when the grid is known.
    Texture* t = getTexture();
    if (t && t->isReady() && !m_textureRectMode) refreshFromTexture();
}

void SpriteEntity::setMode(int mode) {
    m_mode = mode;
    recomputeCycle();
}

void SpriteEntity::recomputeCycle() {
    // In 64 bits and clamped: a script's frame count may be anything.
    const int64_t n = m_framesCount;
    int64_t cycle;
    if (!(m_mode & 2)) cycle = n;
    else if (m_mode & 4) cycle = 2 * n - 2;
    else cycle = 2 * n - 1;
    m_cycleLength = static_cast<int>(std::max<int64_t>(-INT_MAX, std::min<int64_t>(INT_MAX, cycle)));
}

// ---- playback ----------------------------------------------------------------------

void SpriteEntity::play() {
    m_framePosition = (m_mode & 1) ? static_cast<float>(m_cycleLength - 1) : 0.0f;
    m_shownFrame = -1;
    m_playing = true;
    announceStart();
}

// A handler of onStart that plays the sprite again restarts it from there,
// but the start it makes is the one being announced: announcing it again
// would recurse without end.
void SpriteEntity::announceStart() {
    const FlagScope announcing(m_announcingStart);
    if (announcing.entered()) onStart.notify(this);
}

void SpriteEntity::rewind(bool toEnd) {
    if (m_mode & 1) toEnd = !toEnd;
    m_framePosition = toEnd ? static_cast<float>(m_cycleLength - 1) : 0.0f;
    m_shownFrame = -1;
}

void SpriteEntity::setFrame(int frame) {
    m_framePosition = static_cast<float>(frame);
    m_shownFrame = -1;
}

int SpriteEntity::frameForPosition(int i) const {
    const int n = m_framesCount;
    if (i >= 0 && i < n) return i;
    const int cycle = m_cycleLength;
    if (cycle <= 0) return 0; // no frames to cycle through: a still frame
    if (m_mode & 4) {
        i %= cycle;
        if (i < 0) i += cycle;
    } else {
        if (i < 0) i = 0;
        if (i > cycle - 1) i = cycle - 1;
    }
    if ((m_mode & 2) && i >= n) i = static_cast<int>(std::max<int64_t>(0, 2 * static_cast<int64_t>(n) - i - 2));
    return i < 0 ? 0 : i;
}

int SpriteEntity::getFrame() const {
    float p = (m_mode & 1) ? std::ceil(m_framePosition) : std::floor(m_framePosition);
    // Positions past the int range (huge cycles) or not a number stay in range.
    if (!(p > static_cast<float>(INT_MIN))) p = static_cast<float>(INT_MIN);
    if (p >= 2147483520.0f) p = 2147483520.0f; // the largest float below 2^31
    return frameForPosition(static_cast<int>(p));
}

namespace {
// A looped sprite fires onStart at every wrap, however many one update holds
// (a one-frame loop at 120 frames a second wraps 60 times in a half-second
// frame). Two advances cannot be followed wrap by wrap: one so large that
// taking a cycle off it no longer changes it (1e12 frames a second, an
// infinite rate), and one that would fire far more wraps than any real
// animation does (the main loop's frame time is at most half a second, so a
// one-frame loop would need 32768 frames a second to reach this bound). For
// those the rest of the advance is taken modulo the cycle, so the position
// ends where the whole advance would leave it, and that wrap is the update's
// last: a further one, which only a handler of its onStart could bring
// about, ends the update instead.
constexpr int kMaxWrapsPerUpdate = 1 << 14;

float remainderAfterWraps(float advance, int cycle) {
    if (!std::isfinite(advance)) return 0.0f;
    return std::fmod(advance, static_cast<float>(cycle));
}
} // namespace

void SpriteEntity::update(float dt) {
    // The entity's own flags first: a still sprite never touches its surface.
    if (!m_playing || m_fps == 0) return;
    Texture* t = getTexture();
    if (!t || !t->isReady()) return;
    float a = m_fps * dt;
    int wraps = 0;
    bool lastWrap = false;
    float advanceAtWrap = 0;
    while (a > 0) {
        // A cycle of no length (no frames, or one frame in ping-pong loop)
        // holds still instead of spinning.
        if (m_cycleLength <= 0) return;
        const bool backwards = (m_mode & 1) != 0;
        if (!backwards) {
            float step = std::min(static_cast<float>(m_cycleLength) - m_framePosition, a);
            if (step < 0) step = 0;
            m_framePosition += step;
            a -= step;
            if (m_framePosition < m_cycleLength) continue;
        } else {
            float step = std::min(m_framePosition, a);
            if (step < 0) step = 0;
            m_framePosition -= step;
            a -= step;
            if (m_framePosition > 0) continue;
        }
        if (!(m_mode & 4)) {
            m_framePosition = backwards ? 0.0f : static_cast<float>(m_cycleLength);
            m_playing = false;
            onFinish.notify(this);
            return;
        }
        // A wrap with nothing played since the previous one: that wrap's
        // handler put the position back at the end it had just left (or
        // turned the direction round at it), and would do so again for
        // ever. The position stays where the handler put it; the rest of
        // the advance is dropped.
        if (lastWrap || (wraps > 0 && a == advanceAtWrap)) return;
        lastWrap = ++wraps >= kMaxWrapsPerUpdate || a - static_cast<float>(m_cycleLength) == a;
        if (lastWrap) a = remainderAfterWraps(a, m_cycleLength);
        advanceAtWrap = a;
        m_framePosition = backwards ? static_cast<float>(m_cycleLength) : 0.0f;
        announceStart();
    }
}

void SpriteEntity::applyFrame(int frame) {
    if (frame == m_shownFrame || m_framesCount == 1) return;
    m_shownFrame = frame;
    Texture* t = getTexture();
    if (!t) return;
    const float tw = static_cast<float>(t->getTextureWidth());
    const float th = static_cast<float>(t->getTextureHeight());
    if (tw <= 0 || th <= 0) return;
    const int cols = m_cols > 0 ? m_cols : 1;
    const float fw = m_animationFrameSize.x, fh = m_animationFrameSize.y;
    const float px = static_cast<float>(frame % cols) * fw;
    const float py = static_cast<float>(frame / cols) * fh;
    const Vector2f uv[4] = {Vector2f(px / tw, py / th), Vector2f(px / tw, (py + fh) / th),
                            Vector2f((px + fw) / tw, (py + fh) / th), Vector2f((px + fw) / tw, py / th)};
    m_surfaces[0].setTexCoords(uv, 4, false);
}

void SpriteEntity::render() {
    Texture* t = getTexture();
    if (!t) {
        renderThroughSystem();
        return;
    }
    if (!t->isReady()) return;
    if (!m_smoothed) {
        if (!m_textureRectMode) applyFrame(getFrame());
        renderThroughSystem();
        return;
    }
    const float s = m_color.a;
    const int f = getFrame();
    const float w = (std::ceil(m_framePosition) - m_framePosition) * s;
    applyFrame(frameForPosition(f - 1));
    m_color.a = w;
    renderThroughSystem();
    applyFrame(f);
    m_color.a = s;
    renderThroughSystem();
    applyFrame(frameForPosition(f + 1));
    m_color.a = s - w;
    renderThroughSystem();
    m_color.a = s;
}

InputResponder* SpriteEntity::leaveFindResponder(const Vector2f& point, ResponderQuery& query,
                                                 InputResponder* childHit) {
    InputResponder* r = RenderedObject::leaveFindResponder(point, query, childHit);
    if (r != this) return r;
    Texture* t = getTexture();
    if (t && m_hitIsAlphaTested && !t->isOpaqueAt(point + m_hotSpot)) return nullptr;
    return this;
}

void SpriteEntity::appendSizeLog(std::string& row) const {
    char buf[64];
    std::snprintf(buf, sizeof buf, "  size = %dx%d", static_cast<int>(m_size.x), static_cast<int>(m_size.y));
    row += buf;
}

// ---- factories -----------------------------------------------------------------------

SpriteEntity* SpriteEntity::create(const std::string& path, bool instant, bool saved) {
    SpriteEntity* sprite = new SpriteEntity();
    if (path.empty()) return sprite;
    ResourceManager* resources = ResourceManager::getInstance();
    RefPtr<Texture> texture;
    if (saved) {
        // The storage folder goes with the texture to the loader thread; the
        // shared resource root is left alone.
        texture = resources->getTextureUnder(resources->getStorageRoot(), path, instant);
    } else {
        texture = resources->getTexture(path, instant);
    }
    sprite->setTexture(texture.get());
    std::string::size_type slash = path.rfind('/');
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    sprite->setName(file + " #" + std::to_string(sprite->getObjectId()));
    return sprite;
}

} // namespace QeltEngine
