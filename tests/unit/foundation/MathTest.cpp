/*
 * Checks the vector, colour, rectangle and 4×4 matrix value types against hand-worked numbers.
 * Small helpers compare vectors and matrices element by element within a tolerance and build
 * single translations or Z rotations. Most tests loop over tables of inputs and expected results,
 * and no state is shared between tests.
 */
#include "foundation/Colorf.h"
#include "foundation/Matrix44.h"
#include "foundation/Rectangle.h"
#include "foundation/Vector2.h"
#include "foundation/Vector3.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace QeltEngine;

namespace {
// A tolerance is needed because rotations go through sine and cosine, so a value such as cos 90°
// comes back near zero but not exactly zero.
void expectNear(const Vector2f& v, float x, float y, float eps = 1e-5f) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
}
void expectMatrixNear(const Matrix44& a, const Matrix44& b, float eps = 1e-5f) {
    // Streaming the index makes a failure name which of the 16 elements differs.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], eps) << "element " << i;
}
// These start from a default matrix, which the inverse test expects to be the identity, so each
// helper yields exactly one transform.
Matrix44 translation(float x, float y) { Matrix44 t; t.translate(x, y); return t; }
Matrix44 rotationZ(float degrees) { Matrix44 r; r.rotateZ(degrees); return r; }
} // namespace

// Angles from the +x axis do not fall into one range: (1,-1) gives -π/4, but (-1,-1) gives 5π/4
// and (0,-1) gives 3π/2. The zero vector gets the same answer as (0,-1).
TEST(Vector2f, AngleToAxisTable) {
    struct Case { float x, y; float angle; };
    const Case cases[] = {
        {0, 0, 4.712389f},              // zero vector: 3π/2
        {0, 1, 1.5707964f},
        {0, -1, 4.712389f},
        {-1, 0, 3.14159265f},
        {1, -1, -0.78539816f},
        {1, 0, 0},
        {1, 1, 0.78539816f},
        {-1, -1, 3.92699082f},
    };
    for (const Case& c : cases) {
        Vector2f v(c.x, c.y);
        EXPECT_NEAR(v.angleRadToAxisX(), c.angle, 1e-6f) << c.x << "," << c.y;
        // The degree check is looser because degree values are about 57 times larger than radians.
        // For example, 4.712389 rad becomes 270°.
        EXPECT_NEAR(v.angleDegToAxisX(), c.angle * 180.0f / 3.14159265f, 1e-3f);
    }
}

TEST(Vector2f, RotationsAndArithmetic) {
    expectNear(Vector2f(1, 0).rotatedDeg(90), 0, 1);  // clockwise on the y-down screen
    expectNear(Vector2f(1, 0).rotatedRad(3.14159265f), -1, 0);
    Vector2f p(2, 1);
    // Rotation about a pivot: (2,1) minus the pivot (1,1) is (1,0). Turning it 90° gives (0,1),
    // and adding the pivot back gives (1,2).
    p.rotateDeg(Vector2f(1, 1), 90);
    expectNear(p, 1, 2);
    Vector2f q(0, 2);
    // A negative angle turns the other way: (0,2) by -90° gives x = -2·sin(-90°) = 2 and y =
    // 2·cos(-90°) = 0.
    q.rotateRad(-1.5707964f);
    expectNear(q, 2, 0);

    Vector2f a(3, 4);
    // Exact equality works here because a 3-4-5 triangle has lengths that floats represent
    // exactly.
    EXPECT_EQ(a.lengthSq(), 25);
    EXPECT_EQ(a.length(), 5);
    // 3·2 + 4·(-1) = 2.
    EXPECT_EQ(a.dot(Vector2f(2, -1)), 2);
    expectNear(a.normalized(), 0.6f, 0.8f);
    EXPECT_EQ(a, Vector2f(3, 4));  // normalized() leaves it alone
    EXPECT_EQ(-a, Vector2f(-3, -4));
    EXPECT_EQ(a + Vector2f(1, 1), Vector2f(4, 5));
    EXPECT_EQ(a - Vector2f(1, 1), Vector2f(2, 3));
    // Vector-by-vector * and / act component by component and are not dot products.
    EXPECT_EQ(a * Vector2f(2, 3), Vector2f(6, 12));
    EXPECT_EQ(a / Vector2f(3, 2), Vector2f(1, 2));
    EXPECT_EQ(a * 2.0f, Vector2f(6, 8));
    EXPECT_EQ(a / 2.0f, Vector2f(1.5f, 2));
    // == has no tolerance, so a difference of 0.0001 makes the vectors unequal.
    EXPECT_FALSE(a == Vector2f(3, 4.0001f));
}

