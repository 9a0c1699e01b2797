/*
 * Checks the string table singleton by parsing text and reading it back through hasString and
 * getString, then checks file loading from Lua through the resource root. The tests cover the
 * value rules: BOM, joined lines, escapes, comments, and cut keys and values. They also cover
 * stopping on parse errors, duplicate-key warnings, the missing-key placeholder and the word
 * count. LogCapture counts log rows by their exact text, so each message asserted here must match
 * the manager's wording character for character.
 */
#include "support/LuaTestSupport.h"

#include "resources/ResourceManager.h"
#include "script/StringManager.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace QeltEngine;
using namespace QeltEngine::test;

namespace {

// The table lives in a process-wide instance, so contents stay between tests unless they are
// cleared.
StringManager* strings() { return StringManager::getInstance(); }

// Parses content as a fresh table.
void parse(const std::string& content) {
    // Clearing first gives each case a fresh table, so keys left by an earlier case cannot pass
    // hasString. The file name passed here is the one the parse-error messages are expected to
    // quote.
    strings()->clear();
    strings()->parseStrings(content, "Data/Text/Strings.txt");
}

// One row of ValueRules: the text to parse, the key to look up and the text getString must return.
// A null key means the 64-'k' key built in the loop.
struct ValueCase {
    const char* name;
    std::string content;
    const char* key;
    std::string expected;
};

} // namespace

TEST(StringTable, ValueRules) {
    const ValueCase cases[] = {
        {"plain", "A = \"hello\"", "A", "hello"},
        {"bom dropped", "\xEF\xBB\xBF" "A = \"x\"", "A", "x"},
        {"two lines, indented", "A = \"one   \n      two\"", "A", "one two"},
        {"crlf and blank lines", "A = \"one\r\n\r\n\ttwo\"", "A", "one two"},
        {"escapes", "A = \"a\\nb \\\"q\\\" c\\\\d \\t\"", "A", "a\nb \"q\" c\\d t"},
        {"comment lines", "; note\nA = \"v\" ; trailing\n;last", "A", "v"},
        {"no spaces", "A=\"v\"B=\"w\"", "B", "w"},
        {"unterminated value kept", "A = \"open to the end", "A", "open to the end"},
        {"backslash ends the text", "A = \"tail\\", "A", "tail"},
        {"NUL ends the text", std::string("A = \"ab\0cd\"", 11), "A", "ab"},
        {"empty value", "A = \"\"", "A", ""},
        {"70-byte key cut to 64", std::string(70, 'k') + " = \"long\"",
         nullptr, "long"},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        parse(c.content);
        // A null key marks the 70-byte key case: only the first 64 'k's are stored, so the lookup
        // uses exactly 64.
        std::string key = c.key ? c.key : std::string(64, 'k');
        EXPECT_TRUE(strings()->hasString(key));
        EXPECT_EQ(c.expected, strings()->getString(key));
    }
}

// The second assignment to K overwrites the first, and exactly one warning row is logged for it.
TEST(StringTable, DuplicateKeyWarnsAndTheLaterTextWins) {
    LogCapture log;
    parse("K = \"first\"\nK = \"second\"");
    EXPECT_EQ("second", strings()->getString("K"));
    EXPECT_EQ(1, log.count("String 'K' is already present in string manager. "
                           "Old value will be replaced."));
}

