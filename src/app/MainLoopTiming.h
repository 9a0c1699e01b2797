#pragma once
#include <cstdint>

namespace QeltEngine {

// The main loop's clock arithmetic, apart so it can be checked without a
// window.
namespace MainLoopTiming {

constexpr float kMinFrameTime = 0.0001f;
constexpr float kMaxFrameTime = 0.5f;

// The system time (UTC) as a count of 100-nanosecond ticks.
uint64_t systemTimeTicks();

// The frame time in seconds between two tick counts. The difference is taken
// unsigned, so the first frame (previous 0) and a clock set backwards both
// give the maximum; the result is clamped to [kMinFrameTime, kMaxFrameTime].
float frameTime(uint64_t now, uint64_t previous);

// Milliseconds to wait so a pass lasts 1 / maxFrameRate, given the work time
// of the previous pass; 0 without a cap or when the work took long enough.
unsigned frameRateCapDelayMs(unsigned maxFrameRate, float lastWorkTime);

} // namespace MainLoopTiming
} // namespace QeltEngine
