#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace QeltEngine {
class AudioManager;
}

namespace AudioFixtures {

// A RIFF WAVE file. values are interleaved, in [-1, 1]; bits 8/16/24/32, or
// 32 with floatData. formatTag overrides the written format (for bad files).
std::string makeWav(uint32_t rate, uint16_t channels, uint16_t bits, const std::vector<float>& values,
                    bool floatData = false, int formatTag = -1);

// An Ogg Vorbis file of frames frames, value(frame, channel) in [-1, 1].
std::string makeOgg(uint32_t rate, int channels, uint32_t frames,
                    const std::function<float(uint32_t, int)>& value);

// frames × channels copies of value.
std::vector<float> constant(uint32_t frames, uint16_t channels, float value);

// An AudioManager started on the default device, its start-up rows kept out
// of the log; the caller checks isReady().
std::unique_ptr<QeltEngine::AudioManager> startAudioManager();

} // namespace AudioFixtures
