// One entry per parser of outside files: each takes any bytes and must come
// back without crashing, hanging or leaking, whatever they hold. The regular
// tests feed them deterministic mutants; the libFuzzer targets under fuzz/
// feed them for as long as they are run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace QeltFuzz {

using Target = void (*)(const uint8_t* data, size_t size);

void fuzzPng(const uint8_t* data, size_t size);
void fuzzJpeg(const uint8_t* data, size_t size);
void fuzzZip(const uint8_t* data, size_t size);
void fuzzXml(const uint8_t* data, size_t size);
// The XML depth guard against the parser's own nesting (see FuzzTargets.cpp).
void fuzzXmlDepth(const uint8_t* data, size_t size);
void fuzzFnt(const uint8_t* data, size_t size);
void fuzzTtf(const uint8_t* data, size_t size);
void fuzzParticles(const uint8_t* data, size_t size);
void fuzzStrings(const uint8_t* data, size_t size);
void fuzzModel(const uint8_t* data, size_t size);
void fuzzAnimation(const uint8_t* data, size_t size);
void fuzzWebm(const uint8_t* data, size_t size);
void fuzzOggVideo(const uint8_t* data, size_t size);
void fuzzOggVorbis(const uint8_t* data, size_t size);
void fuzzWav(const uint8_t* data, size_t size);
void fuzzCompositionScripts(const uint8_t* data, size_t size);

// Deterministic mutation: xorshift from the seed; bit flips, special bytes,
// cuts, repeats and insertions of runs of the input.
class Mutator {
public:
    explicit Mutator(uint64_t seed) : m_state(seed ? seed : 1) {}
    uint64_t next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return m_state;
    }
    size_t below(size_t n) { return n ? static_cast<size_t>(next() % n) : 0; }
    std::vector<uint8_t> mutate(const std::vector<uint8_t>& input);

private:
    uint64_t m_state;
};

} // namespace QeltFuzz
