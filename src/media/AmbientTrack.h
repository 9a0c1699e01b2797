#pragma once
#include "media/AudioTrack.h"

namespace QeltEngine {

// A streamed track of an ambience: the ambient volume (which the sound volume drives) and a 2 s fade.
class AmbientTrack : public AudioTrack {
public:
    explicit AmbientTrack(const std::string& name);

    void open(const std::string& name) override { openAs(name, Category::Ambient); }

    static void registerLua(lua_State* L);
};

} // namespace QeltEngine
