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
// reduced one axis after the other, the two outer ones first, column by
// column, in passes along whole rows that the compiler vectorises: for each
// row of bricks, the rows of its window along y of each slice, then those
// slices into the windows along z, then each row of extremes along x into
// its bricks' windows; the zero border is added where a window leaves the
// volume.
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
    const size_t columns = static_cast<size_t>(dims.x);
    // Threads take runs of brick layers along z.
    const size_t sliceVoxels = columns * dims.y;
    const size_t grain = std::max<size_t>(1, (size_t(1) << 21) / std::max<size_t>(sliceVoxels * kLumoBrickSize, 1));
    // A thread's run some layers at a time, each row of bricks along x at a
    // time: it keeps a row of column extremes per layer.
    const size_t runLayers = 16;
    lumoParallelForRanges(static_cast<size_t>(n.z), grain, [&](size_t from, size_t to, unsigned) {
        std::vector<Acc> rowLo(columns), rowHi(columns);
        std::vector<Acc> lo(columns * std::min(runLayers, to - from)), hi(lo.size());
        for (size_t begin = from; begin < to; begin += runLayers) {
            const size_t end = std::min(to, begin + runLayers);
            const int bzBegin = static_cast<int>(begin), bzEnd = static_cast<int>(end) - 1;
            const int zFirst = window(bzBegin, dims.z).first, zLast = window(bzEnd, dims.z).last;
            for (int by = 0; by < n.y; ++by) {
                const Window wy = window(by, dims.y);
                std::fill(lo.begin(), lo.end(), top);
                std::fill(hi.begin(), hi.end(), bottom);
                for (int z = zFirst; z <= zLast; ++z) {
                    const T *line =
                        voxels + static_cast<size_t>(z) * sliceVoxels + static_cast<size_t>(wy.first) * columns;
                    for (size_t x = 0; x < columns; ++x)
                        rowLo[x] = rowHi[x] = value(line[x]);
                    for (int y = wy.first + 1; y <= wy.last; ++y) {
                        line += columns;
                        for (size_t x = 0; x < columns; ++x) {
                            const Acc v = value(line[x]);
                            rowLo[x] = std::min(rowLo[x], v);
                            rowHi[x] = std::max(rowHi[x], v);
                        }
                    }
                    int bzFirst, bzLast;
                    holders(z, bzBegin, bzEnd, bzFirst, bzLast);
                    for (int bz = bzFirst; bz <= bzLast; ++bz) {
                        const size_t at = static_cast<size_t>(bz - bzBegin) * columns;
                        fold(&lo[at], &hi[at], rowLo.data(), rowHi.data(), static_cast<int>(columns));
                    }
                }
                for (int bz = bzBegin; bz <= bzEnd; ++bz) {
                    const bool yzBorder = window(bz, dims.z).border || wy.border;
                    const Acc *l = &lo[static_cast<size_t>(bz - bzBegin) * columns];
                    const Acc *h = &hi[static_cast<size_t>(bz - bzBegin) * columns];
                    glm::vec2 *out = &ranges[static_cast<size_t>(bz) * layer + static_cast<size_t>(by) * n.x];
                    for (int bx = 0; bx < n.x; ++bx) {
                        const Window &w = xWindows[bx];
                        Acc a = l[w.first], b = h[w.first];
                        for (int x = w.first + 1; x <= w.last; ++x) {
                            a = std::min(a, l[x]);
                            b = std::max(b, h[x]);
                        }
                        out[bx] = range(a, b);
                        if (yzBorder || w.border)
                            include(out[bx], 0.0f);
                    }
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
