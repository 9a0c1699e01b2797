/*
 * Keeps the reserved names in one static list in reservation order. Each path asked about is
 * compared with every entry after both are normalised, so relative spellings, "." and "..", links
 * and trailing separators all match the same place. A path matches an entry equal to it, or an
 * entry reserved with its contents that it lies under; the first match wins.
 */
#include "foundation/EngineOwnedFiles.h"

#include "foundation/FolderFiles.h"
#include "foundation/Log.h"

#include <filesystem>
#include <vector>

namespace QeltEngine {
namespace EngineOwnedFiles {

namespace fs = std::filesystem;

namespace {

struct Entry {
    std::string path;
    Reach reach;
    std::string what;
};

std::vector<Entry>& entries() {
    static std::vector<Entry> list;
    return list;
}

// Absolute, without "." and "..", links followed as far as the path exists,
// without a trailing separator: two spellings of one place compare equal.
fs::path normalised(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(path), ec);
    // When no absolute form can be made, the path is only tidied lexically.
    if (ec) return fs::path(path).lexically_normal();
    fs::path real = fs::weakly_canonical(p, ec);
    if (ec) real = p.lexically_normal();
    // Drops the empty last element that a trailing separator leaves, so "/data/saves/" compares as
    // "/data/saves"; a root stays as it is.
    if (!real.has_filename() && real.has_parent_path() && real != real.root_path()) real = real.parent_path();
    return real;
}

// Whether `inner` is `outer` or lies below it (both normalised).
bool isWithin(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    // Compares element by element, not by text: "/data/savesX" is not under "/data/saves", since
    // "savesX" differs from "saves".
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

const Entry* find(const std::string& path) {
    if (path.empty() || entries().empty()) return nullptr;
    const fs::path target = normalised(path);
    for (const Entry& entry : entries()) {
        // Each entry is normalised again on every call, so a link created after reserve is still
        // followed.
        const fs::path own = normalised(entry.path);
        if (target == own) return &entry;
        if (entry.reach == Reach::NameAndContents && isWithin(target, own)) return &entry;
    }
    return nullptr;
}

} // namespace

void reserve(const std::string& path, Reach reach, const std::string& what) {
    if (!path.empty()) entries().push_back(Entry{path, reach, what});
}

void clear() { entries().clear(); }

bool isReserved(const std::string& path, std::string* what) {
    const Entry* entry = find(path);
    if (entry && what) *what = entry->what;
    return entry != nullptr;
}

bool refuse(const char* call, const std::string& path) {
    const Entry* entry = find(path);
    if (!entry) return false;
    Log::writeError("%s: refusing '%s': it is the engine's own %s.", call, printableName(path).c_str(),
                    entry->what.c_str());
    return true;
}

} // namespace EngineOwnedFiles
} // namespace QeltEngine
