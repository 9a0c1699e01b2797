/*
 * Builds the machine description texts and memory figures from uname, the os-release files, /proc
 * and /sys. Small helpers (trim, valueOfAssignment, valueOfColonField, meminfoBytes) parse the raw
 * text of each source, the get functions turn the results into display texts, and describeSystem
 * calls them in a fixed order to fill SystemTraits. Memory figures come from sysinfo first and are
 * then overwritten by /proc/meminfo values where those exist. The text functions give empty parts
 * or "Unknown" rather than failing.
 */
#include "platform/os/SystemDescription.h"
#include "foundation/SystemTraits.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace QeltEngine {

namespace {

std::string readTextFile(const std::string& path) {
    // A missing or unreadable file gives "", which the parsers then treat as a field not found.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string();
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string trim(const std::string& text) {
    const char* blanks = " \t\r\n";
    std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    // For "  PRETTY\r\n", first is 2 and the last non-blank is at 7, giving "PRETTY".
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool kernelVersion(int& major, int& minor, std::string& release, std::string& sysname) {
    struct utsname names;
    if (uname(&names) != 0) return false;
    release = names.release;
    sysname = names.sysname;
    // Only the leading "major.minor" counts: "6.1.0-18-amd64" yields 6 and 1; a release without a
    // dot makes this false.
    return std::sscanf(names.release, "%d.%d", &major, &minor) == 2;
}

uint32_t clamp32(uint64_t bytes) {
    // 6 GiB (6442450944) becomes 4294967295 instead of wrapping to 2147483648.
    return static_cast<uint32_t>(std::min<uint64_t>(bytes, 0xFFFFFFFFull));
}

// Kilobyte figure of a /proc/meminfo field, in bytes; false when absent.
bool meminfoBytes(const std::string& text, const std::string& key, uint64_t& bytes) {
    std::string value = valueOfColonField(text, key);
    if (value.empty()) return false;
    // The values read like "16314432 kB"; strtoull stops at the space, giving 16314432 × 1024
    // bytes.
    bytes = std::strtoull(value.c_str(), nullptr, 10) * 1024ull;
    return true;
}

struct MemoryFigures {
    uint64_t totalPhys = 0, availPhys = 0, totalSwap = 0, availSwap = 0;
};

MemoryFigures memoryFigures() {
    MemoryFigures m;
    struct sysinfo info;
    if (sysinfo(&info) == 0) {
        // sysinfo counts in blocks of mem_unit bytes; a zero unit is taken as 1 so the products
        // stay byte counts.
        uint64_t unit = info.mem_unit ? info.mem_unit : 1;
        m.totalPhys = info.totalram * unit;
        m.availPhys = info.freeram * unit;
        m.totalSwap = info.totalswap * unit;
        m.availSwap = info.freeswap * unit;
    }
    // MemAvailable counts reclaimable caches too, as the available figure of
    // other systems does; free memory alone would look alarmingly small.
    std::string meminfo = readTextFile("/proc/meminfo");
    // The results are ignored: a field missing from meminfo, or an unreadable file, keeps the
    // sysinfo figure.
    meminfoBytes(meminfo, "MemTotal", m.totalPhys);
    meminfoBytes(meminfo, "MemAvailable", m.availPhys);
    return m;
}

} // namespace

std::string osVersionFromRelease(const std::string& release) {
    int major = 0, minor = 0;
    // "6.1.0" gives "6:1"; "abc" or "6" gives "Unknown".
    if (std::sscanf(release.c_str(), "%d.%d", &major, &minor) != 2) return "Unknown";
    return std::to_string(major) + ":" + std::to_string(minor);
}

std::string valueOfAssignment(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        line = trim(line);
        // The line must begin with the key and "=", so searching "NAME" skips "PRETTY_NAME=x" and
        // "NAMEX=x"; the first matching line wins.
        if (line.compare(0, key.size() + 1, key + "=") != 0) continue;
        std::string value = line.substr(key.size() + 1);
        // Only a pair of identical quotes at both ends is removed; a value quoted at one end only
        // keeps its quote.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        return value;
    }
    return std::string();
}

std::string valueOfColonField(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // The key is compared after trimming, so "cpu MHz\t\t: 2400.000" matches "cpu MHz" and
        // yields "2400.000"; the first line with the key wins, in cpuinfo the first processor's.
        if (trim(line.substr(0, colon)) == key) return trim(line.substr(colon + 1));
    }
    return std::string();
}

std::string formatMemoryDescription(uint64_t totalPhys, uint64_t availPhys, uint64_t totalSwap,
                                    uint64_t availSwap) {
    char buffer[256];
    // Each figure is clamped to 32 bits before dividing by 1048576, so no figure shows above
    // 4096.0 mb.
    std::snprintf(buffer, sizeof(buffer),
                  "physical %.1f mb (available %.1f mb), virtual %.1f mb (available %.1f mb)",
                  clamp32(totalPhys) / 1048576.0, clamp32(availPhys) / 1048576.0,
                  clamp32(totalSwap) / 1048576.0, clamp32(availSwap) / 1048576.0);
    return buffer;
}

std::string getOSVersion() {
    struct utsname names;
    if (uname(&names) != 0) return "Unknown";
    return osVersionFromRelease(names.release);
}

