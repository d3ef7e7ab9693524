#ifndef LUMO_ICP_DISTANCE_TRANSFORM_3D_H
#define LUMO_ICP_DISTANCE_TRANSFORM_3D_H

// Distance from any position to the nearest of a set of model points, looked
// up on a cubic grid laid over the points' bounding box. Each cell holds the
// offset (in cells) to its nearest feature cell, propagated by forward and
// backward sweeps (a vector distance transform), and its length in the
// points' units.

#include <cstddef>
#include <cstdint>
#include <vector>

struct lumoDistanceCell {
    int16_t vx, vy, vz;
    float dist;
};

class lumoDistanceGrid {
public:
    static constexpr int16_t kUnreached = 32767;

    // Throws std::invalid_argument for a negative size.
    void allocate(int width, int height, int depth);
    bool isAllocated() const { return !m_cells.empty(); }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int depth() const { return m_depth; }

    lumoDistanceCell &at(int x, int y, int z) { return m_cells[index(x, y, z)]; }
    const lumoDistanceCell &at(int x, int y, int z) const { return m_cells[index(x, y, z)]; }

    void reset();
    void transform();
    // Two-pass weighted transform of the dist values only (face a, edge b,
    // corner c); the offsets are left alone.
    void chamferTransform(float a, float b, float c);
    // Debug print of the plane at x; dist values only when mode is 'f'.
    void printSlice(int x, char mode) const;

private:
    size_t index(int x, int y, int z) const
    {
        return (size_t(z) * size_t(m_height) + size_t(y)) * size_t(m_width) + size_t(x);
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
    double xMin() const { return m_xMin; }
    double yMin() const { return m_yMin; }
    double zMin() const { return m_zMin; }
    double xMax() const { return m_xMax; }
    double yMax() const { return m_yMax; }
    double zMax() const { return m_zMax; }
    const lumoDistanceGrid &grid() const { return m_grid; }

    // Lays the grid over the count points and computes the transform.
    // Throws std::invalid_argument without points, for a grid size below 1,
    // a non-positive expand factor or a box of zero or non-finite side.
    void build(const double *x, const double *y, const double *z, int count);

    // Grid distance to the nearest model point; beyond the grid, the distance
    // to the border cell is added.
    float distance(double x, double y, double z) const;

private:
    int m_gridSize = 0;
    double m_scale = 0;
    double m_expandFactor = 0;
    double m_xMin = 0, m_xMax = 0, m_yMin = 0, m_yMax = 0, m_zMin = 0, m_zMax = 0;
    lumoDistanceGrid m_grid;
};

#endif // LUMO_ICP_DISTANCE_TRANSFORM_3D_H