// Length 1 in the vector's direction; a zero vector has none and stays zero
// (never not-a-number), in place and as a copy.
TEST(Vector2f, NormalizeTable) {
    // The -0.0 case makes sure a negative zero also gives zero rather than not-a-number.
    struct Case { float x, y; float nx, ny; };
    const Case cases[] = {
        {3, 4, 0.6f, 0.8f},
        {0, -2, 0, -1},
        {0, 0, 0, 0},
        {-0.0f, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const Vector2f v(c.x, c.y);
        expectNear(v.normalized(), c.nx, c.ny);
        Vector2f inPlace = v;
        inPlace.normalize();
        expectNear(inPlace, c.nx, c.ny);
        EXPECT_FALSE(std::isnan(inPlace.x) || std::isnan(inPlace.y)) << c.x << "," << c.y;
    }
}

TEST(Vector3AndColorf, DefaultsAndOperators) {
    Vector3 v(1, 2, 2);
    // sqrt(1+4+4) is exactly 3.
    EXPECT_EQ(v.length(), 3);
    EXPECT_EQ(Vector3() , Vector3(0, 0, 0));
    EXPECT_EQ(v * 2.0f - Vector3(1, 1, 1), Vector3(1, 3, 3));
    // Negation comes before the component-wise division: (-1,-2,-2) / (1,2,4) = (-1,-1,-0.5).
    EXPECT_EQ(-v / Vector3(1, 2, 4), Vector3(-1, -1, -0.5f));

    Colorf none;  // defined zero, not whatever memory held
    EXPECT_EQ(none.getR(), 0);
    EXPECT_EQ(none.getG(), 0);
    EXPECT_EQ(none.getB(), 0);
    EXPECT_EQ(none.getA(), 0);
    Colorf c(0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(c.getR(), 0.1f);
    EXPECT_EQ(c.getA(), 0.4f);
}

// The rows cover each constructor. Four floats are x, y, width and height. Two floats are a size
// centred on the origin, and one float is a centred square. Two vectors are an origin and a size.
// In all of them y grows downward, so bottom = top + height.
TEST(Rectanglef, CornersAndQueries) {
    struct Case {
        Rectanglef r;
        Vector2f lt, lb, rb, rt, center;
        float w, h;
    };
    const Case cases[] = {
        {Rectanglef(10, 20, 30, 40), {10, 20}, {10, 60}, {40, 60}, {40, 20}, {25, 40}, 30, 40},
        {Rectanglef(4, 2), {-2, -1}, {-2, 1}, {2, 1}, {2, -1}, {0, 0}, 4, 2},
        {Rectanglef(6.0f), {-3, -3}, {-3, 3}, {3, 3}, {3, -3}, {0, 0}, 6, 6},
        {Rectanglef(Vector2f(1, 2), Vector2f(3, 4)), {1, 2}, {1, 6}, {4, 6}, {4, 2}, {2.5f, 4}, 3, 4},
        {Rectanglef::makeCenteredRect(Vector2f(2, 8)), {-1, -4}, {-1, 4}, {1, 4}, {1, -4}, {0, 0}, 2, 8},
        {Rectanglef(), {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.r.getLeftTop(), c.lt);
        EXPECT_EQ(c.r.getLeftBottom(), c.lb);
        EXPECT_EQ(c.r.getRightBottom(), c.rb);
        EXPECT_EQ(c.r.getRightTop(), c.rt);
        EXPECT_EQ(c.r.getCenter(), c.center);
        EXPECT_EQ(c.r.getWidth(), c.w);
        EXPECT_EQ(c.r.getHeight(), c.h);
        EXPECT_EQ(c.r.getSize(), Vector2f(c.w, c.h));
    }
    Rectanglef r(10, 20, 30, 40);
    // Edges count as inside: both corners pass, and a point just past any edge fails.
    const std::pair<Vector2f, bool> inside[] = {
        {{10, 20}, true}, {{40, 60}, true}, {{25, 40}, true},
        {{40.001f, 60}, false}, {{9.999f, 30}, false}, {{20, 60.001f}, false},
    };
    for (const auto& p : inside) EXPECT_EQ(r.isInside(p.first), p.second) << p.first.x << "," << p.first.y;
}

TEST(Rectanglef, Changes) {
    Rectanglef r(10, 20, 30, 40);
    // setOrigin keeps the size, setSize keeps the origin, and move shifts both corners.
    r.setOrigin(Vector2f(0, 0));
    EXPECT_EQ(r.getRightBottom(), Vector2f(30, 40));
    r.setSize(Vector2f(5, 6));
    EXPECT_EQ(r.getRightBottom(), Vector2f(5, 6));
    r.move(1, 2);
    EXPECT_EQ(r.getLeftTop(), Vector2f(1, 2));
    EXPECT_EQ(r.getRightBottom(), Vector2f(6, 8));
    // translated returns a shifted copy and leaves r where it was.
    Rectanglef t = r.translated(Vector2f(-1, -2));
    EXPECT_EQ(t.getLeftTop(), Vector2f(0, 0));
    EXPECT_EQ(r.getLeftTop(), Vector2f(1, 2));
    // Both the origin and the size are divided: origin (10/10, 20/20) = (1,1), and size (30/10,
    // 40/20) = (3,2), so the right-bottom corner is (4,3).
    Rectanglef d = Rectanglef(10, 20, 30, 40) / Vector2f(10, 20);
    EXPECT_EQ(d.getLeftTop(), Vector2f(1, 1));
    EXPECT_EQ(d.getRightBottom(), Vector2f(4, 3));

    Rectanglef inset(0, 0, 100, 50);
    // The arguments run left, right, top, bottom: right-bottom = (100-20, 50-15) = (80,35).
    inset.inset(10, 20, 5, 15);
    EXPECT_EQ(inset.getLeftTop(), Vector2f(10, 5));
    EXPECT_EQ(inset.getRightBottom(), Vector2f(80, 35));

    Rectanglef wide(0, 0, 100, 50);
    // The kept width of 60 sits at the right edge, so left = 100-60 = 40.
    Rectanglef cut = wide.clipWidthLeft(60);
    EXPECT_EQ(cut.getLeftTop(), Vector2f(40, 0));  // cut from the left
    EXPECT_EQ(cut.getRightBottom(), Vector2f(100, 50));
    // A width larger than the rectangle leaves its left edge unchanged.
    EXPECT_EQ(wide.clipWidthLeft(200).getLeftTop(), Vector2f(0, 0));
    Rectanglef low = wide.clipHeightBottom(20);
    EXPECT_EQ(low.getLeftTop(), Vector2f(0, 0));  // cut at the bottom
    EXPECT_EQ(low.getRightBottom(), Vector2f(100, 20));
    EXPECT_EQ(wide.clipHeightBottom(50).getHeight(), 50);
}

TEST(Matrix44, MultiplicationOrders) {
    // A *= B and A * B both move the origin to (1, 2) for translations.
    Matrix44 a = translation(1, 0), b = translation(0, 2);
    Matrix44 ab = a;
    ab *= b;
    expectNear(ab.transformPoint(Vector2f(0, 0)), 1, 2);
    expectNear((a * b).transformPoint(Vector2f(0, 0)), 1, 2);
    // Translation is stored in elements 12 and 13, the last row.
    EXPECT_EQ(ab.m[12], 1);
    EXPECT_EQ(ab.m[13], 2);

    // R *= T rotates first, then translates; R * T translates first.
    Matrix44 r = rotationZ(90), t = translation(10, 0);
    Matrix44 rt = r;
    rt *= t;
    // (1,0) is turned to (0,1) and then shifted by 10 to (10,1).
    expectNear(rt.transformPoint(Vector2f(1, 0)), 10, 1);
    // (1,0) is shifted to (11,0) and then turned to (0,11).
    expectNear((r * t).transformPoint(Vector2f(1, 0)), 0, 11);

    // *= is this·m, * is m·this: element check with non-commuting matrices.
    Matrix44 m1(1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1);
    Matrix44 m2(2, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 4, 0, 1);
    Matrix44 p = m1;
    p *= m2;
    // Row 0 of m1·m2 is 1·(2,0) + 2·(1,1) = (4,2), and row 3 is 3·(2,0) + (0,4) = (6,4).
    expectMatrixNear(p, Matrix44(4, 2, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 6, 4, 0, 1));
    // Row 0 of m2·m1 is 2·(1,2) = (2,4), and row 3 is 4·(0,1) + (3,0) = (3,4).
    expectMatrixNear(m1 * m2, Matrix44(2, 4, 0, 0, 1, 3, 0, 0, 0, 0, 1, 0, 3, 4, 0, 1));
}

TEST(Matrix44, RotationsScaleDeterminantInverse) {
    Matrix44 viaRotate;
    viaRotate.rotate(Vector3(0, 0, 30));
    expectMatrixNear(viaRotate, rotationZ(30));
    Matrix44 rz = rotationZ(90);
    EXPECT_NEAR(rz.m[1], 1, 1e-6f);   // row (c, s, 0, 0)
    EXPECT_NEAR(rz.m[4], -1, 1e-6f);  // row (-s, c, 0, 0)

    // Turned about X first, then Y, then Z.
    Matrix44 xyz;
    xyz.rotate(Vector3(90, 90, 0));
    Matrix44 rx, ry;
    rx.rotate(Vector3(90, 0, 0));
    ry.rotate(Vector3(0, 90, 0));
    Matrix44 seq = rx;
    seq *= ry;
    expectMatrixNear(xyz, seq);

    // Column lengths: the scale of a rotation followed by a scaling.
    Matrix44 s;
    s.rotateZ(40);
    s.scale(Vector2f(2, 3));
    expectNear(s.getScale(), 2, 3, 1e-5f);
    Matrix44 s3;
    s3.scale(Vector3(2, 3, 4));
    // A diagonal of 2, 3, 4 and 1 has determinant 24 and equals its own transpose.
    EXPECT_EQ(s3.determinant(), 24);
    EXPECT_EQ(s3.transposed(), s3);

    Matrix44 m(2, 0, 0, 0, 1, 3, 0, 0, 0, 0, 1, 0, 5, 6, 0, 1);
    Matrix44 inverse;
    // invert writes its result into the argument, and multiplying by it must give back the default
    // matrix.
    m.invert(inverse);
    Matrix44 product = m;
    product *= inverse;
    expectMatrixNear(product, Matrix44());
    // Transposing swaps elements across the diagonal: new [1] is old [4] = 1, new [12] is old [3]
    // = 0, and new [3] is old [12] = 5.
    EXPECT_EQ(m.transposed().m[1], 1);
    EXPECT_EQ(m.transposed().m[12], 0);
    EXPECT_EQ(m.transposed().m[3], 5);

    // The second row is twice the first, so the determinant is zero.
    Matrix44 singular(1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1);
    EXPECT_EQ(singular.determinant(), 0);
    singular.invert(inverse);
    // Inverting a singular matrix still writes an output, but at least one of these elements is
    // not finite.
    EXPECT_FALSE(std::isfinite(inverse.m[0]) && std::isfinite(inverse.m[5]));
}
