/*
 * Tests the program-wide HTML log. Init creates a named file with a header, start-up rows and a
 * footer. Each message is escaped into a table row placed just before the footer and echoed raw to
 * standard output. The tests also cover debug categories, per-thread batches, long messages, a
 * lost file, pruning of old files, Lua bindings, and folding repeated rows into one counting row.
 * The LogFile fixture re-initialises the singleton in a fresh temporary folder for every test and
 * parks it in a lasting folder afterwards. File text is parsed back with rowsOf, and folding cases
 * are written as short tokens and unfolded again to compare with the echoed output.
 */
#include "foundation/Log.h"
#include "foundation/LuaCheckedPtrBinding.h"
#include "platform/os/SystemDescription.h"
#include "foundation/SystemTraits.h"
#include "support/TempFolder.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace fs = std::filesystem;
using namespace QeltEngine;

namespace {

// Every write must leave the file ending in exactly this text, once; tests check this after each
// row.
const std::string kFooter =
    "</TBODY></TABLE></FONT><FONT color=\"#999999\"></P></FONT></BODY></HTML>";

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The size check comes first so the compare offset cannot wrap below zero.
bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Counts matches that do not overlap, because the search resumes after each one; "aaaa" holds "aa"
// twice.
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

// The row of the file format with a wildcard time stamp.
std::string rowPattern(const std::string& colour, const std::string& label, const std::string& escaped) {
    // quote escapes the regex metacharacters so label, colour and message match literally, while
    // the time cell stays a \d wildcard.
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

// A fixed machine description lets the start-up rows be matched exactly. The empty video entry
// checks that an empty value still gets its row.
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
    // Init prints its start-up rows to standard output; capturing them keeps the test output
    // quiet, and the text is thrown away.
    testing::internal::CaptureStdout();
    Log::getInstance()->init((fs::temp_directory_path() / "qelt-unit-test-logs").string() + "/");
    testing::internal::GetCapturedStdout();
}

class LogFile : public testing::Test {
protected:
    void TearDown() override { parkLog(); }
    // setEnabled(true) undoes an earlier test that switched the log off. Passing the traits makes
    // the machine rows use sampleTraits instead of the real system. initOutput keeps what init
    // printed before the file existed.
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
    // parent_path of a folder path ending in a slash is that folder itself, so this compares the
    // folders.
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(folder).parent_path());
    std::smatch name;
    std::string fileName = fs::path(path).filename().string();
    // The six groups are year, month, day, hour, minute and second. The title below writes them
    // back as day.month.year, hour:minute:second.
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
    // rowsOf and the other checks depend on this exact footer, 70 bytes long.
    EXPECT_EQ(kFooter.size(), 70u);
    EXPECT_EQ(log()->getFooter(), kFooter);

    const SystemTraits t = sampleTraits();
    // The machine rows are framed by two orange rule rows of 118 dashes, making nine rows before
    // the build row.
    const std::string rule(118, '-');
    std::string rows = rowPattern("orange", rule, "") + rowPattern("orange", "OS Version", t.osVersion) +
                       rowPattern("orange", "OS", t.osName) + rowPattern("orange", "Computer", t.computerName) +
                       rowPattern("orange", "Language", t.language) +
                       rowPattern("orange", "Processor", t.processor) + rowPattern("orange", "Memory", t.memory) +
                       rowPattern("orange", "Video", t.videoAdapter) + rowPattern("orange", rule, "");
    std::string build = rowPattern("black", "Info", "Version build:") ;
    // The build time stamp is padded with blanks on standard output. In the file, escaping turns
    // two blanks into " &nbsp;" and three into " &nbsp; ", so the pattern allows an optional
    // &nbsp; before a one-digit day and needs " &nbsp; " before the time.
    build = build.substr(0, build.find("Version build:") + 14) + R"([A-Z][a-z]{2} (&nbsp;)?\d{1,2} \d{4} &nbsp; \d\d:\d\d:\d\d\t\t</FONT>
	</TD>
</TR>
)";
    // The whole file must be exactly the header, the nine machine rows, the build row and the
    // footer. These are the ten start-up rows that rowsAfterStart later skips.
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

