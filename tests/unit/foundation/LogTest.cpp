#include "foundation/Log.h"
#include "platform/os/SystemDescription.h"
#include "foundation/SystemTraits.h"
#include "support/TempFolder.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#include <luabind/luabind.hpp>

namespace fs = std::filesystem;
using namespace QeltEngine;

namespace {

const std::string kFooter =
    "</TBODY></TABLE></FONT><FONT color=\"#999999\"></P></FONT></BODY></HTML>";

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

// The row of the file format with a wildcard time stamp.
std::string rowPattern(const std::string& colour, const std::string& label, const std::string& escaped) {
    auto quote = [](const std::string& s) { return std::regex_replace(s, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"); };
    return "<TR>\n"
           "\t<TD width=\"12\" height=\"8\" valign=\"TOP\">\n"
           "\t\t<FONT color=\"#999999\" size=\"2\">\\d\\d:\\d\\d:\\d\\d: </FONT>\n"
           "\t</TD>\n"
           "\t<TD width=\"1800\" height=\"8\">\n"
           "\t\t<FONT size=\"2\">\n"
           "\t\t\t<FONT color=\"black\" size=\"2\"><STRONG><FONT color=\"" + quote(colour) + "\">" +
           quote(label) + ":</FONT></STRONG></FONT>\n"
           "\t\t\t" + quote(escaped) + "\t\t</FONT>\n"
           "\t</TD>\n"
           "</TR>\n";
}

SystemTraits sampleTraits() {
    SystemTraits t;
    t.osVersion = "6:1";
    t.osName = "Test OS 6.1 (Build 1)";
    t.computerName = "box";
    t.language = "en_GB.UTF-8";
    t.processor = "Vendor, Model, ~3000 Mhz";
    t.memory = "physical 4096.0 mb (available 2048.0 mb), virtual 0.0 mb (available 0.0 mb)";
    t.videoAdapter = "";
    return t;
}

// The log is one per program. A test that opened it in a temporary folder
// of its own moves it on to a folder that outlives the test, so the rows of
// the program's later tests still find their file. (The log keeps at most a
// hundred files there.)
void parkLog() {
    testing::internal::CaptureStdout();
    Log::getInstance()->init((fs::temp_directory_path() / "qelt-unit-test-logs").string() + "/");
    testing::internal::GetCapturedStdout();
}

class LogFile : public testing::Test {
protected:
    void TearDown() override { parkLog(); }
    void SetUp() override {
        Log::setEnabled(true);
        folder = dir.slash() + "logs/";
        testing::internal::CaptureStdout();
        SystemTraits traits = sampleTraits();
        log()->init(folder, &traits);
        initOutput = testing::internal::GetCapturedStdout();
    }
    Log* log() { return Log::getInstance(); }
    std::string file() { return readAll(log()->getFilePath()); }

    TempFolder dir;
    std::string folder;
    std::string initOutput;
};

} // namespace

TEST_F(LogFile, InitCreatesNamedFileWithHeaderMachineRowsAndFooter) {
    const std::string path = log()->getFilePath();
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(folder).parent_path());
    std::smatch name;
    std::string fileName = fs::path(path).filename().string();
    ASSERT_TRUE(std::regex_match(fileName, name,
                                 std::regex(R"(log-(\d{4})-(\d\d)-(\d\d)-(\d\d)-(\d\d)-(\d\d)\.html)")));
    const std::string text = file();
    const std::string title = "<TITLE>Game log for " + name[3].str() + "." + name[2].str() + "." + name[1].str() +
                              ", " + name[4].str() + ":" + name[5].str() + ":" + name[6].str() +
                              "</title></TITLE>\n";
    const std::string header = "<HTML>\n<HEAD>\n" + title +
                               "<BODY>\n<P><FONT face=\"Arial\" color=\"#999999\">\n"
                               "<TABLE id=\"LogTable\" cellSpacing=\"0\" cellPadding=\"0\" border=\"0\">\n"
                               "<TBODY>\n";
    ASSERT_EQ(text.compare(0, header.size(), header), 0) << text.substr(0, 400);
    EXPECT_TRUE(endsWith(text, kFooter));
    EXPECT_EQ(kFooter.size(), 70u);
    EXPECT_EQ(log()->getFooter(), kFooter);

    const SystemTraits t = sampleTraits();
    const std::string rule(118, '-');
    std::string rows = rowPattern("orange", rule, "") + rowPattern("orange", "OS Version", t.osVersion) +
                       rowPattern("orange", "OS", t.osName) + rowPattern("orange", "Computer", t.computerName) +
                       rowPattern("orange", "Language", t.language) +
                       rowPattern("orange", "Processor", t.processor) + rowPattern("orange", "Memory", t.memory) +
                       rowPattern("orange", "Video", t.videoAdapter) + rowPattern("orange", rule, "");
    std::string build = rowPattern("black", "Info", "Version build:") ;
    build = build.substr(0, build.find("Version build:") + 14) + R"([A-Z][a-z]{2} (&nbsp;)?\d{1,2} \d{4} &nbsp; \d\d:\d\d:\d\d\t\t</FONT>
	</TD>
</TR>
)";
    std::regex body(std::regex_replace(header, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + rows + build +
                    std::regex_replace(kFooter, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"));
    EXPECT_TRUE(std::regex_match(text, body)) << text;

    // The rows before the file existed went to standard output only.
    EXPECT_NE(initOutput.find("Log.init('" + folder + "')\n"), std::string::npos);
    EXPECT_NE(initOutput.find("Creating storage folder '" + folder + "'.\n"), std::string::npos);
    EXPECT_NE(initOutput.find("Creating log file '" + path + "'\n"), std::string::npos);
    EXPECT_TRUE(std::regex_search(initOutput, std::regex(R"(\nVersion build:[A-Z][a-z]{2} [ \d]\d \d{4}   \d\d:\d\d:\d\d\n)")));
    EXPECT_EQ(text.find("Log.init"), std::string::npos);
    EXPECT_EQ(text.find("Creating"), std::string::npos);
}

TEST_F(LogFile, EveryRowLeavesCompleteHtmlAndIsEchoedUnescaped) {
    const std::string messages[] = {"a  b<c>", "first\nsecond", "100% & more"};
    const std::string escaped[] = {"a &nbsp;b&lt;c&gt;", "first<BR/>\nsecond", "100% &amp; more"};
    std::size_t rowsBefore = count(file(), "<TR>");
    for (int i = 0; i < 3; ++i) {
        testing::internal::CaptureStdout();
        Log::writeInfo("%s", messages[i].c_str());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), messages[i] + "\n");
        std::string text = file();
        EXPECT_TRUE(endsWith(text, kFooter));
        EXPECT_EQ(count(text, kFooter), 1u);
        EXPECT_EQ(count(text, "<TR>"), rowsBefore + i + 1);
        EXPECT_TRUE(std::regex_search(text, std::regex(rowPattern("black", "Info", escaped[i]) + "</TBODY>")));
    }
    testing::internal::CaptureStdout();
    Log::writeError("e%d", 1);
    Log::writeWarning("w%s", "2");
    Log::writeRow("Custom", "purple", "r%c", '3');
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "e1\nw2\nr3\n");
    std::string text = file();
    std::size_t e = text.find(">Error:<"), w = text.find(">Warning:<"), r = text.find(">Custom:<");
    EXPECT_NE(e, std::string::npos);
    EXPECT_LT(e, w);
    EXPECT_LT(w, r);
    EXPECT_NE(text.find("<FONT color=\"red\">Error:"), std::string::npos);
    EXPECT_NE(text.find("<FONT color=\"blue\">Warning:"), std::string::npos);
    EXPECT_NE(text.find("<FONT color=\"purple\">Custom:"), std::string::npos);
}

