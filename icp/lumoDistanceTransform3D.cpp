/*
 * Turns a set of points into a cubic grid of distances to the cells those points fall in, then
 * copies the distances into a flat table for lookups. build() fits the cube round the points,
 * marks their cells as features, and fills the grid either by direct comparison with the features
 * or by sweeps that pass offset vectors from cell to cell. Both ways count in cells; build()
 * scales the distances to the points' units at the end. Stop requests are polled slice by slice,
 * and a stopped build leaves the lookup pointer null.
 */
#include "icp/lumoDistanceTransform3D.h"

#include "utilities/lumoParallelFor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace {

struct Offset {
    int dx, dy, dz;
};

// Neighbour masks of the sweeps, in candidate order; (0, 0, 0) is the cell's
// own vector.
const Offset kMaskF[] = { { -1, -1, -1 }, { -1, -1, 0 }, { -1, -1, 1 }, { -1, 0, -1 }, { -1, 0, 0 },
                          { -1, 0, 1 },   { -1, 1, -1 }, { -1, 1, 0 },  { -1, 1, 1 },  { 0, -1, -1 },
                          { 0, -1, 0 },   { 0, -1, 1 },  { 0, 0, 0 },   { 0, 0, -1 } };
// Mirror of kMaskF for the pass with x descending: it reaches to x + 1, and within the slice to
// cells that descending y and z have already updated.
const Offset kMaskB[] = { { 1, -1, -1 }, { 1, -1, 0 }, { 1, -1, 1 }, { 1, 0, -1 }, { 1, 0, 0 },
                          { 1, 0, 1 },   { 1, 1, -1 }, { 1, 1, 0 },  { 1, 1, 1 },  { 0, 0, 1 },
                          { 0, 1, 1 },   { 0, 1, 0 },  { 0, 0, 0 },  { 0, 1, -1 } };
// For rows taken with y and z both descending, so the y + 1 row and the z + 1 cell are already up
// to date when they are read.
const Offset kMaskYPlus[] = { { 0, 0, 1 }, { 0, 1, 1 }, { 0, 1, 0 }, { 0, 0, 0 }, { 0, 1, -1 } };
const Offset kMaskYMinus[] = { { 0, -1, -1 }, { 0, -1, 0 }, { 0, -1, 1 }, { 0, 0, 0 }, { 0, 0, -1 } };
const Offset kMaskZPlus[] = { { 0, 0, 1 }, { 0, 0, 0 } };
const Offset kMaskZMinus[] = { { 0, 0, -1 }, { 0, 0, 0 } };

// Non-owning view of one of the tables above, which differ in length; it lets a single update
// routine serve all the sweeps.
struct Mask {
    const Offset *offsets;
    int count;
};

// The count is deduced from the array type, so adding or removing a mask entry needs no second
// edit.
template <size_t N> Mask mask(const Offset (&o)[N])
{
    return Mask{ o, int(N) };
}

const long long kUnreachedSquared = 32767LL * 32767LL;

// An empty stop request counts as "carry on".
bool stopped(const lumoDistanceGrid::StopRequest &stop)
{
    return stop && stop();
}

} // namespace

bool lumoDistanceGrid::allocate(int width, int height, int depth, const StopRequest &stop)
{
    if (width < 0 || height < 0 || depth < 0)
        throw std::invalid_argument("negative distance grid size");
    // The old cells are given up before the new ones are reserved, so that two large grids need
    // not exist at once.
    m_cells.clear();
    m_cells.shrink_to_fit();
    m_width = width;
    m_height = height;
    m_depth = depth;
    // Filled plane by plane: touching the memory is what takes the time.
    const size_t plane = size_t(height) * size_t(depth);
    m_cells.reserve(plane * size_t(width));
    const lumoDistanceCell unreached{ kUnreached, kUnreached, kUnreached, float(kUnreached) };
    for (int x = 0; x < width; ++x) {
        if (stopped(stop)) {
            // A stopped allocation keeps no half-filled grid, though the new dimensions stay set.
            m_cells.clear();
            m_cells.shrink_to_fit();
            return false;
        }
        m_cells.insert(m_cells.end(), plane, unreached);
    }
    return true;
}

bool lumoDistanceGrid::reset(const StopRequest &stop)
{
    const size_t plane = size_t(m_height) * size_t(m_depth);
    const lumoDistanceCell unreached{ kUnreached, kUnreached, kUnreached, float(kUnreached) };
    for (int x = 0; x < m_width; ++x) {
        if (stopped(stop))
            return false;
        std::fill_n(m_cells.begin() + std::ptrdiff_t(plane * size_t(x)), plane, unreached);
    }
    return true;
}

