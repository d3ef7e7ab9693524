#include "renderer/lumoBrickRanges.h"

#include "utilities/lumoParallel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Voxels a sample in brick b can touch along an axis: the brick's own and
// one more either side (the trilinear footprint reaches half a voxel out).
struct Window
{
    int first;
    int last;
    bool border; // reaches beyond the volume: the zero border is sampled
};

Window window(int brick, int size)
{
    const int first = brick * kLumoBrickSize - 1;
    const int last = brick * kLumoBrickSize + kLumoBrickSize;
    return {std::max(first, 0), std::min(last, size - 1), first < 0 || last > size - 1};
}

inline void include(glm::vec2 &range, float value)
{
    range.x = std::min(range.x, value);
    range.y = std::max(range.y, value);
}

const glm::vec2 kEmptyRange(INFINITY, -INFINITY);

} // namespace

glm::ivec3 lumoBrickCount(const glm::ivec3 &dims)
{
    return glm::max((dims + kLumoBrickSize - 1) / kLumoBrickSize, glm::ivec3(0));
}

template <typename T>
std::vector<glm::vec2> lumoBrickRanges(const T *voxels, const glm::ivec3 &dims, float scale)
{
    const glm::ivec3 n = lumoBrickCount(dims);
    if (voxels == nullptr || n.x <= 0 || n.y <= 0 || n.z <= 0)
        return {};
    const size_t slab = static_cast<size_t>(n.y) * n.x;
    std::vector<glm::vec2> ranges(slab * n.z, kEmptyRange);
    // Each slab of bricks along z on its own: every voxel row of its window
    // is reduced along x, then folded into the (one or two) bricks along y
    // whose windows hold the row.
    const size_t sliceVoxels = static_cast<size_t>(dims.x) * dims.y;
    const size_t grain = std::max<size_t>(1, (size_t(1) << 21) / std::max<size_t>(sliceVoxels * kLumoBrickSize, 1));
    lumoParallelFor(static_cast<size_t>(n.z), grain, [&](size_t begin, size_t end, unsigned) {
        std::vector<glm::vec2> row(static_cast<size_t>(n.x));
        std::vector<Window> xWindows(static_cast<size_t>(n.x));
        for (int bx = 0; bx < n.x; ++bx)
            xWindows[bx] = window(bx, dims.x);
        for (size_t bz = begin; bz < end; ++bz) {
            const Window wz = window(static_cast<int>(bz), dims.z);
            glm::vec2 *out = &ranges[bz * slab];
            for (int z = wz.first; z <= wz.last; ++z)
                for (int y = 0; y < dims.y; ++y) {
                    const T *line = voxels + (static_cast<size_t>(z) * dims.y + y) * dims.x;
                    for (int bx = 0; bx < n.x; ++bx) {
                        const Window &w = xWindows[bx];
                        T lo = line[w.first], hi = line[w.first];
                        for (int x = w.first + 1; x <= w.last; ++x) {
                            lo = std::min(lo, line[x]);
                            hi = std::max(hi, line[x]);
                        }
                        row[bx] = glm::vec2(static_cast<float>(lo) * scale, static_cast<float>(hi) * scale);
                        if (w.border)
                            include(row[bx], 0.0f);
                    }
                    // Bricks by with by * size - 1 <= y <= by * size + size.
                    const int byFirst = std::max(0, (y + kLumoBrickSize - 1) / kLumoBrickSize - 1);
                    const int byLast = std::min(n.y - 1, (y + 1) / kLumoBrickSize);
                    for (int by = byFirst; by <= byLast; ++by) {
                        glm::vec2 *o = out + static_cast<size_t>(by) * n.x;
                        for (int bx = 0; bx < n.x; ++bx) {
                            include(o[bx], row[bx].x);
                            include(o[bx], row[bx].y);
                        }
                    }
                }
            for (int by = 0; by < n.y; ++by)
                if (wz.border || window(by, dims.y).border)
                    for (int bx = 0; bx < n.x; ++bx)
                        include(out[static_cast<size_t>(by) * n.x + bx], 0.0f);
        }
    });
    return ranges;
}

template std::vector<glm::vec2> lumoBrickRanges(const std::uint8_t *, const glm::ivec3 &, float);
template std::vector<glm::vec2> lumoBrickRanges(const std::uint16_t *, const glm::ivec3 &, float);
template std::vector<glm::vec2> lumoBrickRanges(const float *, const glm::ivec3 &, float);