TEST(LogEscape, FileEscapingTable) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"a  b<c>", "a &nbsp;b&lt;c&gt;"},
        {"two  blanks", "two &nbsp;blanks"},
        {"three   blanks", "three &nbsp; blanks"},
        {"four    blanks", "four &nbsp; &nbsp;blanks"},
        {"&lt;", "&amp;lt;"},
        {"x\ny", "x<BR/>\ny"},
        {"<<>>", "&lt;&lt;&gt;&gt;"},
    };
    for (const auto& c : cases) EXPECT_EQ(Log::escapeMessage(c.first), c.second) << c.first;
}

TEST_F(LogFile, DebugRowsOnlyForAllowedCategories) {
    testing::internal::CaptureStdout();
    Log::writeDebug("x", "hidden %d", 1);
    log()->allowDebug("x", true);
    EXPECT_TRUE(log()->isDebugAllowed("x"));
    EXPECT_FALSE(log()->isDebugAllowed("y"));
    Log::writeDebug("x", "shown %d", 2);
    Log::writeDebug("y", "other %d", 3);
    log()->allowDebug("x", false);
    Log::writeDebug("x", "hidden %d", 4);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "shown 2\n");
    std::string text = file();
    EXPECT_NE(text.find("<FONT color=\"green\">Debug:"), std::string::npos);
    EXPECT_EQ(text.find("hidden"), std::string::npos);
}