// Each row is echoed raw with a newline. In the file it is added just before </TBODY>, the single
// footer is written again after it, and exactly one <TR> is added per row.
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
    // The three rows keep their order, with red for Error, blue for Warning and the caller's
    // colour for writeRow.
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

// In a run of blanks the first stays a space, then &nbsp; and space alternate: two blanks give "
// &nbsp;", four give " &nbsp; &nbsp;". An ampersand is always escaped, so "&lt;" is not kept as an
// entity, and a newline becomes <BR/> followed by the newline.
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

// A debug row is written only while its category is allowed. Rows that are not allowed leave
// nothing on standard output or in the file, and allowing "x" does not allow "y".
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
            // A nested batch hands its rows to the enclosing one, so nothing reaches the file
            // until the outer batch closes.
            LogBatch inner;
            Log::writeInfo("inner 1");
        }
        // The inner rows joined the outer batch: nothing written yet.
        EXPECT_EQ(count(file(), "<TR>"), rowsBefore);
        {
            // A batch whose text is taken keeps those rows out of both the file and standard
            // output; neither shows "captured".
            LogBatch capture;
            Log::writeInfo("captured 1");
            // A row of another thread (the loader) is written at once and is
            // not captured with this thread's text.
            std::thread([] { Log::writeInfo("loader row"); }).join();
            Log::writeWarning("captured %d", 2);
            taken = capture.takeText();
        }
        // Only the loader row is in the file here; the outer batch still holds its rows.
        EXPECT_EQ(count(file(), "<TR>"), rowsBefore + 1);
        Log::writeInfo("outer 2");
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(taken, "captured 1\ncaptured 2\n");
    EXPECT_EQ(out, "loader row\nouter 1\ninner 1\nouter 2\n");
    std::string text = file();
    EXPECT_TRUE(endsWith(text, kFooter));
    // Four rows in total: the loader row, then the outer batch's three in the order they were
    // written.
    EXPECT_EQ(count(text, "<TR>"), rowsBefore + 4);
    std::size_t a = text.find("loader row"), b = text.find("outer 1"), c = text.find("inner 1"),
                d = text.find("outer 2");
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_LT(c, d);
    EXPECT_EQ(text.find("captured"), std::string::npos);
}

