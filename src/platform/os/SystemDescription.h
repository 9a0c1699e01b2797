#pragma once
#include <cstdint>
#include <string>

namespace QeltEngine {

struct SystemTraits;

// The machine description texts, from uname, /etc/os-release, /proc and /sys.
// Every function gives a text in every case ("Unknown" for the two version
// texts when uname fails, otherwise empty parts).
std::string getOSVersion();           // "major:minor" of the kernel release
std::string getOSName();
std::string getComputerName();
// The name of the user running the program; empty when it cannot be read.
std::string getUserName();
std::string getLanguage();
std::string getProcessorDescription(); // "vendor, model, ~N Mhz"
std::string getMemoryDescription();
std::string getVideoAdapterName();

// Fills all seven texts in their order.
void describeSystem(SystemTraits& traits);

// Physical memory in bytes, clamped to 32 bits rather than wrapped.
uint32_t getTotalPhysMemory();
uint32_t getAvailablePhysMemory();

// Resident set size and its peak of this process in bytes (0 when unknown).
struct ProcessMemory {
    uint64_t resident = 0;
    uint64_t peakResident = 0;
};
ProcessMemory getProcessMemory();

// Pure text helpers, exposed for tests: "6.1.0-18-amd64" gives "6:1"; the
// value of KEY= in /etc/os-release-style text (quotes removed); the value
// after "key" and ":" in /proc/cpuinfo or /proc/meminfo-style text.
std::string osVersionFromRelease(const std::string& release);
std::string valueOfAssignment(const std::string& text, const std::string& key);
std::string valueOfColonField(const std::string& text, const std::string& key);
std::string formatMemoryDescription(uint64_t totalPhys, uint64_t availPhys, uint64_t totalSwap,
                                    uint64_t availSwap);

} // namespace QeltEngine
