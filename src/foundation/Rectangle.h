/*
 * An axis-aligned rectangle that stores all four corners. Every setter goes through set(), which
 * rebuilds the corners from the left-top corner and a size. Moving and dividing then act on each
 * corner in place.
 */
#pragma once
#include "foundation/Vector2.h"

namespace QeltEngine {

// An axis-aligned rectangle kept as its four corners, y pointing down: the
// bottom corners have the larger y. Width and height are read from LeftTop,
// RightTop and LeftBottom only.
template <class T>
class Rectangle {
public:
    using Point = Vector2<T>;

    Rectangle() = default;
    // x and y are the left-top corner, not the centre.
    Rectangle(T x, T y, T width, T height) { set(Point(x, y), Point(width, height)); }
    Rectangle(const Point& leftTop, const Point& size) { set(leftTop, size); }
    // Centred on the origin.
    Rectangle(T width, T height) { set(Point(-width / 2, -height / 2), Point(width, height)); }
    // A square of the given side, centred on the origin.
    explicit Rectangle(T side) : Rectangle(side, side) {}

    // Size (4, 2) gives left-top (-2, -1) and right-bottom (2, 1).
    static Rectangle makeCenteredRect(const Point& size) { return Rectangle(size.x, size.y); }

    const Point& getLeftTop() const { return m_leftTop; }
    const Point& getLeftBottom() const { return m_leftBottom; }
    const Point& getRightBottom() const { return m_rightBottom; }
    const Point& getRightTop() const { return m_rightTop; }

    // Both sizes come from edges that leave the left-top corner, so a negative size stays
    // negative.
    T getWidth() const { return m_rightTop.x - m_leftTop.x; }
    T getHeight() const { return m_leftBottom.y - m_leftTop.y; }
    Point getSize() const { return Point(getWidth(), getHeight()); }
    Point getCenter() const {
        return Point((m_leftTop.x + m_rightTop.x) / 2, (m_leftTop.y + m_leftBottom.y) / 2);
    }

    // Edges count as inside.
    bool isInside(const Point& p) const {
        // With a negative width or height, no point passes both bounds, so nothing is inside.
        return m_leftTop.x <= p.x && p.x <= m_rightBottom.x && m_leftTop.y <= p.y && p.y <= m_leftBottom.y;
    }

    // Keeps the size and moves the corners to the new left-top corner.
    void setOrigin(const Point& leftTop) { set(leftTop, getSize()); }
    void setSize(const Point& size) { set(m_leftTop, size); }

    void move(T dx, T dy) {
        Point d(dx, dy);
        m_leftTop += d; m_leftBottom += d; m_rightBottom += d; m_rightTop += d;
    }
    Rectangle translated(const Point& d) const { Rectangle r(*this); r.move(d.x, d.y); return r; }

    // The origin is scaled as well: (2, 4, 6, 8) divided by (2, 2) becomes left-top (1, 2) with
    // size (3, 4).
    Rectangle& operator/=(const Point& k) {
        m_leftTop /= k; m_leftBottom /= k; m_rightBottom /= k; m_rightTop /= k;
        return *this;
    }
    Rectangle operator/(const Point& k) const { Rectangle r(*this); r /= k; return r; }

    // Each side moves inward by its own amount: a 10×10 rectangle inset by (1, 2, 0, 0) starts 1
    // further right and is 7 wide.
    void inset(T left, T right, T top, T bottom) {
        set(m_leftTop + Point(left, top), getSize() - Point(left + right, top + bottom));
    }
    // Cuts from the left and keeps the right edge: a width of 10 with maxWidth 6 moves the left
    // edge right by 4.
    Rectangle clipWidthLeft(T maxWidth) const {
        Rectangle r(*this);
        if (getWidth() > maxWidth) r.inset(getWidth() - maxWidth, 0, 0, 0);
        return r;
    }
    // Cuts from the bottom and keeps the top edge.
    Rectangle clipHeightBottom(T maxHeight) const {
        Rectangle r(*this);
        if (getHeight() > maxHeight) r.inset(0, 0, 0, getHeight() - maxHeight);
        return r;
    }

private:
    // Corners follow y-down: the bottom corners add size.y to the top ones.
    void set(const Point& leftTop, const Point& size) {
        m_leftTop = leftTop;
        m_leftBottom = Point(leftTop.x, leftTop.y + size.y);
        m_rightBottom = Point(leftTop.x + size.x, leftTop.y + size.y);
        m_rightTop = Point(leftTop.x + size.x, leftTop.y);
    }

    Point m_leftTop, m_leftBottom, m_rightBottom, m_rightTop;
};

using Rectanglef = Rectangle<float>;

} // namespace QeltEngine
