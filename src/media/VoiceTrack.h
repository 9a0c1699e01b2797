#pragma once
#include "media/AudioTrack.h"

namespace QeltEngine {

// A streamed track of a voice line: the voice volume and a 0.1 s fade; held by the in-game pause.
class VoiceTrack : public AudioTrack {
public:
    explicit VoiceTrack(const std::string& name);

    void open(const std::string& name) override { openAs(name, Category::Voice); }

    static void registerLua(lua_State* L);
};

} // namespace QeltEngine