std::string getOSName() {
    int major = 0, minor = 0;
    std::string release, sysname;
    if (!kernelVersion(major, minor, release, sysname)) return "Unknown";
    // /usr/lib/os-release is read only when /etc/os-release is missing or empty.
    std::string text = readTextFile("/etc/os-release");
    if (text.empty()) text = readTextFile("/usr/lib/os-release");
    std::string name = valueOfAssignment(text, "PRETTY_NAME");
    std::string result;
    if (!name.empty()) result = name + " ";
    // Without a PRETTY_NAME only the kernel part remains, e.g. "Linux 6.1 (Build 6.1.0-18-amd64)".
    result += sysname + " " + std::to_string(major) + "." + std::to_string(minor) + " (Build " + release + ")";
    return result;
}

std::string getComputerName() {
    char buffer[256];
    if (gethostname(buffer, sizeof(buffer)) != 0) return std::string();
    // gethostname may leave no terminator when the name fills the buffer, so the last byte is
    // forced to zero.
    buffer[sizeof(buffer) - 1] = '\0';
    return buffer;
}

std::string getUserName() {
    // The account of the effective user first: it does not depend on the
    // terminal or on variables the caller set.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // A nonpositive answer means no size is reported; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name && found->pw_name[0])
        return found->pw_name;
    char login[256];
    // Next the login name of the controlling terminal, then the USER and LOGNAME variables.
    if (getlogin_r(login, sizeof(login)) == 0 && login[0]) return login;
    for (const char* name : {"USER", "LOGNAME"}) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return std::string();
}

std::string getLanguage() {
    // The process's locale is left alone (it decides how printf writes
    // numbers); the language is read from where the system keeps it.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    for (const char* path : {"/etc/default/locale", "/etc/locale.conf"}) {
        std::string value = valueOfAssignment(readTextFile(path), "LANG");
        if (!value.empty()) return value;
    }
    return std::string();
}

std::string getProcessorDescription() {
    std::string cpuinfo = readTextFile("/proc/cpuinfo");
    std::string vendor = valueOfColonField(cpuinfo, "vendor_id");
    std::string model = valueOfColonField(cpuinfo, "model name");
    std::string mhzText = valueOfColonField(cpuinfo, "cpu MHz");
    // "2400.499" rounds to 2400; a missing field gives 0, and vendor and model may be empty, so
    // the text can be ", , ~0 Mhz".
    int mhz = mhzText.empty() ? 0 : static_cast<int>(std::lround(std::strtod(mhzText.c_str(), nullptr)));
    return vendor + ", " + model + ", ~" + std::to_string(mhz) + " Mhz";
}

std::string getMemoryDescription() {
    MemoryFigures m = memoryFigures();
    return formatMemoryDescription(m.totalPhys, m.availPhys, m.totalSwap, m.availSwap);
}

std::string getVideoAdapterName() {
    // The first graphics card the kernel knows of, by driver and PCI id.
    std::vector<std::string> cards;
    if (DIR* dir = opendir("/sys/class/drm")) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            // Only names such as "card0" or "card12" count; "card" alone and names with anything
            // after the digits, such as "card0-HDMI-A-1", are skipped.
            if (name.size() > 4 && name.compare(0, 4, "card") == 0 &&
                name.find_first_not_of("0123456789", 4) == std::string::npos) {
                cards.push_back(name);
            }
        }
        closedir(dir);
    }
    // Sorting is by text, so card10 comes before card2.
    std::sort(cards.begin(), cards.end());
    for (const std::string& card : cards) {
        std::string uevent = readTextFile("/sys/class/drm/" + card + "/device/uevent");
        std::string driver = valueOfAssignment(uevent, "DRIVER");
        std::string pciId = valueOfAssignment(uevent, "PCI_ID");
        // A card with neither key is skipped; otherwise the first card decides: "driver (pciId)",
        // or whichever of the two exists.
        if (driver.empty() && pciId.empty()) continue;
        if (pciId.empty()) return driver;
        return driver.empty() ? pciId : driver + " (" + pciId + ")";
    }
    return std::string();
}

void describeSystem(SystemTraits& traits) {
    // The assignments follow the order the header promises for the seven texts.
    traits.osVersion = getOSVersion();
    traits.osName = getOSName();
    traits.computerName = getComputerName();
    traits.language = getLanguage();
    traits.processor = getProcessorDescription();
    traits.memory = getMemoryDescription();
    traits.videoAdapter = getVideoAdapterName();
}

// Each call reads sysinfo and /proc/meminfo anew.
uint32_t getTotalPhysMemory() { return clamp32(memoryFigures().totalPhys); }
uint32_t getAvailablePhysMemory() { return clamp32(memoryFigures().availPhys); }

ProcessMemory getProcessMemory() {
    ProcessMemory result;
    std::string status = readTextFile("/proc/self/status");
    // VmRSS and VmHWM are given in kB like meminfo's fields, so meminfoBytes applies; a missing
    // line leaves 0.
    meminfoBytes(status, "VmRSS", result.resident);
    meminfoBytes(status, "VmHWM", result.peakResident);
    return result;
}

} // namespace QeltEngine
