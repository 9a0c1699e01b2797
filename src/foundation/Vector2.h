#pragma once
#include "foundation/MathConstants.h"
#include <cmath>

namespace QeltEngine {

// A point or size of the 2D world (y grows downwards). Angles are radians
// unless the name ends in Deg; a positive angle turns clockwise on screen.
template <class T>
struct Vector2 {
    T x, y;

    Vector2() : x(0), y(0) {}
    Vector2(T x, T y) : x(x), y(y) {}

    T lengthSq() const { return x * x + y * y; }
    T length() const { return std::sqrt(lengthSq()); }
    T dot(const Vector2& o) const { return x * o.x + y * o.y; }

    // A zero vector has no direction: it stays zero rather than turning into
    // not-a-number components that would spread through every position made
    // from it.
    void normalize() {
        T l = length();
        if (l == 0) return;
        x /= l;
        y /= l;
    }
    Vector2 normalized() const { Vector2 v(*this); v.normalize(); return v; }

    Vector2 rotatedRad(T angle) const {
        T c = std::cos(angle), s = std::sin(angle);
        return Vector2(x * c - y * s, x * s + y * c);
    }
    void rotateRad(T angle) { *this = rotatedRad(angle); }
    void rotateRad(const Vector2& pivot, T angle) { *this = (*this - pivot).rotatedRad(angle) + pivot; }
    Vector2 rotatedDeg(T angle) const { return rotatedRad(degToRad(angle)); }
    void rotateDeg(T angle) { rotateRad(degToRad(angle)); }
    void rotateDeg(const Vector2& pivot, T angle) { rotateRad(pivot, degToRad(angle)); }

    // Angle to the x axis in (-π/2, 3π/2]; the zero vector gives 3π/2.
    T angleRadToAxisX() const {
        if (x > 0) return static_cast<T>(std::atan(y / x));
        if (x < 0) return static_cast<T>(std::atan(y / x) + kPiD);
        return y > 0 ? static_cast<T>(1.5707964f) : static_cast<T>(4.712389f);
    }
    T angleDegToAxisX() const { return angleRadToAxisX() * 180 / kPiF; }

    Vector2 operator-() const { return Vector2(-x, -y); }
    bool operator==(const Vector2& o) const { return x == o.x && y == o.y; }
    bool operator!=(const Vector2& o) const { return !(*this == o); }
    Vector2 operator+(const Vector2& o) const { return Vector2(x + o.x, y + o.y); }
    Vector2 operator-(const Vector2& o) const { return Vector2(x - o.x, y - o.y); }
    Vector2 operator*(const Vector2& o) const { return Vector2(x * o.x, y * o.y); }
    Vector2 operator/(const Vector2& o) const { return Vector2(x / o.x, y / o.y); }
    Vector2 operator*(T k) const { return Vector2(x * k, y * k); }
    Vector2 operator/(T k) const { return Vector2(x / k, y / k); }
    Vector2& operator+=(const Vector2& o) { x += o.x; y += o.y; return *this; }
    Vector2& operator-=(const Vector2& o) { x -= o.x; y -= o.y; return *this; }
    Vector2& operator*=(const Vector2& o) { x *= o.x; y *= o.y; return *this; }
    Vector2& operator/=(const Vector2& o) { x /= o.x; y /= o.y; return *this; }
    Vector2& operator*=(T k) { x *= k; y *= k; return *this; }
    Vector2& operator/=(T k) { x /= k; y /= k; return *this; }
};

using Vector2f = Vector2<float>;

} // namespace QeltEngine
