/*
 * Draws a size-by-size RGBA icon: a bluish disc that darkens toward its rim, crossed by a pale
 * ring, with the corners outside the disc left fully transparent.
 */
#include "GameIcon.h"

#include <cmath>

std::vector<unsigned char> makeGameIcon(int size) {
    std::vector<unsigned char> rgba(static_cast<size_t>(size) * size * 4, 0);
    // The centre sits between pixels on even sizes: size 4 gives 1.5, so pixels 0 and 3 lie at the
    // same distance from it.
    const float centre = (size - 1) * 0.5f;
    const float radius = size * 0.5f;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float d = std::hypot(x - centre, y - centre) / radius; // 0 centre, 1 edge
            unsigned char* p = &rgba[(static_cast<size_t>(y) * size + x) * 4];
            if (d > 1.0f) continue; // transparent corners
            bool ring = d > 0.72f && d < 0.86f;
            float shade = 1.0f - 0.5f * d;
            p[0] = ring ? 230 : static_cast<unsigned char>(40 * shade);
            p[1] = ring ? 240 : static_cast<unsigned char>(70 * shade);
            // At d = 0 this is 210 and at d = 1 it is 135, so the byte never overflows.
            p[2] = ring ? 255 : static_cast<unsigned char>(150 * shade + 60);
            p[3] = 255;
        }
    }
    return rgba;
}
