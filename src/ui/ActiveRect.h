#pragma once
#include "foundation/Rectangle.h"

namespace QeltEngine {

class Matrix44;

// The hit area a control (button, slider, check box) may have in its local
// space, edges included: while one is set it answers for the control and
// everything on it, and the debug view outlines it.
class ActiveRect {
public:
    // Centred on the control's origin.
    void setSize(const Vector2f& size) { set(Rectanglef(size.x, size.y)); }
    void set(const Rectanglef& rect) {
        m_rect = rect;
        m_isSet = true;
    }
    void remove() {
        m_isSet = false;
        m_rect = Rectanglef(Vector2f(0, 0), Vector2f(0, 0));
    }
    bool isSet() const { return m_isSet; }
    const Rectanglef& get() const { return m_rect; }
    bool contains(const Vector2f& point) const { return m_isSet && m_rect.isInside(point); }
    // Outlines the rectangle in half-transparent red (the debug borders).
    void drawBorder(const Matrix44& world) const;

private:
    bool m_isSet = false;
    Rectanglef m_rect{Vector2f(0, 0), Vector2f(0, 0)};
};

} // namespace QeltEngine
