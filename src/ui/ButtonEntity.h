#pragma once
#include "foundation/Notification.h"
#include "foundation/Rectangle.h"
#include "scene/WatchedPtr.h"
#include "ui/ActiveRect.h"
#include "ui/ControlEntity.h"
#include "ui/StateSpriteHolder.h"

#include <string>

struct lua_State;

namespace QeltEngine {

class Resource;
class SpriteEntity;
class TextEntity;

// The push button: shows an up, over or down sprite with an overlay text,
// can play a sound when a pointer enters it, leaves it and when it is
// pressed, and fires onPress when a left click that began on it ends on it.
class ButtonEntity : public ControlEntity, public StateSpriteHolder {
public:
    enum class Look { Up, Over, Down };
    // Selects the default button's constructor (bevelled panels and a label).
    struct DefaultLook {};

    // From three sprites (any may be null) and an optional overlay text.
    ButtonEntity(SpriteEntity* up, SpriteEntity* over, SpriteEntity* down, TextEntity* text = nullptr);
    // From one texture holding the states as 2 or 3 horizontal bands.
    ButtonEntity(const std::string& path, int framesCount);
    // The default button: the sprites and a label drawn over them (may be null).
    ButtonEntity(DefaultLook, SpriteEntity* up, SpriteEntity* over, SpriteEntity* down, TextEntity* label);
    ~ButtonEntity() override;

    bool enterFindResponder(const Vector2f& point, ResponderQuery& query, InputResponder*& answer) override;
    const Rectanglef& updateBoundingBox() override;
    void drawDebugBorder() override;

    SpriteEntity* getStateUpSprite() const { return m_up.get(); }
    SpriteEntity* getStateOverSprite() const { return m_over.get(); }
    SpriteEntity* getStateDownSprite() const { return m_down.get(); }
    // The sprite becomes the state's look (null clears it). Refused (Error
    // row, nothing changes) for the button itself or one of its ancestors,
    // and for a sprite being destroyed; a sprite another button or cursor
    // shows moves over to this button.
    void setSpriteOnStateUp(SpriteEntity* sprite) { installSprite(m_up, sprite); }
    void setSpriteOnStateOver(SpriteEntity* sprite) { installSprite(m_over, sprite); }
    void setSpriteOnStateDown(SpriteEntity* sprite) { installSprite(m_down, sprite); }
    void letGoOfSprite(SpriteEntity* sprite) override;

    TextEntity* getOverlayTextEntity() const { return m_overlayText.get(); }
    TextEntity* getLabel() const { return m_label.get(); }
    void setText(const std::string& text);
    std::string getText() const;

    void setActiveRectSize(const Vector2f& size);
    void setActiveRectSize(float width, float height) { setActiveRectSize(Vector2f(width, height)); }
    void setActiveRect(const Vector2f& leftTop, const Vector2f& size);
    void removeActiveRect();
    bool hasActiveRect() const { return m_activeRect.isSet(); }
    const Rectanglef& getActiveRect() const { return m_activeRect.get(); }

    void setPressed(bool pressed);
    bool isPressed() const { return m_pressed; }
    Look getLook() const { return m_look; }

    // Sound-effect tracks (entities of the media layer's sound effects): the
    // button names, adopts and locks each; a track set earlier for the same
    // event stays a child until the button goes. Null clears the sound.
    void setSFXTrackOnPress(Entity* track);
    void setSFXTrackOnFocusIn(Entity* track);
    void setSFXTrackOnFocusOut(Entity* track);
    // The same from a sound file (a new track).
    void setSFXTrackOnPress(const std::string& path);
    void setSFXTrackOnFocusIn(const std::string& path);
    void setSFXTrackOnFocusOut(const std::string& path);
    Entity* getSFXTrackOnPress() const { return m_pressSound.get(); }
    Entity* getSFXTrackOnFocusIn() const { return m_focusInSound.get(); }
    Entity* getSFXTrackOnFocusOut() const { return m_focusOutSound.get(); }

    // Sets hitIsAlphaTested on each existing state sprite.
    void setHitIsAlphaTestedOnSprites(bool tested);

    // The band rectangles (x, y, width, height in pixels) of up, over and
    // down for a texture of width x height; false for a band count other
    // than 2 or 3. `bandHeight` is the sprites' height.
    static bool bandRects(int width, int height, int framesCount, Rectanglef rects[3], float& bandHeight);

    static void registerLua(lua_State* L);

    EventNotification onPress{"onPress"};

private:
    void installSprite(WatchedPtr<SpriteEntity>& slot, SpriteEntity* sprite);
    void applyLook(Look look);
    // False (the text left as it was) when it cannot be taken over.
    bool adoptText(TextEntity* text);
    void makeOverlayText(TextEntity* text);
    void connectHandlers();
    bool handles() const;
    bool pressBeganInside(ScreenFocusInfo* focus) const;
    void onBandTextureReady(Resource* resource, int framesCount);
    void setSound(WatchedPtr<Entity>& slot, Entity* track, const char* suffix);
    void playSound(const WatchedPtr<Entity>& slot);

    WatchedPtr<SpriteEntity> m_up;
    WatchedPtr<SpriteEntity> m_over;
    WatchedPtr<SpriteEntity> m_down;
    WatchedPtr<TextEntity> m_overlayText;
    WatchedPtr<TextEntity> m_label;
    bool m_pressed = false;
    Look m_look = Look::Up;
    // Looks applied so far: a handler run by one applies a newer one.
    unsigned int m_lookChanges = 0;
    ActiveRect m_activeRect;
    WatchedPtr<Entity> m_pressSound;
    WatchedPtr<Entity> m_focusInSound;
    WatchedPtr<Entity> m_focusOutSound;
    Connection m_textureReady;
};

// The plain grey bevelled button of the engine's own windows.
ButtonEntity* createDefaultButtonEntity(const Vector2f& size, TextEntity* label = nullptr);
ButtonEntity* createDefaultButtonEntityInRect(const Rectanglef& rect);

} // namespace QeltEngine
