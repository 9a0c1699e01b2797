/*
 * Tests static helpers of QeltApplication that need neither a window nor a platform: the world
 * sizes derived from a descriptor, the responding-chain log level read from console arguments, and
 * the text of the build stamp.
 */
#include "app/QeltApplication.h"

#include <gtest/gtest.h>

#include <regex>

using namespace QeltEngine;

namespace {

// Holds one descriptor's base and extended sizes, together with the base, extended and windowed
// sizes that computeWorldSizes is expected to produce from them.
struct WorldSizeCase {
    int baseWidth, baseHeight;
    unsigned extendedWidth, extendedHeight;
    Vector2f base, extended, windowed;
};

TEST(QeltApplicationWorldSizes, FollowTheDescriptorSizes) {
    // In the 4:3 rows the extended width is the base width times 16/12: 1024 * 16 / 12 = 1365.33.
    // The test 3w - 4h gives 0 for 1280x960 and -8 for 1280x962, which are within 10, and -12 for
    // 1280x963, which is not.
    const WorldSizeCase cases[] = {
        // This game: the wide extended world beside a 4:3 base.
        {1024, 768, 1366, 768, {1024, 768}, {1366, 768}, {1366, 768}},
        // No base size: everything is the extended size.
        {0, 0, 1366, 768, {1366, 768}, {1366, 768}, {1366, 768}},
        // A 4:3 extended size widens the base by 16:12; windowed stays the base.
        {1024, 768, 1024, 768, {1024, 768}, {1365.3334f, 768}, {1024, 768}},
        // |3w - 4h| below 10 counts as 4:3 ...
        {1024, 768, 1280, 960, {1024, 768}, {1365.3334f, 768}, {1024, 768}},
        {1024, 768, 1280, 962, {1024, 768}, {1365.3334f, 768}, {1024, 768}},
        // ... 12 does not.
        {1024, 768, 1280, 963, {1024, 768}, {1280, 963}, {1280, 963}},
        // Only one base dimension zero keeps the base as given.
        {0, 768, 1366, 768, {0, 768}, {1366, 768}, {1366, 768}},
    };
    for (const WorldSizeCase& c : cases) {
        QeltApplicationDescriptor d;
        d.baseWidth = c.baseWidth;
        d.baseHeight = c.baseHeight;
        d.extendedWidth = c.extendedWidth;
        d.extendedHeight = c.extendedHeight;
        Vector2f base, extended, windowed;
        QeltApplication::computeWorldSizes(d, base, extended, windowed);
        SCOPED_TRACE(testing::Message() << c.extendedWidth << "x" << c.extendedHeight);
        EXPECT_FLOAT_EQ(base.x, c.base.x);
        EXPECT_FLOAT_EQ(base.y, c.base.y);
        EXPECT_FLOAT_EQ(extended.x, c.extended.x);
        EXPECT_FLOAT_EQ(extended.y, c.extended.y);
        EXPECT_FLOAT_EQ(windowed.x, c.windowed.x);
        EXPECT_FLOAT_EQ(windowed.y, c.windowed.y);
    }
}

// According to the cases, only the first argument counts, and only "0", "1", "2" and the
// lower-case "true" (read as 1) change the level. The values "3", "TRUE", "false", an empty string
// and no arguments at all keep the current level.
TEST(QeltApplicationConsole, RespondingChainLevelFromArguments) {
    const struct {
        std::vector<std::string> arguments;
        int current, expected;
    } cases[] = {
        {{}, 2, 2},
        {{"0"}, 2, 0},
        {{"1"}, 0, 1},
        {{"true"}, 0, 1},
        {{"2", "0"}, 0, 2},
        {{"3"}, 1, 1},
        {{"TRUE"}, 0, 0},
        {{"false"}, 2, 2},
        {{""}, 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QeltApplication::parseRespondingChainLogLevel(c.arguments, c.current), c.expected)
            << (c.arguments.empty() ? std::string("(none)") : c.arguments[0]);
    }
}

// The stamp is expected in the layout of the standard __DATE__ text followed by __TIME__: a
// three-letter month, a day padded with a space below 10, a four-digit year, then hh:mm:ss.
TEST(QeltApplicationVersion, BuildStampReadsAsMonthDayYearTime) {
    EXPECT_TRUE(std::regex_match(QeltApplication::buildStamp(),
                                 std::regex("[A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}")))
        << QeltApplication::buildStamp();
}

} // namespace
