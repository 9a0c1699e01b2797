/*
 * Registers the desktop-integration functions as Lua globals. The six copy globals are template
 * instances with the folder id fixed at compile time, so each is a two-argument function. The
 * wrappers also hide that copyIntoSpecialFolder takes the folder last while
 * copySavedIntoSpecialFolder takes it first.
 */
#include "app/DesktopIntegration.h"
#include "platform/os/UserFolders.h"

#include "foundation/LuaCheckedPtrBinding.h"

namespace QeltEngine {

namespace {
template <int Folder>
void copyResourceInto(const std::string& source, const std::string& destination) {
    copyIntoSpecialFolder(source, destination, Folder);
}
template <int Folder>
void copySavedInto(const std::string& source, const std::string& destination) {
    copySavedIntoSpecialFolder(Folder, source, destination);
}
} // namespace

void registerDesktopIntegrationLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        def("setSystemWallpaper", &setSystemWallpaper),
        def("setSystemScreensaver", &setSystemScreensaver),
        def("copyResourceIntoMyDocumentsFolder", &copyResourceInto<kFolderDocuments>),
        def("copyResourceIntoMyMusicFolder", &copyResourceInto<kFolderMusic>),
        def("copyResourceIntoMyPicturesFolder", &copyResourceInto<kFolderPictures>),
        def("copySavedFileIntoMyDocumentsFolder", &copySavedInto<kFolderDocuments>),
        def("copySavedFileIntoMyMusicFolder", &copySavedInto<kFolderMusic>),
        def("copySavedFileIntoMyPicturesFolder", &copySavedInto<kFolderPictures>)
    ];
}

} // namespace QeltEngine
