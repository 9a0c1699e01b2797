// How the reference tells a script's copy from a pointer into the engine,
// read off luabind's signature texts: a container counts by what it holds.
#include "LuaApiTypes.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

// Stand-ins with the engine's names, so the texts read as the engine's do.
namespace QeltEngine {
struct Entity {};
struct Profile {};
template <class T>
struct LuaCheckedPtr {
    T* object;
};
} // namespace QeltEngine

namespace {

using namespace QeltEngine;
using LuaApi::ResultKind;

template <class T>
std::string custom() {
    return std::string("custom [") + typeid(T).name() + "]";
}

TEST(LuaApiResultKinds, ContainersCountByWhatTheyHold) {
    LuaApi::TypeNames types;
    types.addClass(typeid(Entity).name(), "Entity");
    types.addClass(typeid(std::vector<Entity*>).name(), "vector_raw");
    types.addClass(typeid(std::vector<LuaCheckedPtr<Entity>>).name(), "vector_entity");
    types.addClass(typeid(std::vector<Profile*>).name(), "vector_profiles");
    types.addClass(typeid(std::vector<float>).name(), "vector_float");

    struct Case {
        std::string signature;
        ResultKind kind;
    };
    const Case cases[] = {
        // Registered lists: by value they are copies only of handles or values.
        {"vector_raw getChilds(Entity const&)", ResultKind::PointerList},
        {"vector_entity getChilds(Entity const&)", ResultKind::Copy},
        {"vector_float get()", ResultKind::Copy},
        // Returned by reference or pointer, the list itself is the engine's.
        {"vector_profiles& getProfiles(ProfilesManager&)", ResultKind::Reference},
        {"vector_raw* list()", ResultKind::Pointer},
        // Lists luabind knows no class for.
        {custom<std::vector<Entity*>>() + " list()", ResultKind::PointerList},
        {custom<std::map<int, Entity*>>() + " byId()", ResultKind::PointerList},
        {custom<std::vector<std::pair<int, Entity*>>>() + " pairs()", ResultKind::PointerList},
        {custom<std::pair<Entity*, int>>() + " pair()", ResultKind::PointerList},
        {custom<std::vector<LuaCheckedPtr<Entity>>>() + " handles()", ResultKind::Copy},
        {custom<std::map<std::string, int, bool (*)(const std::string&, const std::string&)>>() + " byName()",
         ResultKind::Copy},
        {custom<std::shared_ptr<Entity>>() + " shared()", ResultKind::Shared},
        // Single objects, as before.
        {"Entity* find()", ResultKind::Pointer},
        {"Entity const& find()", ResultKind::Reference},
        {custom<LuaCheckedPtr<Entity>>() + " handle()", ResultKind::Handle},
        {"Entity copy()", ResultKind::Copy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signature);
        const LuaApi::Signature s = types.parse(c.signature, false);
        EXPECT_EQ(static_cast<int>(s.kind), static_cast<int>(c.kind));
        EXPECT_EQ(LuaApi::isRaw(s.kind), c.kind == ResultKind::Pointer || c.kind == ResultKind::Reference ||
                                             c.kind == ResultKind::PointerList);
    }
}

} // namespace
