#ifndef LUMO_ICP_TRIMMED_ICP_H
#define LUMO_ICP_TRIMMED_ICP_H

// Local rigid refinement: closest-point matching through a k-d tree over a
// copy of the model points, then a least-squares rigid fit of the kept
// (closest) pairs, until the error stops decreasing. Also the in-place
// selection used to trim per-point distances.

#include "icp/lumoDenseMatrix.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct lumoICPPoint {
    float x, y, z;
};

// One match of a trimmed ICP iteration.
struct lumoICPPair {
    double squaredDistance;
    int dataIndex;
    int modelIndex;
};

// Strict weak ordering of pairs: a is nearer than b.
inline bool compareSquaredDistance(const lumoICPPair &a, const lumoICPPair &b)
{
    return a.squaredDistance < b.squaredDistance;
}

// Moves the values of v[l..r] so that v[k] holds the value a sorted range
// would hold there and no position in l..k-1 holds a larger one.
void selectSmallest(float *v, int l, int r, int k);
// Median-of-medians pivot position for selectSmallest; reorders v[l..r].
int medianOfMediansPivot(float *v, int l, int r);

class lumoTrimmedICP {
public:
    lumoTrimmedICP();
    ~lumoTrimmedICP();
    lumoTrimmedICP(const lumoTrimmedICP &) = delete;
    lumoTrimmedICP &operator=(const lumoTrimmedICP &) = delete;

    // Copies the count model points and builds the tree over them; throws
    // std::invalid_argument for no points.
    void setModel(const lumoICPPoint *points, int count);
    bool hasModel() const { return m_tree != nullptr; }

    // Refines R (3 x 3) and t (3 x 1) in place so that R * data + t moves
    // onto the model; returns the trimmed error of the last matching. Throws
    // std::logic_error without a model, without data or without a kept pair.
    float run(const lumoICPPoint *data, int count, lumoDenseMatrix &R, lumoDenseMatrix &t,
              uint64_t iterationCap, float stoppingThreshold);

    // Number of pairs kept out of count.
    int keptCount(int count) const;

    uint64_t iterationCap = 10000;
    float stoppingThreshold = 1e-6f;
    float trimFraction = 0;
    bool trimming = true;
    // Asked before every iteration: when it holds, run() returns with R and
    // t as far as they got.
    std::function<bool()> stopRequested;

private:
    struct Cloud;
    struct Tree;
    std::unique_ptr<Cloud> m_cloud;
    std::unique_ptr<Tree> m_tree;
};

#endif // LUMO_ICP_TRIMMED_ICP_H
