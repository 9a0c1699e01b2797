#include "persistence/ProfilesManager.h"
#include "persistence/PersistenceBinding.h"
#include <stdexcept>

namespace QeltEngine {

namespace {

using Profiles = ProfilesManager::Profiles;

Profile* profileAt(const Profiles& list, int index) {
    if (index < 0 || static_cast<size_t>(index) >= list.size())
        throw std::out_of_range("vector_profiles: index out of range");
    return list[static_cast<size_t>(index)];
}

int profileCount(const Profiles& list) { return static_cast<int>(list.size()); }

// The manager keeps its current profile beyond the call, so it takes only one
// of its own: a Profile a script made with Profile(name, path) dies with its
// Lua value and would leave the manager pointing at freed memory.
void setCurrentProfileOf(ProfilesManager& manager, Profile* profile) {
    if (profile && !manager.ownsProfile(profile))
        throw std::invalid_argument("ProfilesManager:setCurrentProfile: the profile is not one of the "
                                    "manager's (take it from addProfile, getProfile or getProfiles)");
    manager.setCurrentProfile(profile);
}

} // namespace

void ProfilesManager::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<Profiles>("vector_profiles")
            .def("get", &profileAt)
            .def("size", &profileCount),

        class_<ProfilesManager>("ProfilesManager")
            .def("getProfiles", &ProfilesManager::getProfiles)
            .def("getLastProfilesLoadResult", &ProfilesManager::getLastProfilesLoadResult)
            .def("resetLastProfilesLoadResult", &ProfilesManager::resetLastProfilesLoadResult)
            .def("getCurrentProfile", &ProfilesManager::getCurrentProfile)
            .def("setCurrentProfile", &setCurrentProfileOf)
            .def("getProfile", &ProfilesManager::getProfile)
            .def("addProfile", &ProfilesManager::addProfile)
            .def("deleteProfile", &ProfilesManager::deleteProfile)
            .def("save", &ProfilesManager::save)
    ];
}

} // namespace QeltEngine