// Brute force: every cell is measured against every feature, so the cost is cells times features.
// Cells are overwritten whatever they held before; with an empty list they all end up unreached.
bool lumoDistanceGrid::nearestFeatures(const std::vector<int> &features, int threads, const StopRequest &stop)
{
    // features: x, y, z of each feature cell in turn.
    const size_t count = features.size() / 3;
    std::atomic<bool> halted{ false };
    auto fill = [&](int x0, int x1) {
        for (int x = x0; x < x1; ++x) {
            // One thread's stop ends the others at their next slice through the shared flag. The
            // request itself may be called from several threads at once and must allow that.
            if (halted || stopped(stop)) {
                halted = true;
                return;
            }
            for (int y = 0; y < m_height; ++y)
                for (int z = 0; z < m_depth; ++z) {
                    lumoDistanceCell best{ kUnreached, kUnreached, kUnreached, float(kUnreached) };
                    for (size_t f = 0; f < count; ++f) {
                        const int dx = std::abs(x - features[3 * f]), dy = std::abs(y - features[3 * f + 1]),
                                  dz = std::abs(z - features[3 * f + 2]);
                        const float length = float(std::sqrt(double(dx) * dx + double(dy) * dy + double(dz) * dz));
                        // Strictly shorter, so among equally near features the first in the list
                        // supplies the vector.
                        if (length < best.dist)
                            best = lumoDistanceCell{ int16_t(dx), int16_t(dy), int16_t(dz), length };
                    }
                    m_cells[index(x, y, z)] = best;
                }
        }
    };
    threads = std::clamp(threads, 1, std::max(1, m_width));
    // Each task gets its own range of x, so no two write the same cell and no lock is needed.
    // Width 10 with 4 threads splits at 0, 2, 5, 7 and 10.
    lumoParallelFor(threads, threads, [&](int t) { fill(m_width * t / threads, m_width * (t + 1) / threads); });
    return !halted;
}

// Expects feature cells to hold a zero vector and the others the unreached value. During the
// sweeps only the vectors change; the distances are derived from them at the end, so after a stop
// the two do not match.
bool lumoDistanceGrid::transform(const StopRequest &stop)
{
    const int W = m_width, H = m_height, D = m_depth;
    if (m_cells.empty())
        return true;
    const Mask F = mask(kMaskF), B = mask(kMaskB), YP = mask(kMaskYPlus), YM = mask(kMaskYMinus),
               ZP = mask(kMaskZPlus), ZM = mask(kMaskZMinus);

    // The cell's new value is the first shortest candidate in mask order; an
    // unreached neighbour (or one outside the grid) is never shorter than the
    // unreached start value. Lengths are compared squared in integers, which
    // orders them as their float lengths do for offsets of this size.
    auto update = [&](int x, int y, int z, const Mask &m) {
        long long best = kUnreachedSquared;
        int bx = kUnreached, by = kUnreached, bz = kUnreached;
        for (int c = 0; c < m.count; ++c) {
            const Offset &o = m.offsets[c];
            const int nx = x + o.dx, ny = y + o.dy, nz = z + o.dz;
            if (nx < 0 || ny < 0 || nz < 0 || nx >= W || ny >= H || nz >= D)
                continue;
            const lumoDistanceCell &n = at(nx, ny, nz);
            if (n.vx == kUnreached && n.vy == kUnreached && n.vz == kUnreached)
                continue;
            // Vectors hold absolute offsets, so a step along an axis always adds 1: a neighbour at
            // (-1, -1, 0) holding (2, 0, 1) offers (3, 1, 1), squared length 11. The sum can
            // overstate the way to that feature but never understate it.
            const long long cx = n.vx + (o.dx != 0), cy = n.vy + (o.dy != 0), cz = n.vz + (o.dz != 0);
            const long long len = cx * cx + cy * cy + cz * cz;
            // Only lengths below 32767 squared are accepted, which also keeps each component small
            // enough for the int16_t casts below.
            if (len < best) {
                best = len;
                bx = int(cx);
                by = int(cy);
                bz = int(cz);
            }
        }
        lumoDistanceCell &cell = at(x, y, z);
        cell.vx = int16_t(bx);
        cell.vy = int16_t(by);
        cell.vz = int16_t(bz);
    };

    // Updates happen in place, so the loop directions matter: each mask must find its neighbours
    // already updated. Within a slice, the z run in the opposite direction carries values back
    // along the row, and the second y loop carries them back across the rows.
    for (int x = 0; x < W; ++x) {
        if (stopped(stop))
            return false;
        for (int y = 0; y < H; ++y) {
            for (int z = 0; z < D; ++z)
                update(x, y, z, F);
            for (int z = D - 1; z >= 0; --z)
                update(x, y, z, ZP);
        }
        for (int y = H - 1; y >= 0; --y) {
            for (int z = D - 1; z >= 0; --z)
                update(x, y, z, YP);
            for (int z = 0; z < D; ++z)
                update(x, y, z, ZM);
        }
    }
    // The same scheme mirrored, bringing in features that lie at higher x. It has to follow the
    // first pass, whose results it refines.
    for (int x = W - 1; x >= 0; --x) {
        if (stopped(stop))
            return false;
        for (int y = H - 1; y >= 0; --y) {
            for (int z = D - 1; z >= 0; --z)
                update(x, y, z, B);
            for (int z = 0; z < D; ++z)
                update(x, y, z, ZM);
        }
        for (int y = 0; y < H; ++y) {
            for (int z = 0; z < D; ++z)
                update(x, y, z, YM);
            for (int z = D - 1; z >= 0; --z)
                update(x, y, z, ZP);
        }
    }

    for (lumoDistanceCell &c : m_cells) {
        if (c.vx == kUnreached && c.vy == kUnreached && c.vz == kUnreached) {
            c.dist = float(kUnreached);
            continue;
        }
        const double sq = double(c.vx) * c.vx + double(c.vy) * c.vy + double(c.vz) * c.vz;
        c.dist = float(std::sqrt(sq));
    }
    return true;
}

