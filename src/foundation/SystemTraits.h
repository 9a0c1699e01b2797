#pragma once
#include <string>

namespace QeltEngine {

// The machine description that heads every log file. The platform fills it
// once at start-up (platform/os/SystemDescription.h does the asking).
struct SystemTraits {
    std::string osVersion;
    std::string osName;
    std::string computerName;
    std::string language;
    std::string processor;
    std::string memory;
    std::string videoAdapter;
};

} // namespace QeltEngine
