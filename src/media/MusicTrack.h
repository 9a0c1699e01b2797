#pragma once
#include "media/AudioTrack.h"

namespace QeltEngine {

// A streamed track of a piece of music: the music volume, a 2 s fade, and a fade-out of its own before its end.
class MusicTrack : public AudioTrack {
public:
    explicit MusicTrack(const std::string& name);

    void open(const std::string& name) override { openAs(name, Category::Music); }

    static void registerLua(lua_State* L);
};

} // namespace QeltEngine
