#pragma once
#include "foundation/Vector2.h"
#include "foundation/Vector3.h"

namespace QeltEngine {

// 4x4 transform for row vectors: a point maps as p' = p * M, the translation
// sits in the last row (indices 12, 13, 14). Stored row by row and handed to
// OpenGL in that order.
//
// Beware: `a *= b` makes a = a * b (b applied after a), while `a * b` gives
// b * a (b applied first). Callers rely on both orders.
class Matrix44 {
public:
    float m[16];

    // The identity.
    Matrix44();
    Matrix44(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7,
             float m8, float m9, float m10, float m11, float m12, float m13, float m14, float m15);

    static Matrix44 identity() { return Matrix44(); }

    float& operator[](int i) { return m[i]; }
    float operator[](int i) const { return m[i]; }
    const float* data() const { return m; }

    Matrix44& operator*=(const Matrix44& o);
    Matrix44 operator*(const Matrix44& o) const;
    bool operator==(const Matrix44& o) const;

    Matrix44 transposed() const;
    float determinant() const;
    // out = adjugate / determinant; a singular matrix gives non-finite elements.
    void invert(Matrix44& out) const;

    void translate(const Vector2f& v) { translate(Vector3(v.x, v.y, 0)); }
    void translate(float x, float y) { translate(Vector3(x, y, 0)); }
    void translate(const Vector3& v);
    void scale(const Vector2f& v) { scale(Vector3(v.x, v.y, 1)); }
    void scale(const Vector3& v);
    void rotateZ(float degrees);
    // Degrees about X, then Y, then Z.
    void rotate(const Vector3& degrees);

    Vector2f getScale() const;

    // p * M for the point (x, y, 0, 1).
    Vector2f transformPoint(const Vector2f& p) const;
};

} // namespace QeltEngine
