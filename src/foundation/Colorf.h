#pragma once

namespace QeltEngine {

// Components in 0..1 (1 is full intensity and full opacity). A colour made
// without arguments is all zero, so a script reading it gets a defined value.
struct Colorf {
    float r = 0, g = 0, b = 0, a = 0;

    Colorf() = default;
    Colorf(float r, float g, float b, float a) : r(r), g(g), b(b), a(a) {}

    float getR() const { return r; }
    float getG() const { return g; }
    float getB() const { return b; }
    float getA() const { return a; }

    bool operator==(const Colorf& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const Colorf& o) const { return !(*this == o); }
};

} // namespace QeltEngine
