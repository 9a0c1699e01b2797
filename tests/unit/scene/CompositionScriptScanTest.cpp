#include "scene/CompositionScriptScan.h"

#include <gtest/gtest.h>

using namespace QeltEngine;
using Names = std::vector<std::string>;

TEST(CompositionScriptScan, TopLevelBuildersInByteOrder) {
    const std::string script =
        "outro = function()\n  local b = makeButton()\n  return b\nend\n"
        "intro = function()\n  return makeButton()\nend\n"
        "makeButton = function()\n  return CreateCompositionSequence()\nend\n"
        "Zeta = function()\nend\n";
    EXPECT_EQ(CompositionScriptScan::findTopLevelBuilders(script), (Names{"Zeta", "intro", "outro"}));
}

TEST(CompositionScriptScan, CallRules) {
    struct Case {
        const char* script;
        Names expected;
    } cases[] = {
        // "on" is a suffix of "function": every definition line calls it.
        {"on = function()\nend\nintro = function()\nend\n", {"intro"}},
        // A call inside a comment counts.
        {"a = function()\nend\n-- a() is made elsewhere\nb = function()\nend\n", {"b"}},
        // A longer name ending in the builder's name counts as a call.
        {"intro = function()\nend\nplayintro()\n", {}},
        // A blank before the parentheses or arguments do not count.
        {"intro = function()\nend\nintro ()\nintro(1)\n", {"intro"}},
        // Other definition forms are not builders; local ones keep their prefix.
        {"function f()\nend\ng=function()\nend\nlocal h = function()\nend\n", {"localh"}},
        // Tabs stay in the name.
        {"\tx = function()\nend\n", {"\tx"}},
        // CRLF and blank lines change nothing; a name defined twice is one entry.
        {"a = function()\r\n\r\n\r\nend\r\na = function()\r\nend\r\n", {"a"}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompositionScriptScan::findTopLevelBuilders(c.script), c.expected) << c.script;
}

TEST(CompositionScriptScan, SplitLinesDropsEmptyLines) {
    EXPECT_EQ(CompositionScriptScan::splitLines("a\r\n\nb\rc\n"), (Names{"a", "b", "c"}));
    EXPECT_EQ(CompositionScriptScan::splitLines("\n\nx"), (Names{"x"}));
}

// A file of 50,000 builders, each calling the next: the scan finds every
// call in one pass over the text, whatever the number of builders.
TEST(CompositionScriptScan, ManyBuildersAreScannedInOnePass) {
    const int count = 50000;
    std::string script;
    for (int i = 1; i <= count; ++i) {
        script += "b" + std::to_string(i) + " = function()\n";
        if (i < count) script += "  return b" + std::to_string(i + 1) + "()\n";
        script += "end\n";
    }
    EXPECT_EQ(CompositionScriptScan::findTopLevelBuilders(script), (Names{"b1"}));
}
