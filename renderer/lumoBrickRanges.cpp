#include "renderer/lumoBrickRanges.h"

#include "utilities/lumoParallelFor.h"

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
    // Threads take runs of brick slabs along z. Each voxel row of a run's
    // windows is read once and reduced along x, then folded into the (one or
    // two) bricks along y and along z whose windows hold the row.
    const size_t sliceVoxels = static_cast<size_t>(dims.x) * dims.y;
    const size_t grain = std::max<size_t>(1, (size_t(1) << 21) / std::max<size_t>(sliceVoxels * kLumoBrickSize, 1));
    // Bricks b with b * size - 1 <= v <= b * size + size, within [lo, hi].
    auto holders = [](int v, int lo, int hi, int &first, int &last) {
        first = std::max(lo, (v + kLumoBrickSize - 1) / kLumoBrickSize - 1);
        last = std::min(hi, (v + 1) / kLumoBrickSize);
    };
    lumoParallelForRanges(static_cast<size_t>(n.z), grain, [&](size_t begin, size_t end, unsigned) {
        std::vector<glm::vec2> row(static_cast<size_t>(n.x));
        std::vector<Window> xWindows(static_cast<size_t>(n.x));
        for (int bx = 0; bx < n.x; ++bx)
            xWindows[bx] = window(bx, dims.x);
        const int bzBegin = static_cast<int>(begin), bzEnd = static_cast<int>(end) - 1;
        const int zFirst = window(bzBegin, dims.z).first, zLast = window(bzEnd, dims.z).last;
        for (int z = zFirst; z <= zLast; ++z) {
            int bzFirst, bzLast;
            holders(z, bzBegin, bzEnd, bzFirst, bzLast);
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
                int byFirst, byLast;
                holders(y, 0, n.y - 1, byFirst, byLast);
                for (int bz = bzFirst; bz <= bzLast; ++bz)
                    for (int by = byFirst; by <= byLast; ++by) {
                        glm::vec2 *o = &ranges[(static_cast<size_t>(bz) * n.y + by) * n.x];
                        for (int bx = 0; bx < n.x; ++bx) {
                            include(o[bx], row[bx].x);
                            include(o[bx], row[bx].y);
                        }
                    }
            }
        }
        for (int bz = bzBegin; bz <= bzEnd; ++bz) {
            const bool zBorder = window(bz, dims.z).border;
            glm::vec2 *out = &ranges[static_cast<size_t>(bz) * slab];
            for (int by = 0; by < n.y; ++by)
                if (zBorder || window(by, dims.y).border)
                    for (int bx = 0; bx < n.x; ++bx)
                        include(out[static_cast<size_t>(by) * n.x + bx], 0.0f);
        }
    });
    return ranges;
}

template std::vector<glm::vec2> lumoBrickRanges(const std::uint8_t *, const glm::ivec3 &, float);
template std::vector<glm::vec2> lumoBrickRanges(const std::uint16_t *, const glm::ivec3 &, float);
template std::vector<glm::vec2> lumoBrickRanges(const float *, const glm::ivec3 &, float);