TEST_F(LogFile, BatchesNestTakeTextAndKeepOtherThreadsOut) {
    std::size_t rowsBefore = count(file(), "<TR>");
    testing::internal::CaptureStdout();
    std::string taken;
    {
        LogBatch outer;
        Log::writeInfo("outer 1");
        {
            LogBatch inner;
            Log::writeInfo("inner 1");
        }
        // The inner rows joined the outer batch: nothing written yet.
        EXPECT_EQ(count(file(), "<TR>"), rowsBefore);
        {
            LogBatch capture;
            Log::writeInfo("captured 1");
            // A row of another thread (the loader) is written at once and is
            // not captured with this thread's text.
            std::thread([] { Log::writeInfo("loader row"); }).join();
            Log::writeWarning("captured %d", 2);
            taken = capture.takeText();
        }
        EXPECT_EQ(count(file(), "<TR>"), rowsBefore + 1);
        Log::writeInfo("outer 2");
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(taken, "captured 1\ncaptured 2\n");
    EXPECT_EQ(out, "loader row\nouter 1\ninner 1\nouter 2\n");
    std::string text = file();
    EXPECT_TRUE(endsWith(text, kFooter));
    EXPECT_EQ(count(text, "<TR>"), rowsBefore + 4);
    std::size_t a = text.find("loader row"), b = text.find("outer 1"), c = text.find("inner 1"),
                d = text.find("outer 2");
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_LT(c, d);
    EXPECT_EQ(text.find("captured"), std::string::npos);
}

TEST_F(LogFile, ConcurrentRowsAndBatchesNeverInterleave) {
    std::size_t rowsBefore = count(file(), "<TR>");
    testing::internal::CaptureStdout();
    std::thread loader([] {
        for (int i = 0; i < 200; ++i) Log::writeInfo("loader %d", i);
    });
    for (int i = 0; i < 20; ++i) {
        LogBatch batch;
        for (int j = 0; j < 10; ++j) Log::writeInfo("main %d.%d", i, j);
    }
    loader.join();
    testing::internal::GetCapturedStdout();
    std::string text = file();
    EXPECT_TRUE(endsWith(text, kFooter));
    EXPECT_EQ(count(text, kFooter), 1u);
    EXPECT_EQ(count(text, "<TR>"), rowsBefore + 400);
    EXPECT_EQ(count(text, "</TR>"), rowsBefore + 400);
    // Each batch's ten rows sit together.
    for (int i = 0; i < 20; ++i) {
        std::size_t first = text.find("main " + std::to_string(i) + ".0\t");
        std::size_t last = text.find("main " + std::to_string(i) + ".9\t");
        ASSERT_NE(first, std::string::npos);
        EXPECT_EQ(text.substr(first, last - first).find("loader"), std::string::npos);
    }
}

TEST_F(LogFile, LongMessagesAreCutAndOffMeansSilent) {
    std::string longText(20000, 'a');
    testing::internal::CaptureStdout();
    Log::writeInfo("%s", longText.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(16383, 'a') + "\n");

    std::string before = file();
    Log::setEnabled(false);
    testing::internal::CaptureStdout();
    Log::writeError("not written");
    { LogBatch b; Log::writeInfo("nor this"); }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    Log::setEnabled(true);
    EXPECT_EQ(file(), before);
}

TEST_F(LogFile, LostFileReportsOpeningErrorAndRecovers) {
    const std::string path = log()->getFilePath();
    fs::remove(path);
    testing::internal::CaptureStdout();
    Log::writeInfo("row without file");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "LOG OPENING ERROR:  2\nrow without file\n");
    // Put a file back: the next row tries again.
    std::ofstream(path, std::ios::binary) << "<HTML>" << kFooter;
    testing::internal::CaptureStdout();
    Log::writeInfo("row again");
    testing::internal::GetCapturedStdout();
    std::string text = file();
    EXPECT_EQ(text.compare(0, 6, "<HTML>"), 0);
    EXPECT_NE(text.find("row again"), std::string::npos);
    EXPECT_TRUE(endsWith(text, kFooter));
}

