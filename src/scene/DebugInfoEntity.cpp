/*
 * Keeps one debug overlay and refreshes it every frame. getInstance creates it on demand, holds it
 * in a watched slot and attaches it to the entity manager's top layer. Its constructor adds a
 * half-transparent black sprite and a text child, and leaves the overlay hidden. Each update
 * rebuilds the text from the frame rate, the resident memory and the current screen focus. It then
 * sizes the background to the text and pins the overlay near the bottom-right corner of the
 * visible world.
 */
#include "scene/DebugInfoEntity.h"

#include "platform/window/WindowView.h"
#include "foundation/Log.h"
#include "platform/os/SystemDescription.h"
#include "render/RenderSystem.h"
#include "scene/EntityManager.h"
#include "scene/SpriteEntity.h"
#include "scene/TextEntity.h"
#include "scene/WatchedPtr.h"
#include "input/InputDispatcher.h"
#include "input/ScreenFocusInfo.h"


#include <boost/format.hpp>

#include <cmath>

namespace QeltEngine {

namespace {

// The overlay is watched rather than trusted: a script can reach it through
// getEntityNamed and destroy it.
WatchedPtr<DebugInfoEntity>& instanceSlot() {
    static WatchedPtr<DebugInfoEntity> slot;
    return slot;
}

// The peak in MiB is a process-wide value, so it survives the overlay being destroyed and made
// again. It only rises, and only when buildText runs.
int& maxWorkingSet() {
    static int value = 0;
    return value;
}

} // namespace

DebugInfoEntity* DebugInfoEntity::getInstance() {
    // If the held overlay was destroyed, the slot reads null and a fresh one is created and held
    // instead.
    if (DebugInfoEntity* existing = instanceSlot().get()) return existing;
    DebugInfoEntity* overlay = new DebugInfoEntity();
    instanceSlot().reset(overlay);
    // Without an entity manager the overlay is still created, held and returned, just not attached
    // anywhere.
    if (EntityManager* manager = EntityManager::getInstance()) manager->attachEntity(overlay, manager->getTop());
    return overlay;
}

DebugInfoEntity* DebugInfoEntity::peekInstance() { return instanceSlot().get(); }

int DebugInfoEntity::getMaxWorkingSetMiB() { return maxWorkingSet(); }

DebugInfoEntity::DebugInfoEntity() {
    Log::writeInfo("DebugInfoEntity init");
    setName("DebugInfoEntity");

    SpriteEntity* background = new SpriteEntity();
    m_background.reset(background);
    background->setName("m_background");
    EntityManager::attach(background, this);
    background->setRespondable(false);
    background->setOpacity(0.5f);
    background->setColor(Colorf(0, 0, 0, 1));
    background->setScale(Vector2f(0.6f, 0.6f));

    TextEntity* text = new TextEntity();
    m_text.reset(text);
    text->setName("m_text");
    EntityManager::attach(text, this);
    // The text's bottom-right sits 5 units up and left of the overlay origin. Example: text 100x20
    // gives a background of 110x30 whose bottom-right, its hot spot, lies at the origin, leaving a
    // 5-unit margin on each side.
    text->setPosition(Vector2f(-5, -5));
    // The same scale as the background, so the offsets and margins shrink together.
    text->setScale(background->getScale());
    text->setTextAlignment(ETextHorizontalAlignmentRight);
    text->setHotSpotType(ETextHotSpotTypeRightBottom);
    text->setRespondable(false);

    setRespondable(false);
    storeVisible(false);
    setWorldMatrixDirty(true);
    setChanged(true);

}

DebugInfoEntity::~DebugInfoEntity() = default;

std::string DebugInfoEntity::buildText() {
    std::string text;
    if (RenderSystem* rs = getRenderSystem()) text += (boost::format("FPS: %1%\n") % rs->getFPS()).str();

    // Resident bytes shifted right by 20 give whole MiB, truncated: 157286400 bytes gives 150.
    const int workingSet = static_cast<int>(getProcessMemory().resident >> 20);
    if (workingSet > maxWorkingSet()) maxWorkingSet() = workingSet;
    text += (boost::format("WorkingSetSize =  %1% mb ( max = %2% mb)\n") % workingSet % maxWorkingSet()).str();

    // Once the dispatcher is torn down, no focus lines are written.
    InputDispatcher* dispatcher = InputDispatcher::isDestroyed() ? nullptr : InputDispatcher::peekInstance();
    ScreenFocusInfo* focus = dispatcher && dispatcher->getScreenFocusesCount() > 0 ? dispatcher->getScreenFocusAt(0)
                                                                                   : nullptr;
    if (focus) {
        // A drag in progress wins over whatever is merely under the pointer.
        InputResponder* responder = focus->getDragResponder() ? focus->getDragResponder() : focus->m_pointedResponder;
        // trunc rounds toward zero, so -3.7 shows as -3.
        const int x = static_cast<int>(std::trunc(focus->getScrPosition().x));
        const int y = static_cast<int>(std::trunc(focus->getScrPosition().y));
        // A null responder, or one that is not a RenderedObject, takes the short one-line form
        // below.
        if (RenderedObject* object = dynamic_cast<RenderedObject*>(responder)) {
            Entity* parent = object->getParent();
            text += (boost::format("Screen focus: '%1%'\n") % object->getName()).str();
            text += (boost::format("Opacity = %1%;  order = %2%;  parent: '%3%'\n") % object->getOpacity() %
                     object->getOrder() % (parent ? parent->getName() : std::string("(NULL)")))
                        .str();
            text += (boost::format("Mouse Position: %1% %2%\n") % x % y).str();
        } else {
            // Nothing answers under the pointer: say so rather than name nobody.
            const std::string name = responder ? responder->getName() : std::string("(NULL)");
            text += (boost::format("Screen focus:  '%1%'  @ %2% : %3%\n") % name % x % y).str();
        }
    }
    // Without the trailing line feed, no empty line is drawn at the bottom; empty text stays
    // empty.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

void DebugInfoEntity::update(float dt) {
    (void)dt;
    // Raises the overlay's order above every sibling at or above it, each frame, so later siblings
    // cannot cover it.
    setMaxOrder();
    TextEntity* text = m_text.get();
    if (text) {
        text->setText(buildText());
        // The mesh is rebuilt first so that getSize measures the new text.
        text->recalculateMesh();
        if (SpriteEntity* background = m_background.get()) {
            const Vector2f size = text->getSize() + Vector2f(10, 10);
            background->setSize(size);
            background->setHotSpot(size);
        }
    }
    // The extended origin plus the world size is the visible world's bottom-right corner, inset by
    // 2 units. Without a window the position is left unchanged.
    if (WindowView* window = WindowView::getInstance())
        setScrPosition(window->getExtendedWorldOrigin() + window->getWorldSize() - Vector2f(2, 2));
}

} // namespace QeltEngine
