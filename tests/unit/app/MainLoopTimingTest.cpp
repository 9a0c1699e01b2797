/*
 * Tests the pure timing helpers of the main loop with fixed clock values: the clamped frame time,
 * the delay that caps the frame rate, and the tick unit of the system clock (100 ns, so ten
 * million ticks per second).
 */
#include "app/MainLoopTiming.h"

#include <gtest/gtest.h>

using namespace QeltEngine::MainLoopTiming;

namespace {

constexpr uint64_t kTicksPerSecond = 10000000u;

TEST(MainLoopTiming, FrameTimeIsClamped) {
    // now is far larger than every offset subtracted from it below, so no case wraps around the
    // unsigned ticks.
    const uint64_t now = 63800000000ull * kTicksPerSecond; // some day in this century
    const struct {
        const char* what;
        uint64_t previous;
        float expected;
    } cases[] = {
        {"first pass against 0", 0, 0.5f},
        {"16 ms", now - kTicksPerSecond * 16 / 1000, 0.016f},
        {"exactly the maximum", now - kTicksPerSecond / 2, 0.5f},
        {"a long stall", now - 3 * kTicksPerSecond, 0.5f},
        {"no time at all", now, 0.0001f},
        {"below the minimum", now - 500, 0.0001f},
        {"clock set back an hour", now + 3600 * kTicksPerSecond, 0.5f},
    };
    // The cases expect the elapsed seconds to be kept between 0.0001 and 0.5. A previous time of
    // 0, or one later than now, gives the maximum. 500 ticks is 50 microseconds, which is raised
    // to the minimum.
    for (const auto& c : cases) EXPECT_FLOAT_EQ(frameTime(now, c.previous), c.expected) << c.what;
}

// The expected delay is 1000 / cap ms minus the work time, in whole milliseconds and never below
// 0. For example, with a cap of 50 the frame is 20 ms.
TEST(MainLoopTiming, FrameRateCapWaitsForTheRestOfThePass) {
    EXPECT_EQ(frameRateCapDelayMs(0, 0.0f), 0u);      // no cap
    EXPECT_EQ(frameRateCapDelayMs(50, 0.005f), 15u);  // 20 ms - 5 ms of work
    EXPECT_EQ(frameRateCapDelayMs(50, 0.025f), 0u);   // the work took longer
    EXPECT_EQ(frameRateCapDelayMs(60, 0.0f), 16u);    // truncated toward zero
}

TEST(MainLoopTiming, SystemTimeCountsHundredNanosecondTicks) {
    uint64_t ticks = systemTimeTicks();
    // Somewhere after 2020 in Unix-epoch ticks.
    EXPECT_GT(ticks, 1577836800ull * kTicksPerSecond);
}

} // namespace
