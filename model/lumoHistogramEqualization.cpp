/*
 * Builds a lookup table that spreads voxel values evenly over the 2^bits output range. Threads
 * count separate stretches of the voxels into histograms of their own, which are added up and then
 * turned in place into a cumulative count. The table is read off that count, so the summing must
 * be complete before the first entry is written.
 */
#include "model/lumoHistogramEqualization.h"

#include "utilities/lumoParallelFor.h"

#include <algorithm>
#include <cstdint>
#include <vector>

void histogramEqualization(int dimX, int dimY, int dimZ, const unsigned short *voxels, int bits,
                           unsigned int largestValue, unsigned short *&table)
{
    // Keeps the bin count between 2 and 65536, so that top fits an unsigned short.
    bits = std::max(1, std::min(bits, 16));
    const std::uint64_t bins = std::uint64_t(1) << bits;
    const std::uint64_t top = bins - 1;
    std::uint64_t count = 0;
    if (dimX > 0 && dimY > 0 && dimZ > 0 && voxels)
        count = std::uint64_t(dimX) * std::uint64_t(dimY) * std::uint64_t(dimZ);

    // One histogram per thread, summed.
    std::vector<std::uint64_t> cdf(bins, 0);
    const unsigned parts = lumoParallelThreads(static_cast<size_t>(count), size_t(1) << 20);
    std::vector<std::vector<std::uint32_t>> partial(parts);
    lumoParallelForRanges(static_cast<size_t>(count), size_t(1) << 20, [&](size_t begin, size_t end, unsigned part) {
        std::vector<std::uint32_t> &h = partial[part];
        h.assign(bins, 0);
        // A volume's bytes fit an int: fewer than 2^31 voxels a part.
        for (size_t i = begin; i < end; ++i)
            ++h[std::min<std::uint64_t>(voxels[i], top)];
    });
    // A part that was given no voxels still has an empty vector, which h.size() passes over.
    for (const std::vector<std::uint32_t> &h : partial)
        for (std::uint64_t v = 0; v < h.size(); ++v)
            cdf[v] += h[v];
    std::uint64_t cdfMin = 0;
    for (std::uint64_t v = 0; v < bins; ++v) {
        if (v > 0)
            cdf[v] += cdf[v - 1];
        // Stays 0 through the empty low bins, then holds the count of the first filled one.
        if (cdfMin == 0)
            cdfMin = cdf[v];
    }

    const std::uint64_t entries = std::uint64_t(largestValue) + 1;
    auto *out = new unsigned short[entries];
    const std::uint64_t range = count - cdfMin;
    // With bits 2 and voxels 0, 0, 1, 3 the cumulative counts are 2, 3, 3, 4, cdfMin is 2 and
    // range 2: the entries become 0, 1 (3 * 1 / 2), 1 and 3. Values above top share the last bin's
    // entry.
    for (std::uint64_t v = 0; v < entries; ++v) {
        const std::uint64_t c = cdf[std::min(v, top)];
        // A volume of one value has no spread to share out: it maps to 0.
        if (c == 0 || range == 0)
            out[v] = 0;
        else
            out[v] = static_cast<unsigned short>(top * (c - cdfMin) / range);
    }
    table = out;
}
