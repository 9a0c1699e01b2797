/*
 * Ear clipping over a deque that holds the rest of the outline. Each step tries to cut the first
 * three points as a triangle. Triangles are stored by their coordinates and turned into indices
 * into a copy of the polygon only at the end.
 */
#include "foundation/Triangulation.h"
#include "foundation/Log.h"
#include <array>
#include <deque>

namespace QeltEngine {

namespace {
using Triangle = std::array<Vector2f, 3>;

// The z component of the 2D cross product; its sign tells which way u turns to reach v.
float cross(const Vector2f& u, const Vector2f& v) { return u.x * v.y - u.y * v.x; }

// On an edge or a corner is not inside.
bool strictlyInside(const Vector2f& p, const Vector2f& a, const Vector2f& b, const Vector2f& c) {
    float d1 = cross(a - p, b - p), d2 = cross(b - p, c - p), d3 = cross(c - p, a - p);
    // All three signs match only for a point strictly inside; a zero means the point lies on an
    // edge line.
    return (d1 < 0 && d2 < 0 && d3 < 0) || (d1 > 0 && d2 > 0 && d3 > 0);
}
} // namespace

bool triangulation(const std::vector<Vector2f>& polygon, std::vector<Vector2f>& outVertices,
                   std::vector<unsigned short>& outIndices) {
    outVertices.clear();
    outIndices.clear();
    if (polygon.size() < 3) return false;
    // 65536 points need indices 0 to 65535, the whole range of unsigned short.
    if (polygon.size() > 65536) {
        Log::writeWarning("triangulation: %u points don't fit 16-bit indices.",
                          static_cast<unsigned>(polygon.size()));
        return false;
    }

    std::deque<Vector2f> work(polygon.begin(), polygon.end());
    std::vector<Triangle> triangles;
    // The outline turns by one point per step that cuts nothing; once it has
    // turned all the way round it is back where it started and never will.
    std::size_t stepsWithoutCut = 0;
    for (;;) {
        Vector2f a = work[0], b = work[1], c = work[2];
        work.erase(work.begin(), work.begin() + 3);
        // Exactly three points were left, so they form the last triangle.
        if (work.empty()) {
            triangles.push_back({a, b, c});
            break;
        }
        // A negative turn is the convex corner for this outline's orientation. A collinear corner
        // gives 0 and is never cut.
        bool ear = cross(b - a, c - a) < 0;
        for (std::size_t i = 0; ear && i < work.size(); ++i) {
            if (strictlyInside(work[i], a, b, c)) ear = false;
        }
        if (ear) {
            triangles.push_back({a, b, c});
            // a and c go back to the front, so b is dropped and the next try starts at a.
            work.push_front(c);
            work.push_front(a);
            stepsWithoutCut = 0;
        } else {
            work.push_front(c);
            work.push_front(b);
            // The outline rotates by one: the next try starts at b.
            work.push_back(a);
            // The outputs are still empty here, as the header promises.
            if (++stepsWithoutCut >= work.size()) return false;
        }
    }

    outVertices = polygon;
    outIndices.reserve(triangles.size() * 3);
    for (const Triangle& t : triangles) {
        unsigned short index[3] = {0, 0, 0};
        for (std::size_t i = 0; i < outVertices.size(); ++i) {
            for (int corner = 0; corner < 3; ++corner) {
                // Points are matched by exact coordinates. Since later matches overwrite earlier
                // ones, a repeated point maps to its last index.
                if (outVertices[i] == t[corner]) {
                    index[corner] = static_cast<unsigned short>(i);
                    break;
                }
            }
        }
        outIndices.insert(outIndices.end(), index, index + 3);
    }
    return true;
}

} // namespace QeltEngine
