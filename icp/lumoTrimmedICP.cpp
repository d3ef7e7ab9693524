/*
 * Aligns a point set to a model by repeated nearest-neighbour matching and rigid fitting. setModel
 * copies the points and builds the k-d tree, and must come before run; run then loops over
 * matching, trimming, the stopping test and an SVD fit. Each fit works on points already moved by
 * the current R and t, so its result is an increment that is composed into them. selectSmallest
 * and its pivot helpers are a separate quickselect over plain floats, which run does not call.
 */
#include "icp/lumoTrimmedICP.h"

#include <nanoflann.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

// The accessors nanoflann asks of a data set. The tree keeps a reference to this object, so it
// must outlive the tree.
struct lumoTrimmedICP::Cloud {
    std::vector<lumoICPPoint> points;

    size_t kdtree_get_point_count() const { return points.size(); }
    float kdtree_get_pt(size_t index, size_t dim) const
    {
        const lumoICPPoint &p = points[index];
        return dim == 0 ? p.x : dim == 1 ? p.y : p.z;
    }
    template <class Box> bool kdtree_get_bbox(Box &) const { return false; }
};

struct lumoTrimmedICP::Tree {
    using Index = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, Cloud>, Cloud, 3>;
    explicit Tree(const Cloud &cloud) : index(3, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10)) {}
    Index index;
};

namespace {

// Position of the median of v[a], v[b], v[c].
int medianOfThree(const float *v, int pa, int pb, int pc)
{
    const float a = v[pa], b = v[pb], c = v[pc];
    if (c > a) {
        if (a > b)
            return pa;
        if (c <= b)
            return pc;
        return pb;
    }
    if (c > b)
        return pc;
    if (a <= b)
        return pa;
    return pb;
}

// Position of the median of the five values from s; reorders them.
int medianOfFive(float *v, int s)
{
    for (int i = s + 1; i < s + 5; ++i)
        for (int j = i; j > s && v[j - 1] > v[j]; --j)
            std::swap(v[j - 1], v[j]);
    return s + 2;
}

void insertionSort(float *v, int l, int r)
{
    for (int i = l + 1; i <= r; ++i) {
        const float x = v[i];
        int j = i;
        while (j > l && v[j - 1] > x) {
            v[j] = v[j - 1];
            --j;
        }
        v[j] = x;
    }
}

} // namespace

int medianOfMediansPivot(float *v, int l, int r)
{
    int g = 0;
    for (;;) {
        const int n = r - l + 1;
        g = (n + 4) / 5;
        for (int group = 0; group < g; ++group) {
            const int s = l + 5 * group;
            const int size = std::min(5, r - s + 1);
            int median = s;
            if (size == 5)
                median = medianOfFive(v, s);
            else if (size >= 3)
                median = medianOfThree(v, s, s + 1, s + 2);
            std::swap(v[median], v[l + group]);
        }
        if (g <= 5)
            break;
        // Repeats on the medians gathered at the front: 30 values leave 6 medians, then 2, and the
        // loop ends.
        r = l + g - 1;
    }
    if (g < 3)
        return l;
    if (g < 5)
        return medianOfThree(v, l, l + 1, l + 2);
    return medianOfFive(v, l);
}

void selectSmallest(float *v, int l, int r, int k)
{
    if (r <= l)
        return;
    int recordedSize = r - l + 1;
    int passes = 0;
    bool medianOfMedians = false;
    for (;;) {
        if (r - l <= 5) {
            insertionSort(v, l, r);
            return;
        }
        if (!medianOfMedians) {
            // The first check comes after five partitions. With 1000 values recorded and 600 left,
            // 1200 > 1000 switches to the slower pivot that bounds the worst case, for the rest of
            // the call.
            if (passes == 5) {
                passes = 0;
                const int size = r - l + 1;
                // The range has not halved over the last passes.
                if (2 * size > recordedSize)
                    medianOfMedians = true;
                recordedSize = size;
            } else {
                ++passes;
            }
        }
        const int pivot = medianOfMedians ? medianOfMediansPivot(v, l, r) : medianOfThree(v, l, (l + r) / 2, r);
        const float p = v[pivot];
        // The pivot waits at l during the partition. For 4 7 2 9 1 6 3 with pivot 4, the loop
        // leaves 4 3 2 1 9 6 7 and i at the 9.
        std::swap(v[l], v[pivot]);
        int i = l + 1, j = r;
        while (i < j) {
            if (v[i] <= p) {
                ++i;
            } else {
                while (j > i && !(v[j] < p))
                    --j;
                std::swap(v[i], v[j]);
            }
        }
        // A value not below the pivot stays right of it, so i steps back; in the example the 1
        // then moves to l and the pivot lands three places after l.
        if (!(p > v[i]))
            --i;
        v[l] = v[i];
        v[i] = p;
        if (i == k)
            return;
        if (i < k)
            l = i + 1;
        else
            r = i - 1;
        if (r <= l)
            return;
    }
}

lumoTrimmedICP::lumoTrimmedICP() : m_cloud(std::make_unique<Cloud>()) {}

lumoTrimmedICP::~lumoTrimmedICP() = default;

