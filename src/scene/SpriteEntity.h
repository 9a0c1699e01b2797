#pragma once
#include "foundation/Notification.h"
#include "foundation/Rectangle.h"
#include "scene/RenderedObject.h"

#include <string>

struct lua_State;

namespace QeltEngine {

class Texture;

// A textured rectangle: the whole texture, one cell of a frame grid laid
// over it (frame animation), or a fixed pixel rectangle of it. Plays its
// frames at a set rate, forwards or backwards, once or looped, straight or
// ping-pong (mode bits 1, 2, 4).
class SpriteEntity : public RenderedObject {
public:
    SpriteEntity();
    ~SpriteEntity() override;

    InputResponder* leaveFindResponder(const Vector2f& point, ResponderQuery& query,
                                       InputResponder* childHit) override;
    bool isOfKind(int kind) const override {
        return kind == QELT_KIND_SPRITE_ENTITY || RenderedObject::isOfKind(kind);
    }
    void update(float dt) override;
    void render() override;
    void setHotSpot(const Vector2f& hotSpot) override;
    using RenderedObject::setHotSpot;

    virtual void play();
    virtual void stop() { m_playing = false; }
    virtual void resume() { m_playing = true; }
    virtual void setSize(const Vector2f& size);
    virtual void setSize(int width, int height);
    virtual void setAnimationSize(int width, int height);
    virtual void setAnimationSize(const Vector2f& size);
    virtual void rewind(bool toEnd);
    // The life-time window of an animation effector has shown this sprite
    // (a composition element starts its video here).
    virtual void onLifeTimeShown() {}

    void setTexture(Texture* texture);
    void setTexture(const std::string& path);
    void setTextureInstant(const std::string& path);
    void setTextureRect(const Rectanglef& rect);
    void setTextureRect(int x, int y, int width, int height);
    void changeTextureRect(float dx, float dy);
    void refreshFromTexture();

    const Vector2f& getSize() const { return m_size; }
    float getWidth() const { return m_size.x; }
    float getHeight() const { return m_size.y; }
    void setAnimationFrameSize(const Vector2f& size);
    void setAnimationFrameSize(int width, int height) {
        setAnimationFrameSize(Vector2f(static_cast<float>(width), static_cast<float>(height)));
    }
    const Vector2f& getAnimationFrameSize() const { return m_animationFrameSize; }
    void setFramesCount(int count);
    int getFramesCount() const { return m_framesCount; }
    void setMode(int mode);
    int getMode() const { return m_mode; }
    bool isPlaying() const { return m_playing; }
    void setFrame(int frame);
    int getFrame() const;
    int frameForPosition(int index) const;
    void setFPS(float fps) { m_fps = fps; }
    float getFPS() const { return m_fps; }
    void setSmoothed(bool smoothed) { m_smoothed = smoothed; }
    bool isSmoothed() const { return m_smoothed; }
    int getCols() const { return m_cols; }
    int getRows() const { return m_rows; }
    int getCycleLength() const { return m_cycleLength; }
    float getFramePosition() const { return m_framePosition; }

    // The factories' shared body: a sprite on the texture at `path` (none
    // for an empty path), named after the file and its object id.
    static SpriteEntity* create(const std::string& path, bool instant, bool saved);

    static void registerLua(lua_State* L);

    Notification<void(Entity*)> onFinish{"onFinish"};
    Notification<void(Entity*)> onStart{"onStart"};

protected:
    void appendSizeLog(std::string& row) const override;
    // A sprite nobody gave a size takes the size of what it shows, as soon as
    // that is known: the texture rectangle, or a frame size the script set,
    // even while the picture still loads; the picture's own size once it has
    // loaded. A size set through setSize stays.
    void takeShownSize(const Vector2f& shown);
    void takeKnownShownSize();
    void applyFrame(int frame);
    void recomputeCycle();

    bool m_hotSpotSet = false;
    Connection m_textureReadyConnection;
    Vector2f m_size;
    int m_mode = 0;
    bool m_smoothed = false;
    bool m_playing = false;
    bool m_framesCountFixed = false;
    int m_framesCount = 1;
    Vector2f m_animationFrameSize;
    int m_rows = 0;
    int m_cols = 0;
    float m_fps = 0;
    int m_cycleLength = 0;
    float m_framePosition = 0;
    int m_shownFrame = -1;
    bool m_textureRectMode = false;
    Rectanglef m_textureRect;
    Texture* m_uvScaledTexture = nullptr;
    // setSize has run (from a script, from engine code or from the rule
    // below).
    bool m_sizeSet = false;
    // The size is the one of what the sprite shows (the frame, the texture
    // rectangle), given by the sprite itself rather than by setSize: it
    // follows what the sprite shows from then on.
    bool m_sizeFromTexture = false;
    // The frame size is the whole picture's, taken from it rather than set:
    // a new picture brings its own.
    bool m_frameSizeFromTexture = false;

private:
    // Fires onStart, unless a handler of onStart asked for it: the start
    // being announced is then that same start.
    void announceStart();

    bool m_announcingStart = false;
};

} // namespace QeltEngine
