// Mutation fuzzing of the model and animation readers: seeds from the test
// file writer, mutated by byte flips, overwrites with boundary integers,
// cuts and splices, each fed to both readers. Run briefly by the test suite
// (under AddressSanitizer in the sanitizer build); a crash or a sanitizer
// report fails the run.
//
//   fuzz_model3d [seconds] [seed]
#include "scene3d/QeltModel.h"
#include "unit/scene3d/Scene3DTestSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

using namespace QeltEngine;
using namespace QeltTest3D;

namespace {

std::vector<std::vector<uint8_t>> seeds() {
    const SeedModel seed = seedModel();
    return {seed.model, modelFile({seed.child}).bytes, seed.animation};
}

void mutate(std::vector<uint8_t>& data, std::mt19937& rng) {
    static const int32_t kInteresting[] = {0, 1, 2, 3, 4, -1, -2, 255, 256, 257, 65535, 65536, 0x7fffffff,
                                           static_cast<int32_t>(0x80000000)};
    const int steps = 1 + static_cast<int>(rng() % 4);
    for (int s = 0; s < steps; ++s) {
        const std::size_t size = data.size();
        switch (rng() % 5) {
        case 0:
            if (size) data[rng() % size] ^= static_cast<uint8_t>(1u << (rng() % 8));
            break;
        case 1:
            if (size >= 4) {
                const int32_t v = kInteresting[rng() % (sizeof kInteresting / sizeof kInteresting[0])];
                std::memcpy(&data[(rng() % (size - 3)) & ~std::size_t(3)], &v, 4);
            }
            break;
        case 2:
            if (size) data.resize(rng() % size);
            break;
        case 3:
            if (size) data.insert(data.begin() + static_cast<long>(rng() % size), static_cast<uint8_t>(rng()));
            break;
        default:
            if (size > 8) {
                const std::size_t from = rng() % size, to = rng() % size, n = 1 + rng() % 8;
                for (std::size_t i = 0; i < n && from + i < size && to + i < size; ++i) data[to + i] = data[from + i];
            }
            break;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 12345u;
    QeltModel::setEcho(false);
    std::mt19937 rng(seed);
    const auto corpus = seeds();
    const auto start = std::chrono::steady_clock::now();
    unsigned long runs = 0, accepted = 0;
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
        std::vector<uint8_t> data = corpus[rng() % corpus.size()];
        mutate(data, rng);
        QeltModel model;
        if (QeltModel::parseModel(data.data(), data.size(), "Data/3D/fuzz.bin", model, nullptr)) ++accepted;
        if (QeltModel::parseAnimation(data.data(), data.size(), model, nullptr)) ++accepted;
        ++runs;
    }
    std::printf("model/animation fuzz: %lu inputs, %lu accepted by a reader, no crash\n", runs, accepted);
    return 0;
}
