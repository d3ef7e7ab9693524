/*
 * Keeps the largest 26-connected object among the voxels whose value lies in a range and zeroes
 * the rest of the volume in place. The volume is cut along z into slabs, and each slab is scanned
 * into runs of passing voxels, so the joining works on runs instead of single voxels. A union-find
 * array shared by all slabs links touching runs, first inside each slab in parallel, then across
 * slab borders on the calling thread. One pass over the runs then turns the links into component
 * numbers and sizes, and the slabs are cleared in parallel against the winning number. Each phase
 * needs the one before it to be complete, because run indices, links and numbers build on one
 * another.
 */
#include "renderer/tools/lumoLargestComponent.h"

#include "utilities/lumoParallelFor.h"


#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <thread>
#include <vector>

namespace
{
// A run of passing voxels in one row, x0..x1 inclusive.
struct Run
{
    uint32_t x0;
    uint32_t x1;
};

// Slices z0..z1-1 and their runs; rowStart[r] is the first run of row
// r = (z - z0) * dimY + y, counted in this slab.
struct Slab
{
    int z0 = 0;
    int z1 = 0;
    std::vector<Run> runs;
    std::vector<uint32_t> rowStart;
    // Index of this slab's first run in the numbering of the whole volume; run i of the slab is
    // entry base + i of the parent array. It can be set only once the runs of all earlier slabs
    // are counted.
    std::size_t base = 0;
};

struct Grid
{
    int dimX;
    int dimY;
    int dimZ;
    // May be less than dimX * dimY * dimZ when the buffer is short; rows are then cut off or
    // empty. With dimX 512 and 1000 samples, row 0 has 512 voxels, row 1 has 488 and row 2 has
    // none.
    std::size_t sampleCount;

