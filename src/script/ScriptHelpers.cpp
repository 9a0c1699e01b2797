/*
 * Removes a named file from the storage folder, after checking that the name cannot lead out of
 * it. The folder comes from the running application's platform, and the name is appended to it
 * unchanged.
 */
#include "script/ScriptHelpers.h"

#include "app/IPlatform.h"
#include "app/QeltApplication.h"
#include "foundation/Log.h"

#include <filesystem>
#include <stdexcept>

namespace QeltEngine {

namespace {

std::string storagePath() {
    QeltApplication* app = getApplication();
    IPlatform* platform = app ? app->getPlatform() : nullptr;
    // Before an application and its platform exist, a deletion raises rather than guessing a
    // folder.
    if (!platform) throw std::runtime_error("there is no storage folder yet");
    return platform->getStoragePath();
}

} // namespace

bool isSafeSavedFileName(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    if (name.size() > 1 && name[1] == ':') return false; // a drive letter
    std::string::size_type start = 0;
    // Each element between separators is checked, including an empty last one; for "a/..", the
    // elements "a" and ".." are seen, so the name is refused.
    while (start <= name.size()) {
        std::string::size_type end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

void deleteSavedFile(const std::string& name) {
    // Saved-file names may come from what players type (profile names); they
    // never reach outside the storage folder.
    if (!isSafeSavedFileName(name)) {
        Log::writeError("Refusing to delete '%s': not a file of the storage folder.", name.c_str());
        return;
    }
    std::filesystem::remove(std::filesystem::path(storagePath() + name));
}

} // namespace QeltEngine
