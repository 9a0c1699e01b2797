#pragma once
#include <filesystem>
#include <string>
#include <system_error>

// How many descriptors of this process are open on the file at path: what
// holds a file open shows here, whatever reads it.
inline int openDescriptorsOn(const std::string& path) {
    std::error_code error;
    const std::filesystem::path file = std::filesystem::canonical(path, error);
    if (error) return 0;
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(entry.path(), unreadable) == file) ++count;
    }
    return count;
}
