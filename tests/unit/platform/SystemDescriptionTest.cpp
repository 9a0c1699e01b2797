/*
 * Checks the text helpers behind the system description on fixed inputs, then only the shapes of
 * the texts and memory figures read from the machine the tests run on, since their values vary. It
 * also checks that only web and file URLs pass the desktop-open filter, and that detached launches
 * take an argument list whose first item is looked up as a program name rather than handed to a
 * shell.
 */
#include "platform/os/DesktopOpen.h"
#include "platform/os/SystemDescription.h"
#include "foundation/SystemTraits.h"
#include <gtest/gtest.h>
#include <regex>

using namespace QeltEngine;

// The release string yields its first two numbers joined by a colon, so any suffix such as
// "-18-amd64" or "-rc1" is dropped; text with no leading numbers, or an empty string, gives
// "Unknown".
TEST(SystemDescription, TextRulesTable) {
    const std::pair<std::string, std::string> releases[] = {
        {"6.1.0-18-amd64", "6:1"}, {"5.15.0", "5:15"}, {"10.2-rc1", "10:2"}, {"garbage", "Unknown"}, {"", "Unknown"},
    };
    for (const auto& r : releases) EXPECT_EQ(osVersionFromRelease(r.first), r.second) << r.first;

    const std::string osRelease = "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n";
    // Surrounding double quotes are removed from the value, while an unquoted value such as ID
    // comes back as written.
    EXPECT_EQ(valueOfAssignment(osRelease, "PRETTY_NAME"), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(valueOfAssignment(osRelease, "ID"), "debian");
    EXPECT_EQ(valueOfAssignment(osRelease, "NAME"), "Debian GNU/Linux");
    // A key with no line in the text gives an empty string rather than an error.
    EXPECT_EQ(valueOfAssignment(osRelease, "VERSION"), "");

    // Keys are followed by one or more tabs before the colon ("cpu MHz" has two), and the value
    // after ": " comes back without the separator.
    const std::string cpuinfo = "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Some CPU @ 2.10GHz\ncpu MHz\t\t: 2095.078\n";
    EXPECT_EQ(valueOfColonField(cpuinfo, "vendor_id"), "GenuineIntel");
    EXPECT_EQ(valueOfColonField(cpuinfo, "model name"), "Some CPU @ 2.10GHz");
    EXPECT_EQ(valueOfColonField(cpuinfo, "cpu MHz"), "2095.078");
    EXPECT_EQ(valueOfColonField(cpuinfo, "flags"), "");

    // Figures are 32-bit byte counts: 4 GiB and more show as 4096.0.
    EXPECT_EQ(formatMemoryDescription(2147483648ull, 1073741824ull, 0, 0),
              "physical 2048.0 mb (available 1024.0 mb), virtual 0.0 mb (available 0.0 mb)");
    // 8 GiB and 16 GiB both show as 4096.0, while 1048576 * 3 / 2 = 1572864 bytes is exactly 1.5
    // mb.
    EXPECT_EQ(formatMemoryDescription(16ull << 30, 8ull << 30, 4ull << 30, 1048576ull * 3 / 2),
              "physical 4096.0 mb (available 4096.0 mb), virtual 4096.0 mb (available 1.5 mb)");
}

TEST(SystemDescription, MachineTextsHaveTheirShapes) {
    SystemTraits t;
    describeSystem(t);
    EXPECT_TRUE(std::regex_match(t.osVersion, std::regex(R"(\d+:\d+)"))) << t.osVersion;
    EXPECT_NE(t.osName.find("(Build "), std::string::npos) << t.osName;
    EXPECT_FALSE(t.computerName.empty());
    EXPECT_TRUE(std::regex_match(t.processor, std::regex(R"(.*, .*, ~\d+ Mhz)"))) << t.processor;
    EXPECT_TRUE(std::regex_match(t.memory, std::regex(
        R"(physical \d+\.\d mb \(available \d+\.\d mb\), virtual \d+\.\d mb \(available \d+\.\d mb\))")))
        << t.memory;
    EXPECT_GT(getTotalPhysMemory(), 0u);
    // Available memory may be lower than or equal to the total, but never above it.
    EXPECT_LE(getAvailablePhysMemory(), getTotalPhysMemory());
    ProcessMemory m = getProcessMemory();
    EXPECT_GT(m.resident, 0u);
    // The peak is recorded over the process's life, so it can never be below the current resident
    // size.
    EXPECT_GE(m.peakResident, m.resident);
}

TEST(DesktopOpen, OnlyWebAndFileUrlsAreOpenable) {
    const std::pair<const char*, bool> cases[] = {
        {"http://example.org/", true},
        {"https://example.org/a?b=c", true},
        {"HTTPS://EXAMPLE.ORG", true},
        {"file:///tmp/readme.txt", true},
        {"ftp://example.org", false},
        {"javascript:alert(1)", false},
        {"/usr/bin/xterm", false},
        {"xterm", false},
        {"-e", false},
        {"http:", false},
        {"", false},
        {"https://example.org/\nfile:///etc/passwd", false},
    };
    // Matching of the scheme ignores case; a bare "http:" with nothing after it, plain paths,
    // option-like text and a URL carrying a line break are all refused.
    for (const auto& c : cases) EXPECT_EQ(isOpenableUrl(c.first), c.second) << c.first;
    // Refused before anything is started.
    EXPECT_FALSE(openUrl("smb://server/share"));
    EXPECT_FALSE(openUrl("  \n"));
    EXPECT_FALSE(openLocalPath(""));
}

TEST(DesktopOpen, SpawnsWithoutAShell) {
    EXPECT_TRUE(spawnDetached({"true"}));
    // A program that cannot be found makes the launch report failure instead of returning true for
    // a started child.
    EXPECT_FALSE(spawnDetached({"qelt-no-such-program-xyz"}));
    // An empty argument list has no program to run, so it is refused.
    EXPECT_FALSE(spawnDetached({}));
    // Shell syntax is an ordinary argument, never interpreted.
    EXPECT_FALSE(spawnDetached({"true; echo injected"}));
}
