#pragma once

namespace QeltEngine {

// π as the single-precision value (3.1415927410125732): the degree forms
// convert with it, so their results match on every build.
constexpr float kPiF = 3.14159265358979323846f;
constexpr double kPiD = 3.141592653589793;

inline float degToRad(float degrees) { return degrees * (kPiF / 180.0f); }
inline float radToDeg(float radians) { return radians * 180.0f / kPiF; }

} // namespace QeltEngine
