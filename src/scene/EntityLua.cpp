/*
 * Exposes entities to Lua through luabind: a "vector_entity" list type, the "Entity" class and the
 * global CreateEntity. Entities reach Lua only as LuaCheckedPtr handles, so every getter that
 * yields an entity (parent, order parent, named entity, child list) wraps the raw pointer first.
 * Notifications are handed out as handles to the entity's own members. The properties value is
 * kept as a ScriptFunctionRef made from the Lua stack and pushed back when read. registerLua must
 * run on a lua_State before scripts use these names.
 */
#include "scene/Entity.h"
#include "scene/EntityManager.h"
#include "foundation/LuaFastMethod.h"
#include "foundation/NotificationBinding.h"

#include "scene/Effector.h"
#include "scene/SceneLuaHandlers.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace QeltEngine {

namespace {

using EntityHandle = LuaCheckedPtr<Entity>;

// Once the scene is taken down at exit and no parent for new entities is left,
// refusesAfterTeardown writes the Error row and an empty handle is returned instead of a new
// entity.
EntityHandle createEntity() {
    if (EntityManager::refusesAfterTeardown("CreateEntity")) return {};
    return EntityHandle(new Entity());
}

// getParent answers the pending parent while a move is queued, so a script reads where the entity
// is going, not where it still hangs.
EntityHandle getParentHandle(const Entity& e) { return EntityHandle(e.getParent()); }
EntityHandle getOrderParentHandle(const Entity& e) { return EntityHandle(e.getOrderParent()); }
EntityHandle getEntityNamedHandle(Entity& e, const std::string& name) {
    return EntityHandle(e.getEntityNamed(name));
}
// What Lua receives as a list of entities: checked handles, so an entry
// whose entity died since is refused (nil, with the Error row) rather than
// read. A copy of the pointers would still point into the freed entity.
using EntityList = std::vector<EntityHandle>;

// Each child is wrapped one by one into a checked handle, so an entry whose entity dies later is
// caught on use.
EntityList getChildsList(const Entity& e) {
    EntityList list;
    for (Entity* child : e.getChilds()) list.emplace_back(child);
    return list;
}

void setNameOf(Entity& e, const std::string& name) { e.setName(name); }
const std::string& getNameOf(const Entity& e) { return e.getName(); }

// Indexes are zero-based: for a list of 3 entries, 0 to 2 are read, while 3 or -1 throws
// out_of_range before the vector is touched.
EntityHandle vectorEntityGet(const EntityList& v, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= v.size())
        throw std::out_of_range("index " + std::to_string(index) + " is outside the list");
    return v[static_cast<std::size_t>(index)];
}
int vectorEntitySize(const EntityList& v) { return static_cast<int>(v.size()); }

NotificationHandle<void(Entity*, float)> onUpdateOf(Entity& e) { return &e.onUpdate; }
NotificationHandle<void(Entity*)> onDestroyOf(Entity& e) { return &e.onDestroy; }
NotificationHandle<void(Entity*)> onDropOf(Entity& e) { return &e.onDrop; }
NotificationHandle<void(bool)> onChangeActivityOf(Entity& e) { return &e.onChangeActivity; }
NotificationHandle<void(bool)> onChangeVisibilityOf(Entity& e) { return &e.onChangeVisibility; }

// No reference, or one no longer usable, gives a default object. Otherwise the value is pushed,
// read from the stack top, and popped so the Lua stack ends as it began.
luabind::object getPropertiesOf(const Entity& e) {
    lua_State* L = ScriptManager::getInstance()->getLuaState();
    ScriptFunctionRef* ref = e.getProperties();
    if (!ref || !ref->isUsable()) return luabind::object();
    ref->push();
    luabind::object value(luabind::from_stack(L, -1));
    lua_pop(L, 1);
    return value;
}

// An invalid object or a nil clears the properties. Any other value is pushed so makeFunctionRef
// can take it from stack index -1, then popped to leave the stack balanced.
void setPropertiesOf(Entity& e, const luabind::object& value) {
    if (!value.is_valid() || luabind::type(value) == LUA_TNIL) {
        e.setProperties(nullptr);
        return;
    }
    ScriptManager* manager = ScriptManager::getInstance();
    lua_State* L = manager->getLuaState();
    value.push(L);
    std::shared_ptr<ScriptFunctionRef> ref = manager->makeFunctionRef(-1);
    lua_pop(L, 1);
    e.setProperties(std::move(ref));
}

} // namespace

void Entity::registerLua(lua_State* L) {
    using namespace luabind;
    // The Entity class is bound with bases<InputResponder> and EntityHandle as its holder, so
    // scripts hold checked handles and reach the responder's bindings too.
    module(L)[
        class_<EntityList>("vector_entity")
            .def(constructor<>())
            .def("get", &vectorEntityGet)
            .def("size", &vectorEntitySize),
        class_<Entity, bases<InputResponder>, EntityHandle>("Entity")
            .property("onUpdate", &onUpdateOf)
            .property("onDestroy", &onDestroyOf)
            .property("onDrop", &onDropOf)
            .property("onChangeActivity", &onChangeActivityOf)
            .property("onChangeVisibility", &onChangeVisibilityOf)
            .property("properties", &getPropertiesOf, &setPropertiesOf)
            .def("setName", &setNameOf)
            .def("getName", &getNameOf)
            .def("getEntityNamed", &getEntityNamedHandle)
            .def("attachTo", &Entity::attachTo)
            .def("getParent", &getParentHandle)
            .def("hasParent", &Entity::hasParent)
            .def("getChilds", &getChildsList)
            .def("addEffector", &Entity::addEffector)
            .def("getOrder", &Entity::getOrder)
            .def("setOrder", &Entity::setOrder)
            .def("setMaxOrder", &Entity::setMaxOrder)
            .def("setMinOrder", &Entity::setMinOrder)
            .def("getOrderParent", &getOrderParentHandle)
            .def("setOrderParent", &Entity::setOrderParent)
            .def("setActive", &Entity::setActive)
            .def("isActive", &Entity::isActive)
            .def("isGlobalActive", &Entity::isGlobalActive)
            .def("setVisible", &Entity::setVisible)
            .def("isVisible", &Entity::isVisible)
            .def("isGlobalVisible", &Entity::isGlobalVisible)
            .def("show", &Entity::show)
            .def("hide", &Entity::hide)
            .def("destroy", &Entity::destroy)
            .def("destroyChilds", &Entity::destroyChilds)
            .def("destroyEffectors", &Entity::destroyEffectors)
            .def("setLocked", &Entity::setLocked)
            .def("isOfKind", &Entity::isOfKind),
        def("CreateEntity", &createEntity)
    ];
    // Called on many objects every frame; every derived class inherits them.
    addLuaFastMethod<&Entity::setVisible>(L, "setVisible");
    addLuaFastMethod<&Entity::isVisible>(L, "isVisible");
}

} // namespace QeltEngine
