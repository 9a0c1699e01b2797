#include "app/ScriptHelpers.h"

#include <gtest/gtest.h>

using namespace QeltEngine;

TEST(SavedFileNames, OnlyNamesInsideTheStorageFolderPass) {
    const struct { std::string name; bool safe; } cases[] = {
        {"save1.xml", true},
        {"profiles/slot..1.xml", true},
        {"a/b/c.png", true},
        {"", false},
        {"../outside.txt", false},
        {"a/../../b", false},
        {"a\\..\\b", false},
        {"..", false},
        {"/etc/passwd", false},
        {"\\server\\share", false},
        {"C:evil", false},
        {std::string("ok\0.txt", 7), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.safe, isSafeSavedFileName(c.name)) << "'" << c.name << "'";
}