    // Voxels of row (y, z) that the buffer holds.
    uint32_t rowLength(int y, int z) const
    {
        const std::size_t first = (static_cast<std::size_t>(z) * dimY + y) * static_cast<std::size_t>(dimX);
        if (first >= sampleCount)
            return 0;
        return static_cast<uint32_t>(std::min<std::size_t>(static_cast<std::size_t>(dimX), sampleCount - first));
    }
};

template <typename T>
void findRuns(const T* voxels, const Grid& grid, int lo, int hi, Slab& slab)
{
    // Needs lo <= hi. One unsigned comparison tests both bounds, since a value below lo wraps to a
    // huge number: with lo 100 and hi 300 the span is 200, 300 gives 200 and passes, 99 gives
    // 4294967295 and fails.
    const unsigned span = static_cast<unsigned>(hi - lo);
    slab.rowStart.reserve(static_cast<std::size_t>(slab.z1 - slab.z0) * grid.dimY + 1);
    for (int z = slab.z0; z < slab.z1; ++z) {
        for (int y = 0; y < grid.dimY; ++y) {
            slab.rowStart.push_back(static_cast<uint32_t>(slab.runs.size()));
            const T* row = voxels + (static_cast<std::size_t>(z) * grid.dimY + y) * static_cast<std::size_t>(grid.dimX);
            const uint32_t length = grid.rowLength(y, z);
            uint32_t x = 0;
            while (x < length) {
                while (x < length && static_cast<unsigned>(static_cast<int>(row[x]) - lo) > span)
                    ++x;
                if (x == length)
                    break;
                const uint32_t start = x;
                while (x < length && static_cast<unsigned>(static_cast<int>(row[x]) - lo) <= span)
                    ++x;
                slab.runs.push_back(Run{start, x - 1});
            }
        }
    }
    // A closing entry, so that rowStart[r + 1] also ends the last row.
    slab.rowStart.push_back(static_cast<uint32_t>(slab.runs.size()));
    if (slab.runs.size() >= std::numeric_limits<uint32_t>::max())
        throw std::bad_alloc();
}

uint32_t findRoot(std::vector<uint32_t>& parent, uint32_t x)
{
    while (parent[x] != x) {
        // Pointing x at its grandparent shortens the path for later searches. It keeps parents at
        // smaller or equal indices, which the numbering pass relies on.
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

// The smaller index becomes the root, so every parent precedes its child.
void unite(std::vector<uint32_t>& parent, uint32_t a, uint32_t b)
{
    a = findRoot(parent, a);
    b = findRoot(parent, b);
    if (a < b)
        parent[b] = a;
    else if (b < a)
        parent[a] = b;
}

// Joins the runs of two rows that touch in 26-connectivity: their x ranges
// overlap once widened by one voxel.
void joinRows(std::vector<uint32_t>& parent, const Slab& sa, uint32_t rowA, const Slab& sb, uint32_t rowB)
{
    uint32_t i = sa.rowStart[rowA];
    const uint32_t iEnd = sa.rowStart[rowA + 1];
    uint32_t j = sb.rowStart[rowB];
    const uint32_t jEnd = sb.rowStart[rowB + 1];
    while (i < iEnd && j < jEnd) {
        const Run& a = sa.runs[i];
        const Run& b = sb.runs[j];
        // The widening by one lets diagonal neighbours join: a run ending at 4 touches one
        // starting at 5, but not one starting at 6.
        if (a.x1 + 1 < b.x0) {
            ++i;
        } else if (b.x1 + 1 < a.x0) {
            ++j;
        } else {
            unite(parent, static_cast<uint32_t>(sa.base + i), static_cast<uint32_t>(sb.base + j));
            // The run that ends first can touch nothing further in the other row, while the longer
            // one may still meet the next run. On equal ends either may advance, because runs of
            // one row have at least one failing voxel between them.
            if (a.x1 < b.x1)
                ++i;
            else
                ++j;
        }
    }
}

// Looks only at rows already passed: the one before in the same slice and up to three in the slice
// below. Touching is symmetric, so the later neighbours are covered when their own turn comes.
// Only parent entries of this slab are read or written, which lets the slabs run at the same time
// without locks.
void joinWithinSlab(std::vector<uint32_t>& parent, const Slab& slab, int dimY)
{
    for (int z = slab.z0; z < slab.z1; ++z) {
        for (int y = 0; y < dimY; ++y) {
            const uint32_t row = static_cast<uint32_t>((z - slab.z0) * dimY + y);
            if (slab.rowStart[row] == slab.rowStart[row + 1])
                continue;
            if (y > 0)
                joinRows(parent, slab, row, slab, row - 1);
            if (z > slab.z0) {
                const uint32_t below = row - static_cast<uint32_t>(dimY);
                if (y > 0)
                    joinRows(parent, slab, row, slab, below - 1);
                joinRows(parent, slab, row, slab, below);
                if (y + 1 < dimY)
                    joinRows(parent, slab, row, slab, below + 1);
            }
        }
    }
}

// First slice of slab against the last slice of the slab before it.
void joinAcross(std::vector<uint32_t>& parent, const Slab& lower, const Slab& upper, int dimY)
{
    // First row of the lower slab's last slice. This needs at least one slice per slab, which
    // threadCount ensures by never exceeding dimZ.
    const uint32_t lastRow0 = static_cast<uint32_t>((lower.z1 - 1 - lower.z0) * dimY);
    for (int y = 0; y < dimY; ++y) {
        const uint32_t row = static_cast<uint32_t>(y);
        if (upper.rowStart[row] == upper.rowStart[row + 1])
            continue;
        if (y > 0)
            joinRows(parent, upper, row, lower, lastRow0 + row - 1);
        joinRows(parent, upper, row, lower, lastRow0 + row);
        if (y + 1 < dimY)
            joinRows(parent, upper, row, lower, lastRow0 + row + 1);
    }
}

// Expects component to hold the final component numbers, no longer parent links. Rows are written
// by one slab each, so slabs can be cleared in parallel.
template <typename T>
void clearOutside(T* voxels, const Grid& grid, const Slab& slab, const std::vector<uint32_t>& component,
                  uint32_t keep)
{
    for (int z = slab.z0; z < slab.z1; ++z) {
        for (int y = 0; y < grid.dimY; ++y) {
            const uint32_t r = static_cast<uint32_t>((z - slab.z0) * grid.dimY + y);
            T* row = voxels + (static_cast<std::size_t>(z) * grid.dimY + y) * static_cast<std::size_t>(grid.dimX);
            const uint32_t length = grid.rowLength(y, z);
            // First voxel of the row not yet settled. In a row of 10 with a kept run 3..5, voxels
            // 0..2 are cleared before the run and 6..9 after the loop.
            uint32_t cursor = 0;
            for (uint32_t i = slab.rowStart[r]; i < slab.rowStart[r + 1]; ++i) {
                if (component[slab.base + i] != keep)
                    continue;
                const Run& run = slab.runs[i];
                std::fill(row + cursor, row + run.x0, T(0));
                cursor = run.x1 + 1;
            }
            if (cursor < length)
                std::fill(row + cursor, row + length, T(0));
        }
    }
}

// The work must confine its writes to its own slab or that slab's range of shared arrays, as
// nothing here locks. A single slab runs on the calling thread.
void runParallel(std::vector<Slab>& slabs, const std::function<void(Slab&)>& work)
{
    if (slabs.size() == 1) {
        work(slabs[0]);
        return;
    }
    // A worker's exception (no memory) reaches the caller once all have ended.
    lumoParallelFor(static_cast<int>(slabs.size()), static_cast<int>(slabs.size()),
                    [&](int i) { work(slabs[static_cast<std::size_t>(i)]); });
}

int threadCount(int requested, int dimZ, std::size_t voxels)
{
    int n = requested;
    if (n <= 0) {
        // Small volumes are not worth a thread start.
        n = voxels < (std::size_t(1) << 20) ? 1 : static_cast<int>(std::thread::hardware_concurrency());
        n = std::min(n, 8);
    }
    // The lower limit also covers hardware_concurrency returning 0. An explicit request is limited
    // by dimZ but not by 8.
    return std::max(1, std::min(n, dimZ));
}

// Keeps the largest component of the voxels in [lo, hi].
template <typename T>
lumoComponentResult keepLargest(T* voxels, std::size_t sampleCount, int lo, int hi, int dimX, int dimY, int dimZ,
                                int threads, bool clearWhenNone)
{
    lumoComponentResult result;
    if (!voxels || dimX <= 0 || dimY <= 0 || dimZ <= 0)
        return result;
    const Grid grid{dimX, dimY, dimZ, std::min(sampleCount, static_cast<std::size_t>(dimX) * dimY * dimZ)};
    const bool any = lo <= hi;

    const int slabCount = threadCount(threads, dimZ, grid.sampleCount);
    std::vector<Slab> slabs(static_cast<std::size_t>(slabCount));
    for (int i = 0; i < slabCount; ++i) {
        // The product is taken in 64 bits so that it can't overflow. Neighbouring slabs share
        // their bound, leaving no gap: 10 slices in 4 slabs give 0..2, 2..5, 5..7 and 7..10, ends
        // excluded.
        slabs[i].z0 = static_cast<int>(static_cast<long long>(dimZ) * i / slabCount);
        slabs[i].z1 = static_cast<int>(static_cast<long long>(dimZ) * (i + 1) / slabCount);
    }

    runParallel(slabs, [&](Slab& slab) {
        if (any) {
            findRuns(voxels, grid, lo, hi, slab);
        } else {
            // An empty range skips the scan, whose span would be negative, but still needs the row
            // table: all zeros means no runs in any row.
            slab.rowStart.assign(static_cast<std::size_t>(slab.z1 - slab.z0) * dimY + 1, 0);
        }
    });
    std::size_t total = 0;
    for (Slab& slab : slabs) {
        slab.base = total;
        total += slab.runs.size();
    }
    // Run indices are 32-bit, and the largest value is reserved below to mean that no component
    // was found. The throw comes before any voxel is changed.
    if (total >= std::numeric_limits<uint32_t>::max())
        throw std::bad_alloc();

    std::vector<uint32_t> parent(total);
    runParallel(slabs, [&](Slab& slab) {
        for (std::size_t i = 0; i < slab.runs.size(); ++i)
            parent[slab.base + i] = static_cast<uint32_t>(slab.base + i);
        joinWithinSlab(parent, slab, dimY);
    });
    // Runs after the parallel phase because these links cross from one slab's parent entries into
    // another's.
    for (std::size_t i = 1; i < slabs.size(); ++i)
        joinAcross(parent, slabs[i - 1], slabs[i], dimY);

    // Number the components in the order of their first run; parents come
    // before their children, so one forward pass turns parents into numbers.
    std::vector<uint64_t> sizes;
    uint32_t g = 0;
    for (const Slab& slab : slabs) {
        for (const Run& run : slab.runs) {
            const uint32_t p = parent[g];
            uint32_t id;
            if (p == g) {
                id = static_cast<uint32_t>(sizes.size());
                sizes.push_back(0);
            } else {
                // Entry p was visited earlier and already holds a number, even if p was not a
                // root. Parents 0, 1, 0, 2 become 0, 1, 0, 0: run 3 reads the number that run 2
                // took from run 0.
                id = parent[p];
            }
            parent[g] = id;
            sizes[id] += static_cast<uint64_t>(run.x1 - run.x0) + 1;
            ++g;
        }
    }

    uint32_t best = std::numeric_limits<uint32_t>::max();
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // The strict comparison keeps the first component found on a tie.
        if (best == std::numeric_limits<uint32_t>::max() || sizes[i] > sizes[best])
            best = static_cast<uint32_t>(i);
    }
    result.components = sizes.size();
    if (!sizes.empty()) {
        result.bestSize = static_cast<std::size_t>(sizes[best]);
        result.bestLabel = static_cast<std::size_t>(best) + 1;
    }

    // Without components, best matches no run, so clearing zeroes every voxel the grid covers.
    if (!sizes.empty() || clearWhenNone)
        runParallel(slabs, [&](Slab& slab) { clearOutside(voxels, grid, slab, parent, best); });
    return result;
}

// Integer bounds of the values from lower to upper, both included.
void closedBounds(float lower, float upper, int maxValue, int& lo, int& hi)
{
    // Starts as an empty range, which is what a NaN threshold leaves.
    lo = 1;
    hi = 0;
    if (std::isnan(lower) || std::isnan(upper))
        return;
    // Limits are tested before the casts, so an out-of-range float is never converted. Rounding
    // goes inward: 100.5 to 300.7 becomes 101..300, and 5.2 to 5.8 becomes 6..5, which is empty. A
    // lower threshold above maxValue also ends up empty.
    lo = lower <= 0.0f ? 0 : (lower > static_cast<float>(maxValue) ? maxValue + 1 : static_cast<int>(std::ceil(lower)));
    hi = upper >= static_cast<float>(maxValue) ? maxValue : (upper < 0.0f ? -1 : static_cast<int>(std::floor(upper)));
}
}

lumoComponentResult lumoKeepLargestComponentEqual(uint16_t* voxels, std::size_t sampleCount, uint16_t value,
                                                  int dimX, int dimY, int dimZ, int threads)
{
    // Equal bounds select exactly one value. The final false leaves the buffer unchanged when no
    // voxel has it.
    return keepLargest(voxels, sampleCount, value, value, dimX, dimY, dimZ, threads, false);
}

lumoComponentResult lumoKeepLargestComponentBetween(uint16_t* voxels, std::size_t sampleCount, float lower,
                                                    float upper, int dimX, int dimY, int dimZ, int threads)
{
    int lo, hi;
    closedBounds(lower, upper, 65535, lo, hi);
    // The final true makes a range that no voxel meets clear the volume, unlike the search for an
    // equal value.
    return keepLargest(voxels, sampleCount, lo, hi, dimX, dimY, dimZ, threads, true);
}

lumoComponentResult lumoKeepLargestComponentBetween(uint8_t* voxels, std::size_t sampleCount, float lower,
                                                    float upper, int dimX, int dimY, int dimZ, int threads)
{
    int lo, hi;
    // The limit is that of 8-bit samples: an upper threshold of 300 becomes 255, while a lower one
    // of 256 selects nothing and the volume is zeroed.
    closedBounds(lower, upper, 255, lo, hi);
    return keepLargest(voxels, sampleCount, lo, hi, dimX, dimY, dimZ, threads, true);
}
