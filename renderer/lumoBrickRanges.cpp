#include "renderer/lumoBrickRanges.h"

#include "utilities/lumoParallelFor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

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

// Bricks b with b * size - 1 <= v <= b * size + size, within [lo, hi]: the
// (one or two) bricks whose windows hold voxel v along an axis.
inline void holders(int v, int lo, int hi, int &first, int &last)
{
    first = std::max(lo, (v + kLumoBrickSize - 1) / kLumoBrickSize - 1);
    last = std::min(hi, (v + 1) / kLumoBrickSize);
}

template <typename Acc>
inline void fold(Acc *lo, Acc *hi, const Acc *fromLo, const Acc *fromHi, int count)
{
    for (int i = 0; i < count; ++i) {
        lo[i] = std::min(lo[i], fromLo[i]);
        hi[i] = std::max(hi[i], fromHi[i]);
    }
}

// The ranges with value(voxel) the quantity whose extremes are taken (of
// type Acc) and range(lo, hi) their normalised range. The windows are
// reduced one axis after the other: each row along x into its bricks'
// windows, the rows of a slice into the windows along y, the slices into
// those along z; the zero border is added where a window leaves the volume.
template <typename Acc, typename T, typename Value, typename Range>
std::vector<glm::vec2> brickRanges(const T *voxels, const glm::ivec3 &dims, const Value &value, const Range &range)
{
    const glm::ivec3 n = lumoBrickCount(dims);
    if (voxels == nullptr || n.x <= 0 || n.y <= 0 || n.z <= 0)
        return {};
    const size_t layer = static_cast<size_t>(n.y) * n.x;
    std::vector<glm::vec2> ranges(layer * n.z);
    const Acc top = std::numeric_limits<Acc>::has_infinity ? std::numeric_limits<Acc>::infinity()
                                                           : std::numeric_limits<Acc>::max();
    const Acc bottom = std::numeric_limits<Acc>::has_infinity ? -std::numeric_limits<Acc>::infinity()
                                                              : std::numeric_limits<Acc>::lowest();
    std::vector<Window> xWindows(static_cast<size_t>(n.x));
    for (int bx = 0; bx < n.x; ++bx)
        xWindows[bx] = window(bx, dims.x);
    // Threads take runs of brick layers along z.
    const size_t sliceVoxels = static_cast<size_t>(dims.x) * dims.y;
    const size_t grain = std::max<size_t>(1, (size_t(1) << 21) / std::max<size_t>(sliceVoxels * kLumoBrickSize, 1));
    lumoParallelForRanges(static_cast<size_t>(n.z), grain, [&](size_t begin, size_t end, unsigned) {
        const int bzBegin = static_cast<int>(begin), bzEnd = static_cast<int>(end) - 1;
        const size_t layers = end - begin;
        std::vector<Acc> rowLo(n.x), rowHi(n.x), sliceLo(layer), sliceHi(layer);
        std::vector<Acc> lo(layer * layers, top), hi(layer * layers, bottom);
        const int zFirst = window(bzBegin, dims.z).first, zLast = window(bzEnd, dims.z).last;
        for (int z = zFirst; z <= zLast; ++z) {
            std::fill(sliceLo.begin(), sliceLo.end(), top);
            std::fill(sliceHi.begin(), sliceHi.end(), bottom);
            for (int y = 0; y < dims.y; ++y) {
                const T *line = voxels + (static_cast<size_t>(z) * dims.y + y) * dims.x;
                for (int bx = 0; bx < n.x; ++bx) {
                    const Window &w = xWindows[bx];
                    Acc l = value(line[w.first]), h = l;
                    for (int x = w.first + 1; x <= w.last; ++x) {
                        const Acc v = value(line[x]);
                        l = std::min(l, v);
                        h = std::max(h, v);
                    }
                    rowLo[bx] = l;
                    rowHi[bx] = h;
                }
                int byFirst, byLast;
                holders(y, 0, n.y - 1, byFirst, byLast);
                for (int by = byFirst; by <= byLast; ++by)
                    fold(&sliceLo[static_cast<size_t>(by) * n.x], &sliceHi[static_cast<size_t>(by) * n.x],
                         rowLo.data(), rowHi.data(), n.x);
            }
            int bzFirst, bzLast;
            holders(z, bzBegin, bzEnd, bzFirst, bzLast);
            for (int bz = bzFirst; bz <= bzLast; ++bz) {
                const size_t at = static_cast<size_t>(bz - bzBegin) * layer;
                fold(&lo[at], &hi[at], sliceLo.data(), sliceHi.data(), static_cast<int>(layer));
            }
        }
        for (int bz = bzBegin; bz <= bzEnd; ++bz) {
            const bool zBorder = window(bz, dims.z).border;
            for (int by = 0; by < n.y; ++by) {
                const bool yzBorder = zBorder || window(by, dims.y).border;
                const size_t at = static_cast<size_t>(bz - bzBegin) * layer + static_cast<size_t>(by) * n.x;
                glm::vec2 *out = &ranges[static_cast<size_t>(bz) * layer + static_cast<size_t>(by) * n.x];
                for (int bx = 0; bx < n.x; ++bx) {
                    out[bx] = range(lo[at + bx], hi[at + bx]);
                    if (yzBorder || xWindows[bx].border)
                        include(out[bx], 0.0f);
                }
            }
        }
    });
    return ranges;
}

} // namespace

glm::ivec3 lumoBrickCount(const glm::ivec3 &dims)
{
    return glm::max((dims + kLumoBrickSize - 1) / kLumoBrickSize, glm::ivec3(0));
}

template <typename T>
std::vector<glm::vec2> lumoBrickRanges(const T *voxels, const glm::ivec3 &dims, float scale)
{
    return brickRanges<T>(
        voxels, dims, [](T v) { return v; },
        [scale](T lo, T hi) { return glm::vec2(static_cast<float>(lo) * scale, static_cast<float>(hi) * scale); });
}

template <typename T>
std::vector<glm::vec2> lumoBrickRangesThrough(const T *voxels, const glm::ivec3 &dims, const std::vector<float> &values)
{
    if (values.empty())
        return {};
    const std::size_t last = values.size() - 1;
    const auto valueOf = [&values, last](T v) { return values[std::min<std::size_t>(v, last)]; };
    // Where the values never fall as the voxel grows, the extremes of a
    // window are the values of its extreme voxels; else each voxel is looked
    // up.
    if (std::is_sorted(values.begin(), values.end()))
        return brickRanges<T>(
            voxels, dims, [](T v) { return v; },
            [&valueOf](T lo, T hi) { return glm::vec2(valueOf(lo), valueOf(hi)); });
    return brickRanges<float>(voxels, dims, valueOf, [](float lo, float hi) { return glm::vec2(lo, hi); });
}

template std::vector<glm::vec2> lumoBrickRanges(const std::uint8_t *, const glm::ivec3 &, float);
template std::vector<glm::vec2> lumoBrickRanges(const std::uint16_t *, const glm::ivec3 &, float);
template std::vector<glm::vec2> lumoBrickRanges(const float *, const glm::ivec3 &, float);
template std::vector<glm::vec2> lumoBrickRangesThrough(const std::uint8_t *, const glm::ivec3 &,
                                                       const std::vector<float> &);
template std::vector<glm::vec2> lumoBrickRangesThrough(const std::uint16_t *, const glm::ivec3 &,
                                                       const std::vector<float> &);