void lumoTrimmedICP::setModel(const lumoICPPoint *points, int count)
{
    // The old tree goes first, because it refers to the points about to be replaced; a refused
    // call therefore leaves no model.
    m_tree.reset();
    if (count < 1)
        throw std::invalid_argument("trimmed ICP without model points");
    m_cloud->points.assign(points, points + count);
    m_tree = std::make_unique<Tree>(*m_cloud);
    m_tree->index.buildIndex();
}

int lumoTrimmedICP::keptCount(int count) const
{
    // Rounded down: 10 points with trimFraction 0.25 keep int(7.5) = 7.
    return trimming ? int(float(count) * (1.0f - trimFraction)) : count;
}

float lumoTrimmedICP::run(const lumoICPPoint *data, int count, lumoDenseMatrix &R, lumoDenseMatrix &t,
                          uint64_t cap, float threshold)
{
    if (cap == 0)
        return 0;
    if (!m_tree)
        throw std::logic_error("trimmed ICP run before its model was set");
    const int K = keptCount(count);
    // A trimFraction of 1 keeps nothing, and a negative one can keep more than count; both end
    // here.
    if (count < 1 || K < 1 || K > count)
        throw std::logic_error("trimmed ICP without a kept pair");
    if (R.rows() != 3 || R.cols() != 3 || t.rows() != 3 || t.cols() != 1)
        throw std::logic_error("trimmed ICP needs a 3 x 3 rotation and a 3 x 1 translation");

    std::vector<lumoICPPair> pairs(static_cast<size_t>(count));
    lumoDenseMatrix modelRows(K, 3), dataRows(K, 3);
    const lumoDenseMatrix onesK = lumoDenseMatrix::ones(K, 1);
    // Negative, so the stopping test is skipped until a first error is known.
    float previous = -1;
    float error = 0;

    for (uint64_t iteration = 0; iteration < cap; ++iteration) {
        if (stopRequested && stopRequested())
            return error;
        float r[3][3], tv[3];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                r[i][j] = float(R(i, j));
            tv[i] = float(t(i, 0));
        }
        auto moved = [&](const lumoICPPoint &d, float out[3]) {
            for (int i = 0; i < 3; ++i)
                out[i] = r[i][0] * d.x + r[i][1] * d.y + r[i][2] * d.z + tv[i];
        };
        for (int i = 0; i < count; ++i) {
            float q[3];
            moved(data[i], q);
            uint32_t nearest = 0;
            float squared = 0;
            if (m_tree->index.knnSearch(q, 1, &nearest, &squared) != 1)
                throw std::logic_error("nearest-neighbour query found no model point");
            pairs[size_t(i)] = lumoICPPair{ double(squared), i, int(nearest) };
        }
        // Brings the K nearest pairs to the front; without trimming K equals count and the order
        // does not matter.
        if (trimming)
            std::sort(pairs.begin(), pairs.end(), compareSquaredDistance);

        error = 0;
        for (int k = 0; k < K; ++k) {
            const lumoICPPair &pair = pairs[size_t(k)];
            const lumoICPPoint &m = m_cloud->points[size_t(pair.modelIndex)];
            float q[3];
            moved(data[pair.dataIndex], q);
            modelRows(k, 0) = m.x;
            modelRows(k, 1) = m.y;
            modelRows(k, 2) = m.z;
            for (int c = 0; c < 3; ++c)
                dataRows(k, c) = q[c];
            error = float(double(error) + pair.squaredDistance);
        }
        // The threshold is per kept pair: with K = 1000 and 1e-6, a drop in the summed error below
        // 0.001 stops the loop, as does a rise. R and t are then still those that gave this error.
        if (previous > 0 && float(K) * threshold > previous - error)
            return error;

        lumoDenseMatrix muModel(1, 3), muData(1, 3);
        for (int k = 0; k < K; ++k)
            for (int c = 0; c < 3; ++c) {
                muModel(0, c) += modelRows(k, c);
                muData(0, c) += dataRows(k, c);
            }
        muModel = muModel / double(K);
        muData = muData / double(K);
        const lumoDenseMatrix A = modelRows - onesK * muModel;
        const lumoDenseMatrix B = dataRows - onesK * muData;
        const lumoDenseMatrix H = B.transposed() * A;

        lumoDenseMatrix U, S, V;
        H.singularValueDecomposition(U, S, V);
        const lumoDenseMatrix VU = V * U.transposed();
        // Determinant of V * U^T, expanded along the first row: 1 or -1 up to rounding. Putting it
        // in D turns a reflection into a proper rotation.
        const float term0 = float(VU(0, 0) * (VU(1, 1) * VU(2, 2) - VU(1, 2) * VU(2, 1)));
        const float term1 = float(-VU(0, 1) * (VU(1, 0) * VU(2, 2) - VU(1, 2) * VU(2, 0)));
        const float term2 = float(VU(0, 2) * (VU(1, 0) * VU(2, 1) - VU(1, 1) * VU(2, 0)));
        lumoDenseMatrix D = lumoDenseMatrix::identity(3);
        D(2, 2) = double(term0 + term1 + term2);
        const lumoDenseMatrix dR = V * D * U.transposed();
        const lumoDenseMatrix dt = muModel.transposed() - dR * muData.transposed();
        // dR and dt act on moved points: dR * (R * x + t) + dt gives the new rotation dR * R and
        // the new translation dR * t + dt.
        R = dR * R;
        t = dR * t + dt;
        previous = error;
    }
    // At the cap, this error belongs to the matching before the last update of R and t.
    return error;
}