// The 200 loader rows and 20 batches of ten give 400 rows, and each batch's ten rows reach the
// file with no loader row between them.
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
    // All messages differ, so none fold, and every <TR> has its </TR>.
    EXPECT_EQ(count(text, "<TR>"), rowsBefore + 400);
    EXPECT_EQ(count(text, "</TR>"), rowsBefore + 400);
    // Each batch's ten rows sit together.
    for (int i = 0; i < 20; ++i) {
        // In the row format a message is followed by a tab, so the tab anchors the search at the
        // end of the message.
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
    // The 20000-byte message is cut to 16383 bytes before it is echoed.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(16383, 'a') + "\n");

    std::string before = file();
    // While the log is off, rows and batch rows alike print nothing and leave the file byte for
    // byte as it was.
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
    // With the file gone, a line reporting the opening failure comes first and the row is still
    // echoed.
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

// Uses its own folder, with no fixture, and parks the log at the end so later tests still have a
// file.
TEST(LogOldFiles, KeepsNinetyNineOldLogsAndTouchesNothingElse) {
    TempFolder dir;
    const std::string folder = dir.slash();
    std::vector<std::string> names;
    for (int i = 0; i < 105; ++i) {
        char name[64];
        // The minute and second come from i, so name order follows i; for example i = 61 gives
        // 00-01-01.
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
    // The folder already exists, so init reports that and does not create it.
    EXPECT_NE(out.find("Storage folder '" + folder + "' exists."), std::string::npos);

    std::size_t logs = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string n = entry.path().filename().string();
        // Counts regular files named with a lowercase "log-" prefix and ending in ".html". That
        // leaves out the other names and the folder that only looks like a log.
        if (entry.is_regular_file() && n.rfind("log-", 0) == 0 && n.size() > 5 &&
            n.compare(n.size() - 5, 5, ".html") == 0)
            ++logs;
    }
    // 99 old logs plus the new one make 100. The six removed are the lowest i, the earliest names,
    // and nothing else in the folder is touched.
    EXPECT_EQ(logs, 100u);
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(fs::exists(folder + names[i])) << names[i];
    for (int i = 6; i < 105; ++i) EXPECT_TRUE(fs::exists(folder + names[i])) << names[i];
    for (const char* other : others) EXPECT_TRUE(fs::exists(folder + other)) << other;
    EXPECT_TRUE(fs::is_directory(folder + "log-1999-01-01-00-00-00.html"));
    parkLog();
}

TEST(LogMachineRows, OwnDescriptionWhenNoneIsGiven) {
    TempFolder dir;
    // With no traits passed to init, the machine rows come from the describer set here. The labels
    // must appear in this order, each after the one before.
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
    // WriteError receives '%s%d' as the message itself, not as a format, so it is echoed and
    // written literally. Debug rows appear only between the two AllowDebug calls.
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

namespace {

struct FileRow {
    std::string colour, label, message;  // the message as escaped in the file
};

// The rows of a log file, each read against the row format. A file that is
// not the header, whole rows and the footer fails the test.
std::vector<FileRow> rowsOf(const std::string& text) {
    static const std::string timeOpen =
        "<TR>\n\t<TD width=\"12\" height=\"8\" valign=\"TOP\">\n\t\t<FONT color=\"#999999\" size=\"2\">";
    static const std::string labelOpen =
        "</FONT>\n\t</TD>\n\t<TD width=\"1800\" height=\"8\">\n\t\t<FONT size=\"2\">\n"
        "\t\t\t<FONT color=\"black\" size=\"2\"><STRONG><FONT color=\"";
    static const std::string labelClose = ":</FONT></STRONG></FONT>\n\t\t\t";
    static const std::string rowClose = "\t\t</FONT>\n\t</TD>\n</TR>\n";
    static const std::regex time(R"(\d\d:\d\d:\d\d: )");
    std::vector<FileRow> rows;
    std::size_t at = text.find("<TBODY>\n");
    EXPECT_TRUE(at != std::string::npos && endsWith(text, kFooter)) << "not a complete log file";
    if (at == std::string::npos || !endsWith(text, kFooter)) return rows;
    // 8 is the length of "<TBODY>\n".
    at += 8;
    const std::size_t end = text.size() - kFooter.size();
    while (at < end) {
        FileRow row;
        bool whole = text.compare(at, timeOpen.size(), timeOpen) == 0 &&
                     std::regex_match(text.substr(at + timeOpen.size(), 10), time) &&
                     text.compare(at + timeOpen.size() + 10, labelOpen.size(), labelOpen) == 0;
        std::size_t colourEnd = std::string::npos, labelEnd = std::string::npos, messageEnd = std::string::npos;
        if (whole) {
            const std::size_t colour = at + timeOpen.size() + 10 + labelOpen.size();
            colourEnd = text.find("\">", colour);
            labelEnd = text.find(labelClose, colourEnd);
            messageEnd = text.find(rowClose, labelEnd);
            // The row must close before the footer starts, so a row cannot take text from the
            // footer.
            whole = messageEnd != std::string::npos && messageEnd + rowClose.size() <= end;
            if (whole) {
                row.colour = text.substr(colour, colourEnd - colour);
                row.label = text.substr(colourEnd + 2, labelEnd - colourEnd - 2);
                row.message = text.substr(labelEnd + labelClose.size(), messageEnd - labelEnd - labelClose.size());
            }
        }
        EXPECT_TRUE(whole) << "no row at byte " << at << ": " << text.substr(at, 300);
        if (!whole) break;
        rows.push_back(row);
        at = messageEnd + rowClose.size();
    }
    return rows;
}

// The rows written after a log's start-up rows (header rows and the build).
std::vector<FileRow> rowsAfterStart(const std::string& text) {
    std::vector<FileRow> rows = rowsOf(text);
    // Drops the ten start-up rows: nine machine rows and the build row. The min keeps the erase in
    // range for a shorter file.
    rows.erase(rows.begin(), rows.begin() + std::min<std::size_t>(rows.size(), 10));
    return rows;
}

// "The 3 rows above came again in the same order: 5 rows more, the last at
// 12:34:56." with any time; a row repeated alone is "The row above ...".
bool isRepeatedRow(const FileRow& row, std::size_t cycle, std::size_t folded) {
    // A count of one reads "1 row more". Summary rows have the label Repeated and the colour gray.
    const std::string rows = folded == 1 ? " row more" : " rows more";
    const std::string head = cycle == 1 ? "The row above came again: "
                                        : "The " + std::to_string(cycle) + " rows above came again in the same order: ";
    return row.colour == "gray" && row.label == "Repeated" &&
           std::regex_match(row.message, std::regex(head + std::to_string(folded) + rows +
                                                    R"(, the last at \d\d:\d\d:\d\d\.)"));
}

// A row of a folding case: "A" an Info row "A", "E:A" an Error row "A";
// "*3x5" the summary of a cycle of 3 rows that came again 5 rows more.
void writeToken(const std::string& token) {
    if (token.compare(0, 2, "E:") == 0) Log::writeError("%s", token.substr(2).c_str());
    else Log::writeInfo("%s", token.c_str());
}

// For "*3x5", the text before the 'x' gives cycle 3 and the text after it gives 5. Error tokens
// compare only label and message; Info tokens also need black.
bool rowIs(const FileRow& row, const std::string& token) {
    if (token[0] == '*') {
        const std::size_t x = token.find('x');
        return isRepeatedRow(row, std::stoul(token.substr(1, x - 1)), std::stoul(token.substr(x + 1)));
    }
    if (token.compare(0, 2, "E:") == 0) return row.label == "Error" && row.message == token.substr(2);
    return row.label == "Info" && row.colour == "black" && row.message == token;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Splits on any whitespace, so a case string lists its tokens separated by single blanks.
std::vector<std::string> tokens(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string token; in >> token;) out.push_back(token);
    return out;
}

// `rows` distinct rows ("c0" ...), the whole cycle `times` times.
std::string cycleOf(int rows, int times) {
    // cycleOf(2, 2) gives "c0 c1 c0 c1 ".
    std::string text;
    for (int t = 0; t < times; ++t)
        for (int r = 0; r < rows; ++r) text += "c" + std::to_string(r) + " ";
    return text;
}

// The messages the file stands for: each "Repeated" row unfolded into the
// rows it counts, the cycle of rows above it again and again.
std::vector<std::string> unfold(const std::vector<FileRow>& rows) {
    static const std::regex repeated(
        R"(The (row|(\d+) rows) above came again(?: in the same order)?: (\d+) rows? more, the last at .*)");
    std::vector<std::string> out;
    for (const FileRow& row : rows) {
        std::smatch m;
        if (row.label != "Repeated" || !std::regex_match(row.message, m, repeated)) {
            out.push_back(row.message);
            continue;
        }
        const std::size_t cycle = m[2].matched ? std::stoul(m[2].str()) : 1;
        if (cycle > out.size()) {
            ADD_FAILURE() << "a summary of " << cycle << " rows below " << out.size();
            break;
        }
        // The cycle is copied before appending, because push_back may reallocate out.
        const std::vector<std::string> above(out.end() - static_cast<long>(cycle), out.end());
        for (std::size_t i = 0, n = std::stoul(m[3].str()); i < n; ++i) out.push_back(above[i % cycle]);
    }
    return out;
}

std::string describe(const std::vector<FileRow>& rows) {
    std::string text;
    for (const FileRow& row : rows) text += row.label + ": " + row.message + "\n";
    return text;
}

} // namespace

// Rows that repeat the rows just written, one row or a cycle of them, stand
// in the file as one "Repeated" row that counts them; standard output still
// shows every row, and the file is complete after each one.
TEST_F(LogFile, RepeatedRowsFoldIntoOneCountingRow) {
    struct Case {
        const char* name;
        std::string written;
        std::string inFile;
    };
    const Case cases[] = {
        {"one row repeated", "A A A A A", "A *1x4"},
        {"one row twice", "A A", "A *1x1"},
        {"a cycle of three", "A B C A B C A B C", "A B C *3x6"},
        {"a cycle folds only once it came again whole", "A B C A B", "A B C A B"},
        {"rows alike far apart (the header's rules)", "R x y z R", "R x y z R"},
        {"same text, other label", "A E:A A E:B", "A E:A A E:B"},
        {"a row out of order ends the summary, its partial cycle counted, and is written",
         "A B C A B C A B X A B C A B C", "A B C *3x5 X A B C *3x3"},
        {"after a summary the rows before it are forgotten", "A A A X A A", "A *1x2 X A *1x1"},
        {"the shortest cycle wins", "A B A B A B A A", "A B *2x5 A"},
        {"a cycle of 64 rows folds", cycleOf(64, 3), cycleOf(64, 1) + "*64x128"},
        {"a cycle of 65 rows is too long to fold", cycleOf(65, 2), cycleOf(65, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp again gives each case a new log file.
        SetUp();  // a fresh log file for each case
        std::string out;
        for (const std::string& token : tokens(c.written)) {
            testing::internal::CaptureStdout();
            writeToken(token);
            out += testing::internal::GetCapturedStdout();
            // rowsOf records a failure itself if the file is not whole after any single row.
            rowsOf(file());  // complete after every row
        }
        std::string echoed;
        for (const std::string& token : tokens(c.written))
            echoed += (token.compare(0, 2, "E:") == 0 ? token.substr(2) : token) + "\n";
        EXPECT_EQ(out, echoed);
        const std::vector<FileRow> rows = rowsAfterStart(file());
        const std::vector<std::string> wanted = tokens(c.inFile);
        bool same = rows.size() == wanted.size();
        for (std::size_t i = 0; same && i < rows.size(); ++i) same = rowIs(rows[i], wanted[i]);
        EXPECT_TRUE(same) << "wanted " << c.inFile << "\ngot\n" << describe(rows);
    }
}

// A game that asks each frame, under pcall, about 20 entities destroyed
// long ago: the first refusal of each writes the long row with the deletion
// cause, every later one the short row, 20 different rows every frame.
TEST_F(LogFile, TheDeadChecksOfSixHundredFramesStaySmallOnDisk) {
    const std::string cause = "Lua call stack:\n" + std::string(3000, 'x');
    testing::internal::CaptureStdout();
    for (int id = 100; id < 120; ++id)
        Log::writeError("Accessing deleted object with ID %d\nDeletion cause: %s", id, cause.c_str());
    const std::uintmax_t causes = fs::file_size(log()->getFilePath());
    std::uintmax_t shortRow = 0;
    for (int frame = 0; frame < 600; ++frame) {
        for (int id = 100; id < 120; ++id) {
            Log::writeError("Accessing deleted object with ID %d (deletion cause above).", id);
            // The growth from the first short row is the on-disk size of one short row, used to
            // estimate the size without folding.
            if (!shortRow) shortRow = fs::file_size(log()->getFilePath()) - causes;
        }
    }
    const std::string out = testing::internal::GetCapturedStdout();
    // Standard output still shows all 12000 short rows and the 20 causes once each.
    EXPECT_EQ(count(out, "(deletion cause above).\n"), 12000u);
    EXPECT_EQ(count(out, "Deletion cause: "), 20u);

    const std::uintmax_t size = fs::file_size(log()->getFilePath());
    const std::uintmax_t unfolded = causes + 600 * 20 * shortRow;
    EXPECT_LT(size, 2u * 1024 * 1024);
    // The folded file must be more than twenty times smaller than that estimate.
    EXPECT_LT(size * 20, unfolded) << size << " bytes, unfolded " << unfolded;
    const std::vector<FileRow> rows = rowsAfterStart(file());
    ASSERT_EQ(rows.size(), 41u) << describe(rows);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(rows[i].message.find("Accessing deleted object with ID " + std::to_string(100 + i) +
                                       "<BR/>\nDeletion cause: Lua call stack:"), 0u);
        EXPECT_EQ(rows[20 + i].message,
                  "Accessing deleted object with ID " + std::to_string(100 + i) + " (deletion cause above).");
    }
    EXPECT_TRUE(isRepeatedRow(rows[40], 20, 600 * 20 - 20)) << rows[40].message;
}

// A batch's rows fold as they reach the file, together with the rows before
// the batch; its text (a capture) still holds every row.
TEST_F(LogFile, BatchedRowsFoldLikeSingleRows) {
    testing::internal::CaptureStdout();
    {
        LogBatch batch;
        for (int i = 0; i < 3; ++i) {
            Log::writeInfo("A");
            Log::writeInfo("B");
        }
    }
    const std::vector<FileRow> afterFirstBatch = rowsAfterStart(file());
    Log::writeInfo("A");
    {
        LogBatch batch;
        Log::writeInfo("B");
        Log::writeInfo("A");
        Log::writeInfo("X");
        Log::writeInfo("X");
    }
    std::string taken;
    {
        LogBatch capture;
        for (int i = 0; i < 3; ++i) Log::writeInfo("X");
        taken = capture.takeText();
    }
    Log::writeInfo("X");
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(afterFirstBatch.empty());
    EXPECT_TRUE(rowIs(afterFirstBatch.back(), "*2x4"));
    EXPECT_EQ(taken, "X\nX\nX\n");
    EXPECT_EQ(out, "A\nB\nA\nB\nA\nB\nA\nB\nA\nX\nX\nX\n");
    const std::vector<FileRow> rows = rowsAfterStart(file());
    const std::vector<std::string> wanted = tokens("A B *2x7 X *1x2");
    ASSERT_EQ(rows.size(), wanted.size()) << describe(rows);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_TRUE(rowIs(rows[i], wanted[i])) << describe(rows);
}

// The file changed behind the log's back between two rows: what it noted of
// the file no longer holds, so the next row is appended after what the other
// writer left, never written over it, and the rows after it fold anew.
TEST_F(LogFile, AFileChangedByAnotherWriterIsOnlyAppendedTo) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> change;  // the file's text, changed
    };
    const Case cases[] = {
        {"a note put in before the footer",
         [](const std::string& text) {
             return text.substr(0, text.size() - kFooter.size()) + "<!-- note -->" + kFooter;
         }},
        {"the file emptied to a header of another's",
         [](const std::string&) { return "<HTML><!-- note -->" + kFooter; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        testing::internal::CaptureStdout();
        for (int i = 0; i < 3; ++i) Log::writeInfo("A");
        const std::string changed = c.change(file());
        std::ofstream(log()->getFilePath(), std::ios::binary | std::ios::trunc) << changed;
        for (int i = 0; i < 3; ++i) Log::writeInfo("A");
        testing::internal::GetCapturedStdout();
        const std::string text = file();
        const std::string kept = changed.substr(0, changed.size() - kFooter.size());
        ASSERT_EQ(text.compare(0, kept.size(), kept), 0) << text;
        EXPECT_TRUE(endsWith(text, kFooter));
        EXPECT_EQ(count(text, kFooter), 1u);
        // After the other writer's text: the row, then its repeats folded.
        const std::string after = "<HTML>\n<HEAD>\n<TITLE></TITLE>\n<BODY>\n<TBODY>\n" + text.substr(kept.size());
        const std::vector<FileRow> rows = rowsOf(after);
        ASSERT_EQ(rows.size(), 2u) << text;
        EXPECT_TRUE(rowIs(rows[0], "A"));
        EXPECT_TRUE(rowIs(rows[1], "*1x2"));
    }
}

// Rows of the loader thread come between the main thread's batches: however
// they interleave, the file unfolds to exactly the rows standard output
// showed, in their order.
TEST_F(LogFile, RowsOfTwoThreadsFoldWithoutLosingOne) {
    testing::internal::CaptureStdout();
    std::thread loader([] {
        for (int i = 0; i < 400; ++i) Log::writeInfo("loader %d", i / 100);
    });
    for (int i = 0; i < 40; ++i) {
        LogBatch batch;
        for (int j = 0; j < 10; ++j) Log::writeInfo("main %d", j % 2);
    }
    loader.join();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::vector<std::string> echoed = linesOf(out);
    // Unfolding the summaries must give back the 800 echoed lines exactly, in order.
    const std::vector<std::string> inFile = unfold(rowsAfterStart(file()));
    EXPECT_EQ(echoed.size(), 800u);
    EXPECT_TRUE(inFile == echoed) << inFile.size() << " rows in the file, " << echoed.size() << " echoed";
    // Fewer than 400 <TR> for 800 rows plus the start-up rows shows that folding took place.
    EXPECT_LT(count(file(), "<TR>"), 400u);
}
