#ifndef LUMO_ICP_DISTANCE_TRANSFORM_3D_H
#define LUMO_ICP_DISTANCE_TRANSFORM_3D_H

// Distance from any position to the nearest of a set of model points, looked
// up on a cubic grid laid over the points' bounding box. Each cell holds the
// offset (in cells) to its nearest feature cell, propagated by forward and
// backward sweeps (a vector distance transform), and its length in the
// points' units.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct lumoDistanceCell {
    int16_t vx, vy, vz;
    float dist;
};

class lumoDistanceGrid {
public:
    static constexpr int16_t kUnreached = 32767;

    // A stop request, asked once per plane of x: when it holds, the work
    // ends early with false and the cells are left half done.
    using StopRequest = std::function<bool()>;

    // Every cell unreached. Throws std::invalid_argument for a negative
    // size; stopped, the grid is left without cells.
    bool allocate(int width, int height, int depth, const StopRequest &stop = StopRequest());
    bool isAllocated() const { return !m_cells.empty(); }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int depth() const { return m_depth; }

    lumoDistanceCell &at(int x, int y, int z) { return m_cells[index(x, y, z)]; }
    const lumoDistanceCell &at(int x, int y, int z) const { return m_cells[index(x, y, z)]; }

    bool reset(const StopRequest &stop = StopRequest());
    bool transform(const StopRequest &stop = StopRequest());
    // The exact result of transform() for a few feature cells: every cell's
    // offset and length to its nearest feature, on several threads (stop is
    // then asked from each of them).
    bool nearestFeatures(const std::vector<int> &features, int threads, const StopRequest &stop = StopRequest());
    // Feature cells up to which nearestFeatures is the faster way.
    static constexpr size_t kFewFeatures = 64;
    // Two-pass weighted transform of the dist values only (face a, edge b,
    // corner c); the offsets are left alone.
    void chamferTransform(float a, float b, float c);
    // Debug print of the plane at x; dist values only when mode is 'f'.
    void printSlice(int x, char mode) const;

private:
    // Runs along z are contiguous: the sweeps walk them innermost.
    size_t index(int x, int y, int z) const
    {
        return (size_t(x) * size_t(m_height) + size_t(y)) * size_t(m_depth) + size_t(z);
    }

    int m_width = 0, m_height = 0, m_depth = 0;
    std::vector<lumoDistanceCell> m_cells;
};

class lumoDistanceTransform3D {
public:
    void setGridSize(int size) { m_gridSize = size; }
    int gridSize() const { return m_gridSize; }
    void setExpandFactor(double factor) { m_expandFactor = factor; }
    double expandFactor() const { return m_expandFactor; }
    double scale() const { return m_scale; }
    // Asked during build(); when it holds, build() returns at once and the
    // transform stays unbuilt.
    void setStopRequest(lumoDistanceGrid::StopRequest stop) { m_stop = std::move(stop); }
    // A build has completed: distance() may be asked.
    bool isBuilt() const { return m_lookupData != nullptr; }
    double xMin() const { return m_xMin; }
    double yMin() const { return m_yMin; }
    double zMin() const { return m_zMin; }
    double xMax() const { return m_xMax; }
    double yMax() const { return m_yMax; }
    double zMax() const { return m_zMax; }
    const lumoDistanceGrid &grid() const { return m_grid; }

    // Lays the grid over the count points and computes the transform.
    // Throws std::invalid_argument without points, for a grid size below 1,
    // a non-positive expand factor or a box of zero or non-finite side. A
    // stop request that holds leaves it unbuilt.
    void build(const double *x, const double *y, const double *z, int count);

    // Grid distance to the nearest model point; beyond the grid, the distance
    // to the border cell is added.
    float distance(double x, double y, double z) const
    {
        if (!m_lookupData)
            throwUnbuilt();
        const int n = m_gridSize;
        const int i = cellIndex(x, m_xMin), j = cellIndex(y, m_yMin), k = cellIndex(z, m_zMin);
        // Outside the grid: the clamped cell plus the overshoot (0 inside).
        const int ci = std::clamp(i, 0, n - 1), cj = std::clamp(j, 0, n - 1), ck = std::clamp(k, 0, n - 1);
        const float oi = float(i - ci), oj = float(j - cj), ok = float(k - ck);
        const float overshoot = std::sqrt(oi * oi + oj * oj + ok * ok);
        return float(double(overshoot) / m_scale + double(m_lookupData[(ck * n + cj) * n + ci]));
    }

private:
    // Cell index of a coordinate, truncated toward zero; any input (NaN and
    // huge values included) gives a defined int.
    int cellIndex(double coordinate, double minimum) const
    {
        const double limit = 1073741824.0; // 2^30
        double u = (coordinate - minimum) * m_scale + 0.5;
        u = u > -limit ? u : -limit;
        u = u < limit ? u : limit;
        return int(u);
    }
    [[noreturn]] static void throwUnbuilt();

    int m_gridSize = 0;
    double m_scale = 0;
    double m_expandFactor = 0;
    double m_xMin = 0, m_xMax = 0, m_yMin = 0, m_yMax = 0, m_zMin = 0, m_zMax = 0;
    lumoDistanceGrid m_grid;
    lumoDistanceGrid::StopRequest m_stop;
    // The cells' distances alone, x fastest: the lookups' compact copy.
    std::vector<float> m_lookup;
    const float *m_lookupData = nullptr;
};

#endif // LUMO_ICP_DISTANCE_TRANSFORM_3D_H
