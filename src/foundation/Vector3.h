/*
 * A three-component float vector with length and component-wise arithmetic.
 */
#pragma once
#include <cmath>

namespace QeltEngine {

struct Vector3 {
    float x, y, z;

    Vector3() : x(0), y(0), z(0) {}
    Vector3(float x, float y, float z) : x(x), y(y), z(z) {}

    // The squared length avoids the square root when only comparing lengths.
    float lengthSq() const { return x * x + y * y + z * z; }
    float length() const { return std::sqrt(lengthSq()); }

    Vector3 operator-() const { return Vector3(-x, -y, -z); }
    // The comparison is exact, so values that differ only by rounding are not equal.
    bool operator==(const Vector3& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const Vector3& o) const { return !(*this == o); }
    Vector3 operator+(const Vector3& o) const { return Vector3(x + o.x, y + o.y, z + o.z); }
    Vector3 operator-(const Vector3& o) const { return Vector3(x - o.x, y - o.y, z - o.z); }
    // This multiplies component by component; it is not a dot or cross product.
    Vector3 operator*(const Vector3& o) const { return Vector3(x * o.x, y * o.y, z * o.z); }
    Vector3 operator/(const Vector3& o) const { return Vector3(x / o.x, y / o.y, z / o.z); }
    Vector3 operator*(float k) const { return Vector3(x * k, y * k, z * k); }
    // Dividing by 0 follows float rules and gives infinities or NaN.
    Vector3 operator/(float k) const { return Vector3(x / k, y / k, z / k); }
};

} // namespace QeltEngine
