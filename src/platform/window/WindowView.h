#pragma once
#include "foundation/Rectangle.h"
#include "foundation/Vector2.h"

namespace QeltEngine {

using Rectanglef = Rectangle<float>;

// What the renderer and the scene need of the game window: its size in
// pixels, the size of the world drawn into it, the scale between them, where
// the world's origin lies and the buffer swap. The application's window
// (IWindow) is one; the lower layers know it only as this.
class WindowView {
public:
    WindowView(const Vector2f& physicalSize, const Vector2f& worldSize);
    virtual ~WindowView();

    virtual void swapBuffers();
    virtual Vector2f screenToWorld(const Vector2f& pixel) const;

    Vector2f getBaseWorldOrigin() const;
    Vector2f getExtendedWorldOrigin() const;
    // (0, 0) to the physical size: the renderer's viewport.
    Rectanglef getScreenRect() const;

    const Vector2f& getPhysicalSize() const { return m_physicalSize; }
    const Vector2f& getWorldSize() const { return m_worldSize; }
    float getScale() const { return m_scale; }

    // The one window of the process (null before its construction and after
    // its destruction).
    static WindowView* getInstance();

protected:
    Vector2f m_physicalSize;
    Vector2f m_worldSize;
    float m_scale = 1.0f;

private:
    WindowView(const WindowView&) = delete;
    WindowView& operator=(const WindowView&) = delete;
};

} // namespace QeltEngine
