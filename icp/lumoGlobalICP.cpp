/*
 * Searches rotations and translations best-first, splitting cubes into eight and dropping those
 * whose lower bound cannot beat the best error so far. buildDistanceTransform() has to complete
 * before run(), which sizes the per-run tables, searches and frees them again. outerSearch() first
 * lowers the best error with local ICP, then takes rotation cubes from a heap and calls
 * innerSearch() for their children: once for a lower bound over the child cube, once for an upper
 * bound at its centre rotation. The children run side by side, each on its own Worker, sharing
 * only the work counter and the cancel flag for writing; the best motion changes between these
 * parallel stretches, on the calling thread.
 */
#include "icp/lumoGlobalICP.h"

#include "utilities/lumoParallelFor.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <stdexcept>

namespace {

// Smallest lb first; among equal lb the larger cube.
template <class Node> struct LaterNode {
    // The standard heap keeps its greatest element in front, so the order is reversed: true means
    // a comes out after b. With lb 5 against lb 2 it returns true, and the node with 2 is popped
    // first.
    bool operator()(const Node &a, const Node &b) const
    {
        if (a.lb != b.lb)
            return a.lb > b.lb;
        return a.w < b.w;
    }
};

// The queue must already be a heap under LaterNode; an empty or one-element vector is one.
template <class Node> void push(std::vector<Node> &queue, const Node &n)
{
    queue.push_back(n);
    std::push_heap(queue.begin(), queue.end(), LaterNode<Node>());
}

// The queue must not be empty. pop_heap moves the first node to the back and restores the heap in
// front of it, so the node can then be taken off cheaply.
template <class Node> Node pop(std::vector<Node> &queue)
{
    std::pop_heap(queue.begin(), queue.end(), LaterNode<Node>());
    const Node n = queue.back();
    queue.pop_back();
    return n;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Rotation matrix (row-major) of the rotation vector v.
void rotationOfVector(float vx, float vy, float vz, float r[9])
{
    const float theta = std::sqrt(vx * vx + vy * vy + vz * vz);
    // A zero vector has no axis and would divide by zero below; the negated test sends a NaN
    // length here as well.
    if (!(theta > 0)) {
        const float identity[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
        std::copy(identity, identity + 9, r);
        return;
    }
    // Rodrigues' formula: the vector's direction is the axis, its length the angle. For (0, 0,
    // pi/2) the axis is z, c = 0, s = 1, u = 1, and the rows become (0, -1, 0), (1, 0, 0), (0, 0,
    // 1), turning x into y.
    const float kx = vx / theta, ky = vy / theta, kz = vz / theta;
    const float c = std::cos(theta), s = std::sin(theta), u = 1 - c;
    const float m[9] = { kx * kx * u + c,      kx * ky * u - kz * s, kx * kz * u + ky * s,
                         kx * ky * u + kz * s, ky * ky * u + c,      ky * kz * u - kx * s,
                         kx * kz * u - ky * s, ky * kz * u + kx * s, kz * kz * u + c };
    std::copy(m, m + 9, r);
}

} // namespace

lumoGlobalICP::lumoGlobalICP()
{
    // The cube from -pi to pi on each axis encloses the ball of radius pi, which holds a vector
    // for every rotation.
    m_initRotation = lumoRotationNode{ -3.1415927f, -3.1415927f, -3.1415927f, 6.2831855f, 0, 0, 0 };
    m_initTranslation.lb = 0;
    // initialize() overwrites the other three ICP settings at each run from the search's own; the
    // iteration cap stays as set here or through trimmedICP().
    m_icp.iterationCap = 10000;
    m_icp.stoppingThreshold = 1e-6f;
    m_icp.trimFraction = 0;
    m_icp.trimming = true;
    // The lambda refers to this object by address, which copying the object would break. Relaxed
    // order is enough because the flag publishes no other data.
    const auto stop = [this] { return m_cancel.load(std::memory_order_relaxed); };
    m_dt.setStopRequest(stop);
    m_icp.stopRequested = stop;
}

int lumoGlobalICP::defaultThreads()
{
    // The standard allows 0 here when the count is unknown. More than 8 threads would find no
    // work, as a cube has eight children.
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : int(std::min(n, 8u));
}

void lumoGlobalICP::setModel(const std::vector<lumoICPPoint> &points)
{
    // The distance grid is left as it is: buildDistanceTransform() has to follow before the search
    // can measure against these points.
    m_model = points;
}

void lumoGlobalICP::setData(const std::vector<lumoICPPoint> &points)
{
    m_data = points;
    // Takes all points into the search again, so setDataCount() has to come after setData().
    m_dataCount = int(points.size());
}

void lumoGlobalICP::setRotationDomain(float minX, float minY, float minZ, float width)
{
    m_initRotation.a = minX;
    m_initRotation.b = minY;
    m_initRotation.c = minZ;
    m_initRotation.w = width;
    m_initRotation.lb = 0;
    // Level 0 must belong to the full width, since initialize() derives the radius of each level
    // from it by halving.
    m_initRotation.l = 0;
}

void lumoGlobalICP::setTranslationDomain(float minX, float minY, float minZ, float width)
{
    m_initTranslation.x = minX;
    m_initTranslation.y = minY;
    m_initTranslation.z = minZ;
    m_initTranslation.w = width;
    m_initTranslation.lb = 0;
}

void lumoGlobalICP::setNodeLimits(size_t rotationNodes, size_t translationNodes)
{
    // A limit of 0 would refuse even the domain cube; with 1 it is still split.
    m_rotationNodeLimit = std::max<size_t>(rotationNodes, 1);
    m_translationNodeLimit = std::max<size_t>(translationNodes, 1);
}

int lumoGlobalICP::inlierCount(int count) const
{
    // The product is truncated: 10 points with a trim fraction of 0.25 give 7.5 and so 7 inliers.
    // A fraction close to 1 can give 0, which run() refuses.
    return m_trimming ? int(float(count) * (1.0f - m_trimFraction)) : count;
}

void lumoGlobalICP::buildDistanceTransform()
{
    const size_t n = m_model.size();
    std::vector<double> x(n), y(n), z(n);
    for (size_t i = 0; i < n; ++i) {
        x[i] = m_model[i].x;
        y[i] = m_model[i].y;
        z[i] = m_model[i].z;
    }
    // A build that is stopped by cancel() leaves the grid unbuilt, and run() then throws.
    m_dt.build(x.data(), y.data(), z.data(), int(n));
}

// Nothing here resets the cancel flag: after cancel(), a later run() on this object also ends
// early, with whatever motion is best by then.
float lumoGlobalICP::run()
{
    if (m_model.empty() || m_dataCount < 1 || m_dataCount > int(m_data.size()))
        throw std::logic_error("global ICP run without model or data points");
    if (!m_dt.isBuilt())
        throw std::logic_error("global ICP run before its distance grid was built");
    initialize();
    // The count is known only after initialize(). It must stay within the data because
    // trimmedSum() uses it as an index and a loop bound; a negative trim fraction, such as -0.1
    // for 100 points, would give 110.
    if (m_inlierCount < 1 || m_inlierCount > m_dataCount) {
        clear();
        throw std::logic_error("global ICP run without an inlier");
    }
    try {
        outerSearch();
    } catch (...) {
        clear();
        throw;
    }
    clear();
    return m_bestError;
}

void lumoGlobalICP::initialize()
{
    const int n = m_dataCount;
    m_stats = Statistics();
    m_work = 0;
    m_norms.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        const lumoICPPoint &d = m_data[size_t(i)];
        m_norms[size_t(i)] = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    }
    m_radii.assign(kLevels, std::vector<float>(size_t(n)));
    for (int level = 0; level < kLevels; ++level) {
        // Half the side times the square root of 3 is the cube's half diagonal, the largest angle
        // between its centre rotation and any other rotation in it. For the default domain, level
        // 2 has side pi/2 and an angle of about 1.36.
        float sigma = float(double(m_initRotation.w) / std::pow(2.0, level) * 0.5);
        sigma = float(double(sigma) * 1.732050808);
        // No two rotations differ by more than pi, and past pi the sine below would fall again and
        // make the radius too small for a valid bound.
        if (double(sigma) > 3.1415926536)
            sigma = 3.1415927f;
        // The chord a point at this distance from the origin can travel under that angle. At level
        // 2 of the default domain it is about 1.258 times the norm; at level 0, capped at pi, it
        // is twice the norm.
        for (int i = 0; i < n; ++i)
            m_radii[size_t(level)][size_t(i)] = 2.0f * std::sin(sigma * 0.5f) * m_norms[size_t(i)];
    }
    m_distances.assign(size_t(n), 0.0f);
    m_rotated.assign(m_data.begin(), m_data.begin() + n);
    // One worker per child of a cube, whatever the number of threads. Assigning fresh ones also
    // zeroes their counters and limit flags from the run before.
    m_workers.assign(8, Worker());
    for (Worker &w : m_workers) {
        w.rotated.assign(size_t(n), lumoICPPoint{ 0, 0, 0 });
        w.distances.assign(size_t(n), 0.0f);
    }
    m_refined.assign(size_t(n), lumoICPPoint{ 0, 0, 0 });
    m_icp.setModel(m_model.data(), int(m_model.size()));
    m_icp.stoppingThreshold = m_mseThreshold / 10000.0f;
    m_icp.trimFraction = m_trimFraction;
    m_icp.trimming = m_trimming;

    m_bestRotationNode = m_initRotation;
    m_bestTranslationNode = m_initTranslation;
    m_bestR = lumoDenseMatrix::identity(3);
    m_bestT = lumoDenseMatrix::ones(3, 1) * 0.0;
    m_inlierCount = inlierCount(n);
    // Errors here are sums of squares, not means, so the threshold is scaled to match: 100 inliers
    // at 0.001 allow a gap of 0.1.
    m_sseThreshold = float(m_inlierCount) * m_mseThreshold;
}

// clear() on a vector keeps its capacity, so shrink_to_fit() asks for the memory back. The
// workers' counters go too, which is why collectStatistics() has to run earlier; the best motion
// and the statistics stay.
void lumoGlobalICP::clear()
{
    m_norms.clear();
    m_norms.shrink_to_fit();
    m_distances.clear();
    m_distances.shrink_to_fit();
    m_radii.clear();
    m_radii.shrink_to_fit();
    m_rotated.clear();
    m_rotated.shrink_to_fit();
    m_refined.clear();
    m_refined.shrink_to_fit();
    m_workers.clear();
    m_workers.shrink_to_fit();
}

float lumoGlobalICP::trimmedSum(float *values) const
{
    float sum = 0;
    if (m_trimming) {
        // Reorders the caller's array so that the inliers come first; afterwards an entry no
        // longer belongs to the point of the same index. Distances 3, 1, 2, 5 with two inliers sum
        // to 1 + 4 = 5.
        selectSmallest(values, 0, m_dataCount - 1, m_inlierCount - 1);
        for (int i = 0; i < m_inlierCount; ++i)
            sum += values[i] * values[i];
    } else {
        for (int i = 0; i < m_dataCount; ++i)
            sum += values[i] * values[i];
    }
    return sum;
}

// Writes only to the given worker's distances, so calls with different workers can overlap.
float lumoGlobalICP::motionError(Worker &wk, const lumoDenseMatrix &R, const lumoDenseMatrix &t) const
{
    float *e = wk.distances.data();
    for (int i = 0; i < m_dataCount; ++i) {
        const lumoICPPoint &d = m_data[size_t(i)];
        double p[3];
        for (int r = 0; r < 3; ++r)
            p[r] = R(r, 0) * d.x + R(r, 1) * d.y + R(r, 2) * d.z + t(r, 0);
        // Rounded to float before the lookup, as in refineByICP(), so that errors from both can be
        // compared.
        e[i] = m_dt.distance(float(p[0]), float(p[1]), float(p[2]));
    }
    return trimmedSum(e);
}

// R and t are the start on entry and the refined motion on return. The error is measured on the
// distance grid like the search's bounds, and may be worse than the start's, so callers compare
// before they keep it. It uses the shared m_refined and m_distances and is called outside the
// pool's tasks.
float lumoGlobalICP::refineByICP(lumoDenseMatrix &R, lumoDenseMatrix &t)
{
    m_icp.run(m_data.data(), m_dataCount, R, t, m_icp.iterationCap, m_icp.stoppingThreshold);
    for (int i = 0; i < m_dataCount; ++i) {
        const lumoICPPoint &d = m_data[size_t(i)];
        double p[3];
        for (int r = 0; r < 3; ++r)
            p[r] = R(r, 0) * d.x + R(r, 1) * d.y + R(r, 2) * d.z + t(r, 0);
        m_refined[size_t(i)] = lumoICPPoint{ float(p[0]), float(p[1]), float(p[2]) };
        m_distances[size_t(i)] = m_dt.distance(m_refined[size_t(i)].x, m_refined[size_t(i)].y,
                                               m_refined[size_t(i)].z);
    }
    return trimmedSum(m_distances.data());
}

// With radii, bounds from below the error of any rotation in the cube; without, looks for the best
// translation of the one rotation in wk.rotated. E is the error to beat: the result never exceeds
// it, and out is written only when a translation beats it.
float lumoGlobalICP::innerSearch(Worker &wk, const float *radii, float E, lumoTranslationNode *out)
{
    std::vector<lumoTranslationNode> queue;
    queue.push_back(m_initTranslation);
    float *e = wk.distances.data();
    const lumoICPPoint *rotated = wk.rotated.data();
    const int n = m_dataCount;
    size_t takenOut = 0;

    while (!queue.empty()) {
        const lumoTranslationNode N = pop(queue);
        // N has the smallest lower bound left, so no queued cube can lower E by m_sseThreshold or
        // more. With E = 5, N.lb = 4.95 and a threshold of 0.1 the gap is 0.05 and the search
        // ends.
        if (m_sseThreshold > E - N.lb)
            break;
        // Claims the eight children's lookups in advance, in a counter shared by all workers.
        // fetch_add returns the value before the addition, so the node that crosses the limit is
        // still worked through.
        const size_t work = m_work.fetch_add(size_t(8) * size_t(n), std::memory_order_relaxed);
        if (++takenOut > m_translationNodeLimit || work > m_workLimit || m_cancel) {
            // Out of time: what is left unexplored is bounded by the
            // smallest lower bound still queued, N's.
            wk.limitReached = !m_cancel;
            // A lower bound must not be too high, so it drops to N.lb. An upper bound may stay at
            // E, which is either the caller's or was reached by an actual translation.
            return radii ? std::min(E, N.lb) : E;
        }
        ++wk.translationNodes;
        const float w = N.w * 0.5f;
        // Half diagonal of a child cube, the farthest a translation in it can be from its centre:
        // a side of 2 gives 1.732.
        const float tau = float(double(w) * 0.866025404);
        for (int j = 0; j < 8; ++j) {
            lumoTranslationNode child;
            // The three bits of j choose the half on each axis: j = 5 is the upper half in x and z
            // and the lower in y.
            child.x = N.x + float(j & 1) * w;
            child.y = N.y + float((j >> 1) & 1) * w;
            child.z = N.z + float((j >> 2) & 1) * w;
            child.w = w;
            const float cx = child.x + w / 2, cy = child.y + w / 2, cz = child.z + w / 2;
            for (int i = 0; i < n; ++i) {
                const lumoICPPoint &p = rotated[i];
                float d = m_dt.distance(p.x + cx, p.y + cy, p.z + cz);
                // Another rotation in the cube may bring the point closer by up to its radius. A
                // distance of 0.5 with radius 0.2 leaves 0.3; with radius 0.8 it becomes 0, as a
                // distance cannot be negative.
                if (radii)
                    d -= radii[i];
                e[i] = d < 0 ? 0 : d;
            }
            const int kept = m_trimming ? m_inlierCount : n;
            // One selection serves both sums: taking the same tau off every value keeps their
            // order, so the smallest for ub are also the smallest for lb.
            if (m_trimming)
                selectSmallest(e, 0, n - 1, m_inlierCount - 1);
            float ub = 0, lb = 0;
            for (int i = 0; i < kept; ++i) {
                ub += e[i] * e[i];
                // Moving from the centre to anywhere in the cube shortens a distance by at most
                // tau. A value of 3 with tau 1.732 adds 9 to ub but only about 1.61 to lb.
                const float r = e[i] - tau;
                if (r > 0)
                    lb += r * r;
            }
            if (ub < E) {
                E = ub;
                if (out)
                    *out = child;
            }
            // Nothing in this cube can beat E, so it is not queued.
            if (lb >= E)
                continue;
            child.ub = ub;
            child.lb = lb;
            if (queue.size() >= m_translationNodeLimit) {
                // Out of room: as above, bounded by the smallest queued lb.
                wk.limitReached = true;
                float smallest = lb;
                for (const lumoTranslationNode &q : queue)
                    smallest = std::min(smallest, q.lb);
                return radii ? std::min(E, smallest) : E;
            }
            push(queue, child);
            wk.largestQueue = std::max(wk.largestQueue, queue.size());
        }
    }
    return E;
}

// Keeps error and motion in step: error must be the one measured for exactly this R and t.
void lumoGlobalICP::improve(const lumoDenseMatrix &R, const lumoDenseMatrix &t, float error)
{
    m_bestError = error;
    m_bestR = R;
    m_bestT = t;
}

void lumoGlobalICP::localStarts(lumoWorkerPool &pool)
{
    // Local ICP from rotations spread over the domain: a low first upper
    // bound lets the search prune from its first cubes on.
    const int k = m_startsPerAxis;
    if (k < 1)
        return;
    double dataMean[3] = { 0, 0, 0 }, modelMean[3] = { 0, 0, 0 };
    for (int i = 0; i < m_dataCount; ++i) {
        dataMean[0] += m_data[size_t(i)].x;
        dataMean[1] += m_data[size_t(i)].y;
        dataMean[2] += m_data[size_t(i)].z;
    }
    for (const lumoICPPoint &m : m_model) {
        modelMean[0] += m.x;
        modelMean[1] += m.y;
        modelMean[2] += m.z;
    }
    for (int a = 0; a < 3; ++a) {
        dataMean[a] /= m_dataCount;
        modelMean[a] /= double(m_model.size());
    }
    const lumoRotationNode &D = m_initRotation;
    // Starts sit at the centres of k cells per axis. With k = 8 on the default domain the step is
    // about 0.785 and the first centre is at about -2.749.
    const float step = D.w / float(k);
    struct Start {
        lumoDenseMatrix R, t;
        float error;
    };
    std::vector<Start> starts;
    for (int s = 0; s < k * k * k; ++s) {
        // s is read as three digits in base k: with k = 8, s = 77 gives cells 5, 1 and 1 on the
        // three axes.
        const float vx = D.a + (float(s % k) + 0.5f) * step;
        const float vy = D.b + (float((s / k) % k) + 0.5f) * step;
        const float vz = D.c + (float(s / (k * k)) + 0.5f) * step;
        // A vector longer than pi repeats a rotation that a shorter one already describes.
        if (std::sqrt(vx * vx + vy * vy + vz * vz) > 3.1415927f)
            continue;
        float r[9];
        rotationOfVector(vx, vy, vz, r);
        Start start{ lumoDenseMatrix(3, 3), lumoDenseMatrix(3, 1), 0 };
        for (int i = 0; i < 9; ++i)
            start.R(i / 3, i % 3) = r[i];
        // Centroids on each other, clamped into the translation domain.
        const lumoTranslationNode &T = m_initTranslation;
        const float lo[3] = { T.x, T.y, T.z };
        for (int a = 0; a < 3; ++a) {
            const lumoDenseMatrix &R = start.R;
            const double v = modelMean[a] - (R(a, 0) * dataMean[0] + R(a, 1) * dataMean[1] + R(a, 2) * dataMean[2]);
            start.t(a, 0) = std::clamp(v, double(lo[a]), double(lo[a]) + double(T.w));
        }
        starts.push_back(std::move(start));
    }
    // A few iterations from each start find the basins; the best start is
    // then refined in full.
    const int tasks = int(m_workers.size());
    pool.run(tasks, [&](int task) {
        // Task t takes starts t, t + 8, t + 16 and so on, so each start and each worker belongs to
        // one task.
        for (size_t s = size_t(task); s < starts.size() && !m_cancel; s += size_t(tasks)) {
            Start &start = starts[s];
            m_icp.run(m_data.data(), m_dataCount, start.R, start.t, kStartIterations, m_icp.stoppingThreshold);
            start.error = motionError(m_workers[size_t(task)], start.R, start.t);
        }
    });
    const Start *best = nullptr;
    // After a cancel some starts may still carry their initial error of 0 and would win, so none
    // is chosen. On a tie the earliest start stays, whatever the thread timing.
    for (const Start &start : starts)
        if (!m_cancel && (best == nullptr || start.error < best->error))
            best = &start;
    if (best == nullptr)
        return;
    // Copies, because refineByICP() overwrites them and the start's own motion is still needed if
    // refining does not help.
    lumoDenseMatrix R = best->R, t = best->t;
    const float error = std::min(best->error, refineByICP(R, t));
    if (error < m_bestError) {
        if (error < best->error)
            improve(R, t, error);
        else
            improve(best->R, best->t, best->error);
    }
}

float lumoGlobalICP::outerSearch()
{
    const int n = m_dataCount;
    for (int i = 0; i < n; ++i) {
        const lumoICPPoint &d = m_data[size_t(i)];
        // Data points unmoved: this is the error of the identity rotation and zero translation set
        // by initialize().
        m_distances[size_t(i)] = m_dt.distance(d.x, d.y, d.z);
    }
    m_bestError = trimmedSum(m_distances.data());
    std::cout << "Error*: " << m_bestError << " (Init)" << std::endl;

    {
        lumoDenseMatrix R = m_bestR, t = m_bestT;
        const auto start = std::chrono::steady_clock::now();
        const float error = refineByICP(R, t);
        const double seconds = secondsSince(start);
        if (error < m_bestError) {
            improve(R, t, error);
            std::cout << "Error*: " << error << " (ICP " << seconds << "s)" << std::endl;
            std::cout << "ICP-ONLY Rotation Matrix:" << std::endl << m_bestR << std::endl;
            std::cout << "ICP-ONLY Translation Vector:" << std::endl << m_bestT << std::endl;
        }
    }
    lumoWorkerPool pool(std::min(m_threads, int(m_workers.size())));
    {
        const float before = m_bestError;
        const auto start = std::chrono::steady_clock::now();
        localStarts(pool);
        if (m_bestError < before)
            std::cout << "Error*: " << m_bestError << " (ICP starts " << secondsSince(start) << "s)" << std::endl;
    }

    std::vector<lumoRotationNode> queue;
    queue.push_back(m_initRotation);
    float lastLowerBound = 0;
    bool anyLowerBound = false;
    // One translation search cut short by a limit ends the whole search before the next cube is
    // split.
    auto limitReached = [this] {
        for (const Worker &w : m_workers)
            if (w.limitReached)
                return true;
        return false;
    };

    for (;;) {
        if (queue.empty()) {
            std::cout << "Rotation Queue Empty" << std::endl;
            std::cout << "Error*: " << m_bestError << ", LB: ";
            if (anyLowerBound)
                std::cout << lastLowerBound;
            else
                std::cout << "none";
            std::cout << std::endl;
            break;
        }
        if (m_cancel) {
            m_stats.cancelled = true;
            std::cout << "Search cancelled" << std::endl;
            break;
        }
        const lumoRotationNode N = pop(queue);
        // N has the smallest lower bound of all cubes left, so none can improve the best error by
        // more than the threshold. At a best error of 2.0, a bound of 1.95 and a threshold of 0.1,
        // the search ends.
        if (m_sseThreshold >= m_bestError - N.lb) {
            std::cout << "Error*: " << m_bestError << ", LB: " << N.lb << ", epsilon: " << m_sseThreshold
                      << std::endl;
            break;
        }
        if (m_stats.nodesTakenOut >= m_rotationNodeLimit || limitReached()) {
            if (m_stats.nodesTakenOut >= m_rotationNodeLimit)
                m_stats.rotationLimitReached = true;
            // The workers raise the same flag for the node and the work limit; the counter tells
            // whether the work limit was passed.
            if (m_work > m_workLimit)
                m_stats.workLimitReached = true;
            std::cout << "Node limit reached: ending with the best motion so far" << std::endl;
            std::cout << "Error*: " << m_bestError << ", LB: " << N.lb << std::endl;
            break;
        }
        if (m_stats.nodesTakenOut > 0 && m_stats.nodesTakenOut % 300 == 0) {
            std::printf("LB=%f  L=%d\n", double(N.lb), N.l);
            std::fflush(stdout);
        }
        ++m_stats.nodesTakenOut;
        // The finest level's cubes are leaves: their children would need
        // radii beyond the table.
        if (N.l + 1 >= kLevels)
            continue;

        const float w = N.w * 0.5f;
        const int level = N.l + 1;
        lumoRotationNode children[8];
        bool inside[8];
        float rotations[8][9];
        for (int j = 0; j < 8; ++j) {
            lumoRotationNode &child = children[j];
            child.a = N.a + float(j & 1) * w;
            child.b = N.b + float((j >> 1) & 1) * w;
            child.c = N.c + float((j >> 2) & 1) * w;
            child.w = w;
            child.l = level;
            const float vx = child.a + w / 2, vy = child.b + w / 2, vz = child.c + w / 2;
            const float theta = std::sqrt(vx * vx + vy * vy + vz * vz);
            // Drops a cube lying wholly outside the ball of radius pi, whose rotations occur
            // inside it as well. A corner cube of side pi/4 in the default domain has its centre
            // at 4.76 and half diagonal 0.68; 4.08 exceeds pi, so it goes.
            inside[j] = !(double(theta) - double(w) * 1.732050808 * 0.5 > 3.1415926536);
            rotationOfVector(vx, vy, vz, rotations[j]);
        }

        // Lower bounds over each child cube first, side by side, capped at
        // the best error: a child that cannot hold a better motion needs no
        // upper bound.
        float lbs[8], ubs[8];
        lumoTranslationNode Ts[8];
        bool open[8];
        // All eight children are measured against this one value, so the outcome does not depend
        // on which finishes first.
        const float E0 = m_bestError;
        pool.run(8, [&](int j) {
            open[j] = false;
            if (!inside[j])
                return;
            Worker &wk = m_workers[size_t(j)];
            const float *r = rotations[j];
            // Rotated once by the centre rotation; both inner searches below only add translations
            // to these points.
            for (int i = 0; i < n; ++i) {
                const lumoICPPoint &d = m_data[size_t(i)];
                wk.rotated[size_t(i)] = lumoICPPoint{ r[0] * d.x + r[1] * d.y + r[2] * d.z,
                                                      r[3] * d.x + r[4] * d.y + r[5] * d.z,
                                                      r[6] * d.x + r[7] * d.y + r[8] * d.z };
            }
            lbs[j] = innerSearch(wk, m_radii[size_t(level)].data(), E0, nullptr);
            open[j] = lbs[j] < E0;
            // Upper bound: the best translation for the cube's centre rotation.
            if (open[j]) {
                Ts[j] = m_initTranslation;
                ubs[j] = innerSearch(wk, nullptr, E0, &Ts[j]);
            }
        });
        // Back on the calling thread, in child order. An earlier child may have lowered
        // m_bestError below E0, so each upper bound is compared with the current value.
        for (int j = 0; j < 8; ++j) {
            if (!inside[j])
                continue;
            lastLowerBound = lbs[j];
            anyLowerBound = true;
            if (!open[j] || !(ubs[j] < m_bestError))
                continue;
            const lumoTranslationNode &T = Ts[j];
            lumoDenseMatrix R(3, 3);
            for (int i = 0; i < 9; ++i)
                R(i / 3, i % 3) = rotations[j][i];
            lumoDenseMatrix t(3, 1);
            // innerSearch() measured the error at the centre of the cube, not at its stored
            // corner.
            t(0, 0) = T.x + T.w / 2;
            t(1, 0) = T.y + T.w / 2;
            t(2, 0) = T.z + T.w / 2;
            improve(R, t, ubs[j]);
            m_bestRotationNode = children[j];
            m_bestTranslationNode = T;
            std::cout << "Error*: " << m_bestError << std::endl;

            lumoDenseMatrix refinedR = m_bestR, refinedT = m_bestT;
            const auto start = std::chrono::steady_clock::now();
            const float error = refineByICP(refinedR, refinedT);
            const double seconds = secondsSince(start);
            if (error < m_bestError) {
                improve(refinedR, refinedT, error);
                std::cout << "Error*: " << error << "(ICP " << seconds << "s)" << std::endl;
            }
            // A lower best error rules out queued cubes whose bound it has reached. Removing them
            // breaks the heap order, which has to be rebuilt before the next push or pop.
            queue.erase(std::remove_if(queue.begin(), queue.end(),
                                       [this](const lumoRotationNode &q) { return !(q.lb < m_bestError); }),
                        queue.end());
            std::make_heap(queue.begin(), queue.end(), LaterNode<lumoRotationNode>());
        }
        for (int j = 0; j < 8; ++j) {
            // open was decided against E0; the bound is tested again because the loop above may
            // have lowered the best error since.
            if (!open[j] || lbs[j] >= m_bestError)
                continue;
            lumoRotationNode child = children[j];
            child.ub = ubs[j];
            child.lb = lbs[j];
            if (queue.size() >= m_rotationNodeLimit) {
                m_stats.rotationLimitReached = true;
                std::cout << "Rotation queue full (" << m_rotationNodeLimit
                          << " nodes): ending with the best motion so far" << std::endl;
                std::cout << "Error*: " << m_bestError << ", LB: " << N.lb << std::endl;
                collectStatistics();
                return m_bestError;
            }
            push(queue, child);
            m_stats.largestRotationQueue = std::max(m_stats.largestRotationQueue, queue.size());
        }
    }
    collectStatistics();
    return m_bestError;
}

// Adds to counters that initialize() zeroed, so it runs once per search, on each way out of the
// loop. Nodes are summed over the workers, while the largest queue is a maximum because each
// search had its own.
void lumoGlobalICP::collectStatistics()
{
    for (const Worker &w : m_workers) {
        m_stats.translationNodesTakenOut += w.translationNodes;
        m_stats.largestTranslationQueue = std::max(m_stats.largestTranslationQueue, w.largestQueue);
        m_stats.translationLimitReached = m_stats.translationLimitReached || w.limitReached;
    }
}
