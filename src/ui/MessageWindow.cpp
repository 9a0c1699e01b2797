#include "ui/MessageWindow.h"

#include "foundation/HostSettings.h"
#include "input/ScreenFocusInfo.h"
#include "platform/window/WindowView.h"
#include "scene/Border3dEntity.h"
#include "scene/EntityManager.h"
#include "scene/Rect3dEntity.h"
#include "scene/TextEntity.h"
#include "scene/WatchedPtr.h"
#include "ui/ButtonEntity.h"
#include "ui/WindowEntity.h"
#include "ui/WindowManager.h"

#include <algorithm>

namespace QeltEngine {

namespace {

const float kTitleBarHeight = 19.0f;
// Where a dragged window may go: its centre's x, and its title bar's top edge.
const float kDragAreaLeft = 0.0f;
const float kDragAreaTop = 32.0f;
const float kDragAreaWidth = 1600.0f;
const float kDragAreaHeight = 770.0f;
// The message wraps inside the window's width, less a margin on each side.
const float kMessageMargin = 10.0f;

Rect3dEntity* panel(const char* name, const Vector2f& size, float grey) {
    Rect3dEntity* rect = new Rect3dEntity();
    rect->setName(name);
    rect->setSize(size);
    if (Border3dEntity* border = rect->getBorder()) {
        border->raised = true;
        border->doubled = true;
    }
    if (SpriteEntity* background = rect->getBackground()) background->setColor(Colorf(grey, grey, grey, 1));
    return rect;
}

TextEntity* text(const char* name, const std::string& content, float height) {
    TextEntity* entity = new TextEntity();
    entity->setName(name);
    entity->setFontSize(height);
    entity->setColor(Colorf(0, 0, 0, 1));
    entity->setText(content);
    return entity;
}

// The visible part of the world in screen coordinates; empty without a window.
Rectanglef visibleWorld() {
    WindowView* view = WindowView::getInstance();
    if (!view || view->getPhysicalSize().x <= 0 || view->getPhysicalSize().y <= 0) return Rectanglef();
    const Vector2f leftTop = view->screenToWorld(Vector2f(0, 0));
    const Vector2f rightBottom = view->screenToWorld(view->getPhysicalSize());
    return Rectanglef(leftTop, rightBottom - leftTop);
}

// The window follows the pointer's last movement while it drags it.
void followDrag(WindowEntity* window, ScreenFocusInfo* focus) {
    if (!focus) return;
    const Vector2f moved = window->getScrPosition() + focus->getLastMove();
    window->setScrPosition(clampMessageWindowPosition(moved, window->getBoundingBox().getHeight(), visibleWorld()));
}

// Closes the window unless something else did already.
void closeWindow(const WatchedPtr<WindowEntity>& watched) {
    WindowEntity* window = watched.get();
    if (window && !window->isDestroyRequested()) window->destroy();
}

} // namespace

Vector2f getMessageWindowCentre() {
    HostSettings* host = HostSettings::get();
    if (host && host->isWorldOriginAtBaseRect()) return host->getBaseWorldSize() * 0.5f;
    WindowView* view = WindowView::getInstance();
    return view ? view->getWorldSize() * 0.5f : Vector2f(0, 0);
}

Vector2f clampMessageWindowPosition(const Vector2f& position, float height, const Rectanglef& visible) {
    float left = kDragAreaLeft;
    float right = kDragAreaLeft + kDragAreaWidth;
    float top = kDragAreaTop;
    float bottom = kDragAreaTop + kDragAreaHeight;
    if (visible.getWidth() > 0 && visible.getHeight() > 0) {
        // A window dragged past the edge of the screen could not be reached
        // (nor closed) again: at least half of it, and its whole title bar,
        // stay visible.
        left = std::max(left, visible.getLeftTop().x);
        right = std::min(right, visible.getRightBottom().x);
        top = std::max(top, visible.getLeftTop().y);
        bottom = std::min(bottom, visible.getRightBottom().y - kTitleBarHeight);
    }
    right = std::max(right, left);
    bottom = std::max(bottom, top);
    // The title bar's top edge lies half the window and the bar above the centre.
    const float above = height / 2 + kTitleBarHeight;
    return Vector2f(std::min(std::max(position.x, left), right),
                    std::min(std::max(position.y, top + above), bottom + above));
}

WindowEntity* createMessageWindow(const Vector2f& size, const std::string& title) {
    WindowEntity* window = WindowManager::getInstance()->createWindow();
    window->setBoundingBox(Rectanglef(size.x, size.y));

    Rect3dEntity* background = panel("backgroundRect", size, 0.4f);
    background->attachTo(window);

    const float titleY = -(size.y / 2) - kTitleBarHeight / 2;
    Rect3dEntity* titleBar = panel("title_bar", Vector2f(size.x, kTitleBarHeight), 0.2f);
    titleBar->setPosition(Vector2f(0, titleY));
    titleBar->attachTo(window);

    WatchedPtr<WindowEntity> watched(window);
    titleBar->onClickBegin.connect([watched](InputResponder*, ScreenFocusInfo* focus) {
        if (WindowEntity* w = watched.get())
            if (focus) focus->startDrag(w);
    });
    window->onDragFocusKeep.connect([watched](InputResponder*, ScreenFocusInfo* focus) {
        if (WindowEntity* w = watched.get()) followDrag(w, focus);
    });

    if (!title.empty()) {
        TextEntity* titleText = text("title", title, 15);
        titleText->setColor(Colorf(1, 1, 1, 1));
        titleText->setTextAlignment(ETextHorizontalAlignmentLeft);
        titleText->setHotSpotType(ETextHotSpotTypeLeft);
        titleText->setPosition(Vector2f(5 - size.x / 2, titleY));
        titleText->setOrder(2);
        // A press on the title's letters is a press on the bar: it drags.
        titleText->setRespondable(false);
        titleText->attachTo(window);
    }
    return window;
}

ButtonEntity* createDialogButton(WindowEntity* window, const Vector2f& position, const std::string& label) {
    ButtonEntity* button = createDefaultButtonEntity(Vector2f(100, 20), text("buttonText", label, 15));
    if (window) {
        button->attachTo(window);
        window->registerControl(button);
    }
    button->setPosition(position);
    return button;
}

WindowEntity* showMessageDialog(const std::string& title, const std::string& message,
                                const std::string& okText, const std::string& cancelText) {
    const Vector2f size(360, 120);
    TextEntity* messageText = text("message", message, 18);
    messageText->setOrder(1);
    messageText->setPosition(Vector2f(0, -25));
    // Long messages wrap inside the window rather than run past its frame.
    messageText->setBounds(Vector2f(size.x - 2 * kMessageMargin, 0));

    WindowEntity* window = createMessageWindow(size, title);
    // The window may still be on its way under the gui entity: place it
    // through the parent it is going to.
    EntityManager* entities = EntityManager::getInstance();
    Entity* parent = entities ? entities->getQueuedParent(window) : nullptr;
    if (!parent) parent = window->getParent();
    if (!parent && entities) parent = entities->getGui();
    const Vector2f centre = getMessageWindowCentre();
    window->setPosition(parent ? parent->screenToLocal(centre) : centre);

    messageText->attachTo(window);

    WatchedPtr<WindowEntity> watched(window);
    const bool withCancel = !cancelText.empty();
    ButtonEntity* ok = createDialogButton(window, Vector2f(withCancel ? 90.0f : 0.0f, 35), okText);
    ok->setName("okButton");
    ok->setOrder(2);
    ok->onPress.connect([watched](InputResponder*, ScreenFocusInfo*) { closeWindow(watched); });
    if (withCancel) {
        ButtonEntity* cancel = createDialogButton(window, Vector2f(-90, 35), cancelText);
        cancel->setName("cancelButton");
        cancel->setOrder(2);
        cancel->onPress.connect([watched](InputResponder*, ScreenFocusInfo*) { closeWindow(watched); });
    }
    return window;
}

WindowEntity* showMessageWindow(const std::string& title, const std::string& message) {
    return showMessageDialog(title, message, "OK", "");
}

} // namespace QeltEngine
