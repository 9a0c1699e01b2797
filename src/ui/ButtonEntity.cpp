/*
 * A clickable control built from three state sprites (up, over, down), an overlay text, optional
 * sound tracks and an optional active rectangle. The constructors install the sprites, apply the
 * up look, connect the input handlers and adopt the text, then size the bounding box from the
 * children. The handlers turn focus and click signals into looks and, on a click that both began
 * and ended on the button, play the press sound and notify onPress. setPressed holds the down look
 * until it is cleared, and while it holds, focus leaving the button changes nothing.
 */
#include "ui/ButtonEntity.h"

#include "foundation/Log.h"
#include "render/RenderSystem.h"
#include "resources/ResourceManager.h"
#include "resources/Texture.h"
#include "scene/Border3dEntity.h"
#include "scene/EntityManager.h"
#include "scene/Rect3dEntity.h"
#include "scene/SpriteEntity.h"
#include "scene/TextEntity.h"
#include "input/ScreenFocusInfo.h"
#include "media/SFXTrack.h"
#include "ui/LockedChild.h"

namespace QeltEngine {

namespace {

// Null is allowed, since a state slot may be empty.
void showSprite(SpriteEntity* sprite) {
    if (!sprite) return;
    sprite->show();
    sprite->play();
}

void hideSprite(SpriteEntity* sprite) {
    if (!sprite) return;
    sprite->hide();
    sprite->stop();
}

} // namespace

// The text is adopted after the sprites and handlers, and the bounding box is measured last so it
// covers every child.
ButtonEntity::ButtonEntity(SpriteEntity* up, SpriteEntity* over, SpriteEntity* down, TextEntity* text) {
    setName("ButtonEntity");
    setSpriteOnStateUp(up);
    setSpriteOnStateOver(over);
    setSpriteOnStateDown(down);
    applyLook(Look::Up);
    connectHandlers();
    makeOverlayText(text);
    calculateBoundingBoxFromChildren();
}

// One texture is shared by all three sprites; once it is ready, onBandTextureReady cuts it into
// per-state bands. The callback captures this and is held in m_textureReady so the destructor can
// remove it.
ButtonEntity::ButtonEntity(const std::string& path, int framesCount) {
    setName("ButtonEntity");
    setSpriteOnStateUp(new SpriteEntity());
    setSpriteOnStateOver(new SpriteEntity());
    setSpriteOnStateDown(new SpriteEntity());
    if (!path.empty()) {
        RefPtr<Texture> texture = ResourceManager::getInstance()->getTexture(path, true);
        if (texture) {
            m_up.get()->setTexture(texture.get());
            m_over.get()->setTexture(texture.get());
            m_down.get()->setTexture(texture.get());
            m_textureReady = texture->callWhenReady(
                [this, framesCount](Resource* resource) { onBandTextureReady(resource, framesCount); });
        }
    }
    applyLook(Look::Up);
    connectHandlers();
    makeOverlayText(nullptr);
    // The button has no vertices of its own: only the sprites' opaque texels hit.
    setHitIsPolygon(true);
    calculateBoundingBoxFromChildren();
}

// The overlay text is always the button's own here; a given label is adopted separately into
// m_label, and a label that cannot be taken over is left alone.
ButtonEntity::ButtonEntity(DefaultLook, SpriteEntity* up, SpriteEntity* over, SpriteEntity* down,
                           TextEntity* label) {
    setName("ButtonEntity");
    setSpriteOnStateUp(up);
    setSpriteOnStateOver(over);
    setSpriteOnStateDown(down);
    applyLook(Look::Up);
    connectHandlers();
    makeOverlayText(nullptr);
    if (label && adoptText(label)) m_label.reset(label);
    calculateBoundingBoxFromChildren();
}

// Drops the pending texture callback, which captures this, and disconnects every onPress handler.
ButtonEntity::~ButtonEntity() {
    m_textureReady.remove();
    onPress.removeAll();
}

// ---- construction ---------------------------------------------------------------

bool ButtonEntity::adoptText(TextEntity* text) {
    // Fails, leaving the text untouched, when either the take-over check or the adoption refuses
    // it. The adopted text stops responding, so pointers over it reach the button.
    if (!mayTakeOver(this, text, "CreateButtonEntity") || !adoptLockedChild(this, text)) return false;
    text->setRespondable(false);
    text->setOrder(1.0f);
    return true;
}

void ButtonEntity::makeOverlayText(TextEntity* text) {
    // A text that cannot be taken over (it is being destroyed) stays as it
    // was; the button draws a text of its own.
    if (text && adoptText(text)) {
        m_overlayText.reset(text);
        return;
    }
    // The result of adoptText is not checked for this fresh text.
    text = new TextEntity();
    text->setName("m_overlayText");
    adoptText(text);
    m_overlayText.reset(text);
}

void ButtonEntity::connectHandlers() {
    // Focus coming back while a press that began on this button is still held shows down again;
    // otherwise over, unless setPressed holds it down.
    onFocusIn.connect([this](InputResponder*, ScreenFocusInfo* focus) {
        if (!handles()) return;
        playSound(m_focusInSound);
        if (pressBeganInside(focus)) applyLook(Look::Down);
        else if (!m_pressed) applyLook(Look::Over);
    });
    onFocusOut.connect([this](InputResponder*, ScreenFocusInfo*) {
        // Leaving is ignored while the button is held pressed, so a sticky press keeps its look
        // and plays no sound.
        if (!handles() || m_pressed) return;
        applyLook(Look::Up);
        playSound(m_focusOutSound);
    });
    onClickBegin.connect([this](InputResponder*, ScreenFocusInfo*) {
        if (handles()) applyLook(Look::Down);
    });
    // A release counts only when the press began on this button: dragging in from elsewhere and
    // releasing fires nothing.
    onClickEnd.connect([this](InputResponder*, ScreenFocusInfo* focus) {
        if (!handles() || !pressBeganInside(focus)) return;
        applyLook(Look::Over);
        playSound(m_pressSound);
        onPress.notify(static_cast<Entity*>(this), focus);
    });
}

// The applied active flag (a pending setActive does not count yet) and one
// pointer exactly: two pointers on one button change nothing.
bool ButtonEntity::handles() const { return isActiveFlag() && getFocusCount() == 1; }

bool ButtonEntity::pressBeganInside(ScreenFocusInfo* focus) const {
    InputResponder* began = focus ? focus->clickBeginResponder : nullptr;
    return began && began->isWithin(const_cast<ButtonEntity*>(this));
}

// Each sprite shows its band at the full texture width: a 100x90 texture with 3 frames gives rects
// at y 0, 30 and 60, each 100 by 30. An unsupported frame count leaves the sprites as they were.
void ButtonEntity::onBandTextureReady(Resource* resource, int framesCount) {
    Texture* texture = static_cast<Texture*>(resource);
    Rectanglef rects[3];
    float band = 0;
    if (!bandRects(texture->getOriginalWidth(), texture->getOriginalHeight(), framesCount, rects, band))
        return;
    SpriteEntity* sprites[3] = {m_up.get(), m_over.get(), m_down.get()};
    const float width = static_cast<float>(texture->getOriginalWidth());
    for (int i = 0; i < 3; ++i) {
        if (!sprites[i]) continue;
        const Rectanglef& r = rects[i];
        sprites[i]->setTextureRect(static_cast<int>(r.getLeftTop().x), static_cast<int>(r.getLeftTop().y),
                                   static_cast<int>(r.getWidth()), static_cast<int>(r.getHeight()));
        sprites[i]->setSize(Vector2f(width, band));
    }
}

// With 2 frames, up and over share the top half and down takes the bottom; with 3, the bands go
// top to bottom. Any other count returns false. For 3 frames and height 100, the band is 33.33, so
// the offsets become 0, 33 and 66, each 33 high.
bool ButtonEntity::bandRects(int width, int height, int framesCount, Rectanglef rects[3], float& bandHeight) {
    const float h = static_cast<float>(height);
    float offsets[3];
    if (framesCount == 2) {
        bandHeight = h * 0.5f;
        offsets[0] = offsets[1] = 0;
        offsets[2] = bandHeight;
    } else if (framesCount == 3) {
        bandHeight = h / 3;
        offsets[0] = 0;
        offsets[1] = bandHeight;
        offsets[2] = 2 * bandHeight;
    } else {
        return false;
    }
    // Whole pixels, cut toward zero (the third band's offset is doubled first).
    const float b = static_cast<float>(static_cast<int>(bandHeight));
    for (int i = 0; i < 3; ++i)
        rects[i] = Rectanglef(0.0f, static_cast<float>(static_cast<int>(offsets[i])), static_cast<float>(width), b);
    return true;
}

// ---- sprites and looks ----------------------------------------------------------

void ButtonEntity::installSprite(WatchedPtr<SpriteEntity>& slot, SpriteEntity* sprite) {
    WatchedPtr<Entity> previous;
    // A sprite refused by the checks leaves the slot as it was; null simply empties the slot.
    if (sprite && !(mayTakeStateSprite(this, sprite, "ButtonEntity:setSpriteOnState") &&
                    adoptStateSprite(this, sprite, previous)))
        return;
    SpriteEntity* old = slot.get();
    slot.reset(sprite);
    // The old sprite goes only when no slot holds it any more (it may be the
    // one being installed, or another state's sprite as well); put back in
    // the same frame, it stays.
    if (old && old != m_up.get() && old != m_over.get() && old != m_down.get()) releaseStateSprite(old);
    if (!sprite) return;
    // State sprites hit only on their opaque texels, unless setHitIsAlphaTestedOnSprites changes
    // it later.
    sprite->setHitIsAlphaTested(true);
    letGoOfPrevious(previous, sprite);
}

// Empties every slot holding the sprite, so a sprite shared by two states leaves both.
void ButtonEntity::letGoOfSprite(SpriteEntity* sprite) {
    for (WatchedPtr<SpriteEntity>* slot : {&m_up, &m_over, &m_down})
        if (slot->get() == sprite) slot->reset();
}

void ButtonEntity::applyLook(Look look) {
    m_look = look;
    // The counter tells this call whether a sprite's handler has applied another look in the
    // meantime; if one has, the loop stops before touching the remaining slots.
    const unsigned int change = ++m_lookChanges;
    const WatchedPtr<SpriteEntity>* slots[3] = {&m_up, &m_over, &m_down};
    const Look looks[3] = {Look::Up, Look::Over, Look::Down};
    // In the order up, over, down: a sprite in two slots ends as the last
    // says. Starting a sprite runs its onStart handlers: each slot is read
    // afresh, and once a handler has applied a look of its own, that one
    // stays.
    for (int i = 0; i < 3 && change == m_lookChanges; ++i) {
        if (looks[i] == look) showSprite(slots[i]->get());
        else hideSprite(slots[i]->get());
    }
}

// A pressed button keeps the down look until setPressed(false) brings back the up look.
void ButtonEntity::setPressed(bool pressed) {
    m_pressed = pressed;
    applyLook(pressed ? Look::Down : Look::Up);
}

void ButtonEntity::setHitIsAlphaTestedOnSprites(bool tested) {
    for (SpriteEntity* s : {m_up.get(), m_over.get(), m_down.get()})
        if (s) s->setHitIsAlphaTested(tested);
}

// ---- text -------------------------------------------------------------------------

void ButtonEntity::setText(const std::string& text) {
    // Without an overlay text the call does nothing, and getText gives an empty string.
    if (TextEntity* t = m_overlayText.get()) t->setText(text);
}

std::string ButtonEntity::getText() const {
    TextEntity* t = m_overlayText.get();
    return t ? t->getText() : std::string();
}

// ---- hit area ---------------------------------------------------------------------

void ButtonEntity::setActiveRectSize(const Vector2f& size) {
    m_activeRect.setSize(size);
    if (TextEntity* t = m_overlayText.get()) {
        t->recalculateMesh();
        // The text wraps and aligns within the active rect unless it has
        // bounds of its own.
        Vector2f bounds = t->getBounds();
        if (bounds.x == 0 && bounds.y == 0) t->setBounds(size);
    }
}

// Unlike setActiveRectSize, the rectangle starts at leftTop, and the text's bounds are left alone.
void ButtonEntity::setActiveRect(const Vector2f& leftTop, const Vector2f& size) {
    m_activeRect.set(Rectanglef(leftTop, size));
}

void ButtonEntity::removeActiveRect() { m_activeRect.remove(); }

bool ButtonEntity::enterFindResponder(const Vector2f& point, ResponderQuery& query, InputResponder*& answer) {
    // While an active rectangle is set, the children are not searched at all. The button is
    // skipped when the query excludes it; otherwise the hit point is recorded and the button is
    // the answer.
    if (!m_activeRect.isSet()) return ControlEntity::enterFindResponder(point, query, answer);
    // An active rectangle stands for the button and everything on it.
    answer = nullptr;
    if (query.skip == this || !m_activeRect.contains(point)) return false;
    setLocalHitPosition(point);
    answer = this;
    return false;
}

const Rectanglef& ButtonEntity::updateBoundingBox() {
    // The active rectangle stands in for the box and is returned without being stored. Without it,
    // the up sprite's box is used, and without that, a 0.5 by 0.5 rectangle.
    if (m_activeRect.isSet()) return m_activeRect.get();
    if (SpriteEntity* up = m_up.get()) setBoundingBox(up->updateBoundingBox());
    else setBoundingBox(Rectanglef(0.5f, 0.5f));
    return m_boundingBox;
}

void ButtonEntity::drawDebugBorder() {
    // The active rectangle's outline is drawn first, then the base control's own border.
    m_activeRect.drawBorder(m_worldMatrix);
    ControlEntity::drawDebugBorder();
}

// ---- sounds -----------------------------------------------------------------------

void ButtonEntity::setSound(WatchedPtr<Entity>& slot, Entity* track, const char* suffix) {
    if (!track) {
        slot.reset();
        return;
    }
    // Anything but an SFXTrack is logged and ignored, and the old track stays in its slot.
    if (!dynamic_cast<SFXTrack*>(track)) {
        Log::writeError("%s: '%s' is no sound effect.", getName().c_str(), track->getName().c_str());
        return;
    }
    // The suffix's leading space is skipped for the check's label: " SFXTrackOnPress" gives
    // "ButtonEntity:setSFXTrackOnPress". The track is renamed to the button's name plus the
    // suffix, even when the adoption after that fails.
    if (!mayTakeOver(this, track, ("ButtonEntity:set" + std::string(suffix + 1)).c_str())) return;
    track->setName(getName() + suffix);
    if (adoptLockedChild(this, track)) slot.reset(track);
}

void ButtonEntity::playSound(const WatchedPtr<Entity>& slot) {
    Entity* track = slot.get();
    // Does nothing when the slot is empty.
    if (SFXTrack* effect = dynamic_cast<SFXTrack*>(track)) effect->play();
}

namespace {
// A file that cannot be read still gives a (silent) track after its error
// row, so a button keeps the same children whatever the content folder holds.
Entity* soundFromPath(const std::string& path) { return new SFXTrack(path); }
} // namespace

void ButtonEntity::setSFXTrackOnPress(Entity* track) { setSound(m_pressSound, track, " SFXTrackOnPress"); }
void ButtonEntity::setSFXTrackOnFocusIn(Entity* track) { setSound(m_focusInSound, track, " SFXTrackOnFocusIn"); }
void ButtonEntity::setSFXTrackOnFocusOut(Entity* track) { setSound(m_focusOutSound, track, " SFXTrackOnFocusOut"); }
void ButtonEntity::setSFXTrackOnPress(const std::string& path) {
    // soundFromPath never returns null, so the test always passes.
    if (Entity* track = soundFromPath(path)) setSFXTrackOnPress(track);
}
void ButtonEntity::setSFXTrackOnFocusIn(const std::string& path) {
    if (Entity* track = soundFromPath(path)) setSFXTrackOnFocusIn(track);
}
void ButtonEntity::setSFXTrackOnFocusOut(const std::string& path) {
    if (Entity* track = soundFromPath(path)) setSFXTrackOnFocusOut(track);
}

// ---- default button -------------------------------------------------------------

namespace {
// Builds one state's look: the border raised or sunk, single or doubled, and the background filled
// with the given grey.
Rect3dEntity* bevelPanel(const char* name, const Vector2f& size, bool raised, bool doubled, float grey) {
    Rect3dEntity* panel = new Rect3dEntity();
    panel->setName(name);
    panel->setSize(size);
    if (Border3dEntity* border = panel->getBorder()) {
        border->raised = raised;
        border->doubled = doubled;
    }
    if (SpriteEntity* background = panel->getBackground()) background->setColor(Colorf(grey, grey, grey, 1));
    return panel;
}
} // namespace

ButtonEntity* createDefaultButtonEntity(const Vector2f& size, TextEntity* label) {
    // Up and over are raised double bevels that differ only in grey (0.7 against a lighter 0.85);
    // down is a sunken single bevel in the up grey, so a press looks pushed in.
    Rect3dEntity* up = bevelPanel("spriteOnStateUp", size, true, true, 0.7f);
    Rect3dEntity* over = bevelPanel("spriteOnStateOver", size, true, true, 0.85f);
    Rect3dEntity* down = bevelPanel("spriteOnStateDown", size, false, false, 0.7f);
    ButtonEntity* button = new ButtonEntity(ButtonEntity::DefaultLook(), up, over, down, label);
    button->setName("DefaultButtonEntity");
    return button;
}

ButtonEntity* createDefaultButtonEntityInRect(const Rectanglef& rect) {
    // Takes only the size and centre of the rectangle, and the button gets no label.
    ButtonEntity* button = createDefaultButtonEntity(rect.getSize());
    button->setPosition(rect.getCenter());
    return button;
}

} // namespace QeltEngine