TEST(StringTable, ParseErrorStopsAndKeepsWhatCameBefore) {
    // Each case has a good line J, a malformed K and a good L. Parsing stops at K, so J survives
    // and L is never loaded. In the last case the text ends inside the key, which stops parsing
    // with no error row.
    const struct { const char* name; const char* content; const char* badKey; } cases[] = {
        {"no equals sign", "J = \"kept\"\nK \"value\"\nL = \"lost\"", "K"},
        {"no quote", "J = \"kept\"\nK = value\nL = \"lost\"", "K"},
        {"text ends after key and space", "J = \"kept\"\nK   ", "K"},
        {"text ends inside key: no message", "J = \"kept\"\nK", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        parse(c.content);
        EXPECT_EQ("kept", strings()->getString("J"));
        EXPECT_FALSE(strings()->hasString("L"));
        // The error row quotes the bad key, the file name given to parseStrings and the last key
        // that loaded.
        if (c.badKey) {
            EXPECT_EQ(1, log.count(std::string("Error parsing string '") + c.badKey +
                                   "' in 'Data/Text/Strings.txt'. Last loaded string key = 'J'."))
                << log.text();
        } else {
            EXPECT_EQ(0, log.count("Error parsing")) << log.text();
        }
    }
}

TEST(StringTable, LongValueIsBoundedNotOverrun) {
    LogCapture log;
    // The 20000-byte value is cut to kMaxValueLength with one warning row. Parsing then resumes
    // after its closing quote, so B still loads.
    parse("A = \"" + std::string(20000, 'x') + "\"\nB = \"after\"");
    EXPECT_EQ(StringManager::kMaxValueLength, strings()->getString("A").size());
    EXPECT_EQ("after", strings()->getString("B"));
    EXPECT_EQ(1, log.count("String 'A' is longer than"));
}

TEST(StringTable, MissingKeyAndWordCount) {
    parse("A = \"two words\"\nB = \"  single  \"");
    // A missing key yields the placeholder prefix followed by the key itself, and hasString
    // reports it absent.
    EXPECT_EQ("$ NO STRING $NOPE", strings()->getString("NOPE"));
    EXPECT_FALSE(strings()->hasString("NOPE"));
    // Words are counted across all values by whitespace: "two words" gives 2 and "  single  "
    // gives 1, for a total of 3.
    EXPECT_EQ(3u, strings()->countWords());
}

TEST(StringTable, FilesLoadThroughTheResourceRootAndLayerWithAppend) {
    // The process id in the folder name keeps test runs that happen at the same time from sharing
    // files.
    fs::path root = fs::temp_directory_path() / ("qelt-strings-" + std::to_string(::getpid()));
    fs::create_directories(root / "Data/Text");
    std::ofstream(root / "Data/Text/Strings.txt", std::ios::binary)
        << "\xEF\xBB\xBF; game texts\nTITLE = \"Game\"\nKEEP = \"base\"\n";
    std::ofstream(root / "Data/Text/More.txt", std::ios::binary) << "TITLE = \"Patched\"\n";
    ResourceManager::getInstance()->setResourceRoot(root.string());

    // The application publishes the instance as the global StringManager;
    // a separate name keeps the class table here.
    luabind::globals(luaState())["StringManagerInstance"] = strings();
    LogCapture log;
    // With append true, More.txt replaces TITLE (one "already present" row) while KEEP stays, so
    // the word count is Patched plus base, which is 2. Loading an absent file with append false
    // leaves TITLE unset, so it yields the placeholder, and the file's name appears in one row.
    ASSERT_TRUE(runLua(
        "StringManagerInstance:loadStrings('Data/Text/Strings.txt', false)\n"
        "local a = StringManagerInstance:getString('TITLE')\n"
        "StringManagerInstance:loadStrings('Data/Text/More.txt', true)\n"
        "layered = table.concat({a, StringManagerInstance:getString('TITLE'),\n"
        "  StringManagerInstance:getString('KEEP'),\n"
        "  tostring(StringManagerInstance:hasString('KEEP')),\n"
        "  StringManagerInstance:countWords()}, ' ')\n"
        "StringManagerInstance:loadStrings('Data/Text/Absent.txt', false)\n"
        "afterMissing = StringManagerInstance:getString('TITLE')\n"))
        << log.text();
    EXPECT_EQ("Game Patched base true 2", luaGlobalText("layered"));
    EXPECT_EQ("$ NO STRING $TITLE", luaGlobalText("afterMissing"));
    EXPECT_EQ(1, log.count("already present"));
    EXPECT_EQ(1, log.count("Absent.txt")) << log.text();
    std::error_code ec;
    // The error_code overload means a failed cleanup does not throw out of the test.
    fs::remove_all(root, ec);
}
