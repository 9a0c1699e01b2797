/*
 * Row-major 4x4 arithmetic. product multiplies, and cofactor with det3 expands by minors for both
 * the determinant and the inverse. Each transform builder makes a fresh matrix and composes it
 * with *=, so the new step applies after the ones already held.
 */
#include "foundation/Matrix44.h"
#include <cmath>

namespace QeltEngine {

namespace {
Matrix44 product(const Matrix44& a, const Matrix44& b) {
    Matrix44 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0;
            // r[i][j] is the sum over k of a[i][k] * b[k][j], the plain product a·b.
            for (int k = 0; k < 4; ++k) sum += a.m[i * 4 + k] * b.m[k * 4 + j];
            r.m[i * 4 + j] = sum;
        }
    return r;
}

float det3(float a, float b, float c, float d, float e, float f, float g, float h, float i) {
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

// Cofactor of element (row, col).
float cofactor(const float* m, int row, int col) {
    float s[9];
    int n = 0;
    for (int i = 0; i < 4; ++i) {
        if (i == row) continue;
        for (int j = 0; j < 4; ++j) {
            if (j == col) continue;
            s[n++] = m[i * 4 + j];
        }
    }
    float minor = det3(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8]);
    // Checkerboard sign: (0,0) keeps the minor, (0,1) negates it.
    return ((row + col) % 2 == 0) ? minor : -minor;
}
} // namespace

Matrix44::Matrix44() : m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}

Matrix44::Matrix44(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7,
                   float m8, float m9, float m10, float m11, float m12, float m13, float m14, float m15)
    : m{m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15} {}

Matrix44& Matrix44::operator*=(const Matrix44& o) {
    *this = product(*this, o);
    return *this;
}

Matrix44 Matrix44::operator*(const Matrix44& o) const { return product(o, *this); }

bool Matrix44::operator==(const Matrix44& o) const {
    for (int i = 0; i < 16; ++i)
        if (m[i] != o.m[i]) return false;
    return true;
}

Matrix44 Matrix44::transposed() const {
    Matrix44 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i * 4 + j] = m[j * 4 + i];
    return r;
}

float Matrix44::determinant() const {
    float d = 0;
    // Laplace expansion along row 0.
    for (int j = 0; j < 4; ++j) d += m[j] * cofactor(m, 0, j);
    return d;
}

void Matrix44::invert(Matrix44& out) const {
    const float inv = 1.0f / determinant();
    Matrix44 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[j * 4 + i] = cofactor(m, i, j) * inv;
    out = r;
}

void Matrix44::translate(const Vector3& v) {
    Matrix44 t;
    // On the identity, translate(2, 3) puts 2, 3, 0 in the last row, and transformPoint((1, 1))
    // then gives (3, 4).
    t.m[12] = v.x; t.m[13] = v.y; t.m[14] = v.z;
    *this *= t;
}

void Matrix44::scale(const Vector3& v) {
    Matrix44 s;
    s.m[0] = v.x; s.m[5] = v.y; s.m[10] = v.z;
    *this *= s;
}

void Matrix44::rotateZ(float degrees) {
    const float a = degToRad(degrees), c = std::cos(a), s = std::sin(a);
    *this *= Matrix44(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}

void Matrix44::rotate(const Vector3& degrees) {
    const float ax = degToRad(degrees.x), cx = std::cos(ax), sx = std::sin(ax);
    const float ay = degToRad(degrees.y), cy = std::cos(ay), sy = std::sin(ay);
    const float az = degToRad(degrees.z), cz = std::cos(az), sz = std::sin(az);
    Matrix44 rx(1, 0, 0, 0, 0, cx, sx, 0, 0, -sx, cx, 0, 0, 0, 0, 1);
    Matrix44 ry(cy, 0, -sy, 0, 0, 1, 0, 0, sy, 0, cy, 0, 0, 0, 0, 1);
    Matrix44 rz(cz, sz, 0, 0, -sz, cz, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    *this *= product(product(rx, ry), rz);
}

Vector2f Matrix44::getScale() const {
    // The lengths of the first three entries of column 0 and of column 1; a pure scale of (2, 3)
    // gives (2, 3).
    return Vector2f(std::sqrt(m[0] * m[0] + m[4] * m[4] + m[8] * m[8]),
                    std::sqrt(m[1] * m[1] + m[5] * m[5] + m[9] * m[9]));
}

Vector2f Matrix44::transformPoint(const Vector2f& p) const {
    // z is taken as 0, so row 2 is never read, and w is never divided out.
    return Vector2f(p.x * m[0] + p.y * m[4] + m[12], p.x * m[1] + p.y * m[5] + m[13]);
}

} // namespace QeltEngine
