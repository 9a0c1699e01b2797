#pragma once
#include "media/AudioTrack.h"

namespace QeltEngine {

// A streamed track of a longer streamed sound: the sound volume and a 0.1 s fade; held by the in-game pause.
class SoundTrack : public AudioTrack {
public:
    explicit SoundTrack(const std::string& name);

    void open(const std::string& name) override { openAs(name, Category::Sound); }

    static void registerLua(lua_State* L);
};

} // namespace QeltEngine