TEST(LogOldFiles, KeepsNinetyNineOldLogsAndTouchesNothingElse) {
    TempFolder dir;
    const std::string folder = dir.slash();
    std::vector<std::string> names;
    for (int i = 0; i < 105; ++i) {
        char name[64];
        std::snprintf(name, sizeof(name), "log-2001-01-01-00-%02d-%02d.html", i / 60, i % 60);
        names.push_back(name);
        std::ofstream(folder + name) << "old";
    }
    const char* others[] = {"notes.html", "log-2000.txt", "mylog.html", "Log-2000-01-01-00-00-00.html"};
    for (const char* other : others) std::ofstream(folder + other) << "keep";
    fs::create_directory(folder + "log-1999-01-01-00-00-00.html");  // a folder, not a log

    testing::internal::CaptureStdout();
    Log::getInstance()->init(folder);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Storage folder '" + folder + "' exists."), std::string::npos);

    std::size_t logs = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string n = entry.path().filename().string();
        if (entry.is_regular_file() && n.rfind("log-", 0) == 0 && n.size() > 5 &&
            n.compare(n.size() - 5, 5, ".html") == 0)
            ++logs;
    }
    EXPECT_EQ(logs, 100u);
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(fs::exists(folder + names[i])) << names[i];
    for (int i = 6; i < 105; ++i) EXPECT_TRUE(fs::exists(folder + names[i])) << names[i];
    for (const char* other : others) EXPECT_TRUE(fs::exists(folder + other)) << other;
    EXPECT_TRUE(fs::is_directory(folder + "log-1999-01-01-00-00-00.html"));
    parkLog();
}

TEST(LogMachineRows, OwnDescriptionWhenNoneIsGiven) {
    TempFolder dir;
    Log::setSystemDescriber(&describeSystem);
    testing::internal::CaptureStdout();
    Log::getInstance()->init(dir.slash());
    std::string out = testing::internal::GetCapturedStdout();
    std::string text = readAll(Log::getInstance()->getFilePath());
    std::size_t at = 0;
    for (const char* label : {"OS Version", "OS", "Computer", "Language", "Processor", "Memory", "Video"}) {
        at = text.find(std::string("\"orange\">") + label + ":</FONT>", at);
        EXPECT_NE(at, std::string::npos) << label;
    }
    EXPECT_TRUE(std::regex_search(out, std::regex(
        R"(\nphysical \d+\.\d mb \(available \d+\.\d mb\), virtual \d+\.\d mb \(available \d+\.\d mb\)\n)")));
    EXPECT_TRUE(std::regex_search(out, std::regex(R"(\n.*, .*, ~\d+ Mhz\n)")));
    parkLog();
}

TEST_F(LogFile, ScriptFunctionsWriteRows) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luabind::open(L);
    Log::registerLua(L);
    testing::internal::CaptureStdout();
    int rc = luaL_dostring(L,
                           "WriteInfo('a  b<c>') WriteError('%s%d') WriteWarning('w')"
                           " WriteDebug('luacat', 'hidden') AllowDebug('luacat', true)"
                           " WriteDebug('luacat', 'shown') AllowDebug('luacat', false)"
                           " WriteDebug('luacat', 'hidden again')");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0) << lua_tostring(L, -1);
    EXPECT_EQ(out, "a  b<c>\n%s%d\nw\nshown\n");
    lua_close(L);
    std::string text = file();
    EXPECT_TRUE(std::regex_search(text, std::regex(rowPattern("black", "Info", "a &nbsp;b&lt;c&gt;"))));
    EXPECT_TRUE(std::regex_search(text, std::regex(rowPattern("red", "Error", "%s%d"))));
    EXPECT_TRUE(std::regex_search(text, std::regex(rowPattern("blue", "Warning", "w"))));
    EXPECT_TRUE(std::regex_search(text, std::regex(rowPattern("green", "Debug", "shown"))));
}