// Works on the distances alone and leaves the vectors untouched, so feature cells must hold
// distance 0 beforehand. The weights a, b and c are the cost of a step that changes one, two or
// three coordinates; a step (-1, 0, -1) costs b.
void lumoDistanceGrid::chamferTransform(float a, float b, float c)
{
    const int W = m_width, H = m_height, D = m_depth;
    auto weight = [&](int dx, int dy, int dz) {
        const int k = (dx != 0) + (dy != 0) + (dz != 0);
        return k == 1 ? a : k == 2 ? b : c;
    };
    // With sign -1 both the scan order and the neighbour offsets are mirrored, so one body serves
    // both directions.
    auto sweep = [&](int sign) {
        const int x0 = sign > 0 ? 0 : W - 1, y0 = sign > 0 ? 0 : H - 1, z0 = sign > 0 ? 0 : D - 1;
        for (int i = 0; i < W; ++i) {
            const int x = x0 + sign * i;
            for (int j = 0; j < H; ++j) {
                const int y = y0 + sign * j;
                for (int k = 0; k < D; ++k) {
                    const int z = z0 + sign * k;
                    float d = std::min(32767.0f, at(x, y, z).dist);
                    // The 13 neighbours already visited in this sweep.
                    for (int dx = -1; dx <= 0; ++dx)
                        for (int dy = -1; dy <= 1; ++dy)
                            for (int dz = -1; dz <= 1; ++dz) {
                                if (dx == 0 && (dy > 0 || (dy == 0 && dz >= 0)))
                                    continue;
                                const int nx = x + sign * dx, ny = y + sign * dy, nz = z + sign * dz;
                                if (nx < 0 || ny < 0 || nz < 0 || nx >= W || ny >= H || nz >= D)
                                    continue;
                                d = std::min(d, at(nx, ny, nz).dist + weight(dx, dy, dz));
                            }
                    at(x, y, z).dist = d;
                }
            }
        }
    };
    sweep(1);
    sweep(-1);
}

void lumoDistanceGrid::printSlice(int x, char mode) const
{
    std::printf("\nslice x= %d\n", x);
    if (x < 0 || x >= m_width)
        return;
    for (int y = 0; y < m_height; ++y) {
        std::printf("\n");
        if (mode != 'f')
            continue;
        for (int z = 0; z < m_depth; ++z) {
            const float d = at(x, y, z).dist;
            // Exact comparison is enough here, since the unreached value is stored as is and not
            // computed.
            if (d == 32767.0f)
                std::printf("* ");
            else
                std::printf("%f ", d);
        }
    }
    std::printf("\n");
}

