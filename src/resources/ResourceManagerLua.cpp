/*
 * Exposes resource-manager queries and settings to Lua as free functions. Each wrapper in the
 * anonymous namespace looks up the ResourceManager singleton at call time and forwards to it.
 * registerLua binds the wrappers by name into the given Lua state's global module.
 */
#include "resources/ResourceManager.h"
#include "foundation/NotificationBinding.h"

#include "foundation/FileSystem.h"
#include "resources/Texture.h"
#include "foundation/LuaCheckedPtrBinding.h"

#include <string>
#include <vector>

namespace QeltEngine {

namespace {

ResourceManager* manager() { return ResourceManager::getInstance(); }

void setTag(const std::string& tag) { manager()->setResourceLocalizationTag(tag); }
std::string getTag() { return manager()->getResourceLocalizationTag(); }
// The file and subfolder listings differ only in the order of listFolder's two flags: (false,
// true) here, and (true, false) below.
std::vector<std::string> folderFiles(const std::string& folder) { return manager()->listFolder(folder, false, true); }
std::vector<std::string> folderSubfolders(const std::string& folder) {
    return manager()->listFolder(folder, true, false);
}
bool exists(const std::string& path) { return manager()->resourceExists(path); }

bool savedFileExists(const std::string& name) {
    // Saved names stay inside the storage folder, like resource names stay
    // inside the resource folder.
    if (!ResourceManager::isSafeResourcePath(name)) return false;
    const std::string& storage = manager()->getStorageRoot();
    // An empty storage root reports every name as missing. Without that check, `storage + name`
    // would be the bare name, resolved relative to the working directory.
    return !storage.empty() && isRegularFile(storage + name);
}

unsigned textureMemory() { return manager()->getTextureMemoryUsage(); }

NotificationHandle<void(Resource*)> lastLoaded() { return manager()->getLastResourceLoadedNotification(); }
NotificationHandle<void()> queueEmpty() { return manager()->getLoadingQueueIsEmptyNotification(); }

} // namespace

void ResourceManager::registerLua(lua_State* L) {
    using namespace luabind;
    // Scripts call these without an object, since each Lua name maps to one wrapper above. Nothing
    // about the manager is captured at registration.
    module(L)[
        def("setResourceLocalizationTag", &setTag),
        def("getResourceLocalizationTag", &getTag),
        def("getResourceFolderFiles", &folderFiles),
        def("getResourceFolderSubfolders", &folderSubfolders),
        def("resourceExists", &exists),
        def("savedFileExists", &savedFileExists),
        def("getTextureMemoryUsage", &textureMemory),
        def("getLastResourceLoadedNotification", &lastLoaded),
        def("getLoadingQueueIsEmptyNotification", &queueEmpty)
    ];
}

} // namespace QeltEngine
