/*
 * Exposes ParticleEntity to Lua through luabind, as a class derived from SpriteEntity and held by
 * LuaCheckedPtr, together with a global CreateParticleEntity constructor. The bound methods are
 * the entity's own members, so a Lua call reaches them directly.
 */
#include "scene/ParticleEntity.h"
#include "scene/EntityManager.h"

#include "scene/SceneLuaHandlers.h"

namespace QeltEngine {

namespace {

using P = ParticleEntity;

LuaCheckedPtr<P> createParticleEntity() {
    // Once EntityManager refuses creation after teardown, the script gets an empty pointer instead
    // of a new entity.
    if (EntityManager::refusesAfterTeardown("CreateParticleEntity")) return {};
    return LuaCheckedPtr<P>(new P());
}

} // namespace

void ParticleEntity::registerLua(lua_State* L) {
    using namespace luabind;
    // The descriptor getters and setters act on the loaded descriptor. Before setParticle the
    // setters do nothing and the getters return 0.
    module(L)[
        class_<P, bases<SpriteEntity>, LuaCheckedPtr<P>>("ParticleEntity")
            .def("setParticle", &P::setParticle)
            .def("fire", &P::fire)
            .def("stopParticle", &P::stopParticle)
            .def("getParticleAlive", &P::getParticleAlive)
            .def("setLifetime", &P::setLifetime)
            .def("getLifetime", &P::getLifetime)
            .def("setSpread", &P::setSpread)
            .def("getSpread", &P::getSpread)
            .def("setSpeedMin", &P::setSpeedMin)
            .def("getSpeedMin", &P::getSpeedMin)
            .def("setSpeedMax", &P::setSpeedMax)
            .def("getSpeedMax", &P::getSpeedMax)
            .def("setParticleLifeMin", &P::setParticleLifeMin)
            .def("getParticleLifeMin", &P::getParticleLifeMin)
            .def("setParticleLifeMax", &P::setParticleLifeMax)
            .def("getParticleLifeMax", &P::getParticleLifeMax)
            .def("setNumberOfEmissions", &P::setNumberOfEmissions)
            .def("getNumberOfEmissions", &P::getNumberOfEmissions)
            .def("setGenerateAreaSize", &P::setGenerateAreaSize)
            .def("setParticlesScale", &P::setParticlesScale),
        def("CreateParticleEntity", &createParticleEntity)
    ];
}

} // namespace QeltEngine