void lumoDistanceTransform3D::build(const double *x, const double *y, const double *z, int count)
{
    if (count < 1)
        throw std::invalid_argument("distance transform without points");
    if (m_gridSize < 1)
        throw std::invalid_argument("distance grid size below 1");
    // Written as a negated comparison so that NaN is rejected as well.
    if (!(m_expandFactor > 0) || !std::isfinite(m_expandFactor))
        throw std::invalid_argument("distance grid expand factor not positive");

    double lo[3] = { x[0], y[0], z[0] }, hi[3] = { x[0], y[0], z[0] };
    for (int i = 1; i < count; ++i) {
        const double p[3] = { x[i], y[i], z[i] };
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    }
    double centre[3], side = 0;
    for (int a = 0; a < 3; ++a) {
        centre[a] = (lo[a] + hi[a]) * 0.5;
        const double h = (hi[a] - centre[a]) * m_expandFactor;
        // The longest expanded extent becomes the edge of the cube, so flat or straight point sets
        // are accepted; only an extent of zero along all three axes fails below.
        side = std::max(side, (centre[a] + h) - (centre[a] - h));
    }
    if (!(side > 0) || !std::isfinite(side))
        throw std::invalid_argument("model points span no box");
    // Cleared before anything is modified and set again only as the last step, so an early return
    // cannot leave it pointing at stale distances. The argument checks above throw before this and
    // keep an earlier result usable.
    m_lookupData = nullptr;
    m_xMin = centre[0] - side * 0.5;
    m_xMax = centre[0] + side * 0.5;
    m_yMin = centre[1] - side * 0.5;
    m_yMax = centre[1] + side * 0.5;
    m_zMin = centre[2] - side * 0.5;
    m_zMax = centre[2] + side * 0.5;
    // Cells per unit of length. Points from 0 to 10 with expand factor 2 give side 20 and a
    // minimum of -5; 100 cells then make a scale of 5.
    m_scale = m_gridSize / side;

    // A fresh grid comes unreached; one built before is reset.
    if (!m_grid.isAllocated() || m_grid.width() != m_gridSize) {
        if (!m_grid.allocate(m_gridSize, m_gridSize, m_gridSize, m_stop))
            return;
    } else if (!m_grid.reset(m_stop)) {
        return;
    }

    // Points on the far faces may round to the grid size: they belong in the
    // last cell.
    const int last = m_gridSize - 1;
    std::vector<int> features;
    for (int p = 0; p < count; ++p) {
        const int i = std::clamp(cellIndex(x[p], m_xMin), 0, last);
        const int j = std::clamp(cellIndex(y[p], m_yMin), 0, last);
        const int k = std::clamp(cellIndex(z[p], m_zMin), 0, last);
        lumoDistanceCell &c = m_grid.at(i, j, k);
        // Several points can share a cell; the zero distance marks it as taken, so it enters the
        // list once. This relies on the grid having just been set to unreached.
        if (c.dist != 0.0f) {
            features.insert(features.end(), { i, j, k });
            c = lumoDistanceCell{ 0, 0, 0, 0.0f };
        }
    }
    // Few features (the calibration's points): the exact distances
    // directly; many: the sweeps.
    bool done;
    if (features.size() / 3 <= lumoDistanceGrid::kFewFeatures) {
        // hardware_concurrency() may return 0 when the number is unknown; the clamp turns that
        // into one thread.
        const unsigned cores = std::thread::hardware_concurrency();
        done = m_grid.nearestFeatures(features, int(std::clamp(cores, 1u, 8u)), m_stop);
    } else {
        done = m_grid.transform(m_stop);
    }
    if (!done)
        return;

    // The lookups' copy, z slowest, x fastest, grown slice by slice.
    const size_t n = size_t(m_gridSize);
    m_lookup.clear();
    // With the full size reserved, the resize for each slice never moves the data, and the cost of
    // touching new memory is spread between stop checks.
    m_lookup.reserve(n * n * n);
    for (int k = 0; k < m_gridSize; ++k) {
        if (stopped(m_stop))
            return;
        m_lookup.resize((size_t(k) + 1) * n * n);
        for (int j = 0; j < m_gridSize; ++j)
            for (int i = 0; i < m_gridSize; ++i) {
                lumoDistanceCell &c = m_grid.at(i, j, k);
                // From cells to the points' units: at 5 cells per unit, a distance of 10 becomes
                // 2. The grid's own distance is overwritten too, while its vectors still count
                // cells, so this must run once per fill.
                c.dist = std::max(0.0f, float(c.dist / m_scale));
                m_lookup[(size_t(k) * n + size_t(j)) * n + size_t(i)] = c.dist;
            }
    }
    m_lookupData = m_lookup.data();
}

// build() reports bad arguments with std::invalid_argument, which derives from std::logic_error,
// so a handler for this exception catches those as well.
void lumoDistanceTransform3D::throwUnbuilt()
{
    throw std::logic_error("distance grid used before it was built");
}
