#include "icp/lumoGlobalICP.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <stdexcept>

namespace {

// Smallest lb first; among equal lb the larger cube.
template <class Node> struct LaterNode {
    bool operator()(const Node &a, const Node &b) const
    {
        if (a.lb != b.lb)
            return a.lb > b.lb;
        return a.w < b.w;
    }
};

template <class Node> void push(std::vector<Node> &queue, const Node &n)
{
    queue.push_back(n);
    std::push_heap(queue.begin(), queue.end(), LaterNode<Node>());
}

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

} // namespace

lumoGlobalICP::lumoGlobalICP()
{
    m_initRotation = lumoRotationNode{ -3.1415927f, -3.1415927f, -3.1415927f, 6.2831855f, 0, 0, 0 };
    m_initTranslation.lb = 0;
    m_icp.iterationCap = 10000;
    m_icp.stoppingThreshold = 1e-6f;
    m_icp.trimFraction = 0;
    m_icp.trimming = true;
}

void lumoGlobalICP::setModel(const std::vector<lumoICPPoint> &points)
{
    m_model = points;
}

void lumoGlobalICP::setData(const std::vector<lumoICPPoint> &points)
{
    m_data = points;
    m_dataCount = int(points.size());
}

void lumoGlobalICP::setRotationDomain(float minX, float minY, float minZ, float width)
{
    m_initRotation.a = minX;
    m_initRotation.b = minY;
    m_initRotation.c = minZ;
    m_initRotation.w = width;
    m_initRotation.lb = 0;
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
    m_rotationNodeLimit = std::max<size_t>(rotationNodes, 1);
    m_translationNodeLimit = std::max<size_t>(translationNodes, 1);
}

int lumoGlobalICP::inlierCount(int count) const
{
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
    m_dt.build(x.data(), y.data(), z.data(), int(n));
}

float lumoGlobalICP::run()
{
    if (m_model.empty() || m_dataCount < 1 || m_dataCount > int(m_data.size()))
        throw std::logic_error("global ICP run without model or data points");
    if (!m_dt.grid().isAllocated())
        throw std::logic_error("global ICP run before its distance grid was built");
    initialize();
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
    m_norms.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        const lumoICPPoint &d = m_data[size_t(i)];
        m_norms[size_t(i)] = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    }
    m_radii.assign(kLevels, std::vector<float>(size_t(n)));
    for (int level = 0; level < kLevels; ++level) {
        float sigma = float(double(m_initRotation.w) / std::pow(2.0, level) * 0.5);
        sigma = float(double(sigma) * 1.732050808);
        if (double(sigma) > 3.1415926536)
            sigma = 3.1415927f;
        for (int i = 0; i < n; ++i)
            m_radii[size_t(level)][size_t(i)] = 2.0f * std::sin(sigma * 0.5f) * m_norms[size_t(i)];
    }
    m_distances.assign(size_t(n), 0.0f);
    m_rotated.assign(m_data.begin(), m_data.begin() + n);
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
    m_sseThreshold = float(m_inlierCount) * m_mseThreshold;
}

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
}

float lumoGlobalICP::trimmedSum(float *values)
{
    float sum = 0;
    if (m_trimming) {
        selectSmallest(values, 0, m_dataCount - 1, m_inlierCount - 1);
        for (int i = 0; i < m_inlierCount; ++i)
            sum += values[i] * values[i];
    } else {
        for (int i = 0; i < m_dataCount; ++i)
            sum += values[i] * values[i];
    }
    return sum;
}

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

float lumoGlobalICP::innerSearch(const float *radii, lumoTranslationNode *out)
{
    float E = m_bestError;
    std::vector<lumoTranslationNode> queue;
    queue.push_back(m_initTranslation);
    float *e = m_distances.data();
    const int n = m_dataCount;

    while (!queue.empty()) {
        const lumoTranslationNode N = pop(queue);
        if (m_sseThreshold > E - N.lb)
            break;
        ++m_stats.translationNodesTakenOut;
        const float w = N.w * 0.5f;
        const float tau = float(double(w) * 0.866025404);
        for (int j = 0; j < 8; ++j) {
            lumoTranslationNode child;
            child.x = N.x + float(j & 1) * w;
            child.y = N.y + float((j >> 1) & 1) * w;
            child.z = N.z + float((j >> 2) & 1) * w;
            child.w = w;
            const float cx = child.x + w / 2, cy = child.y + w / 2, cz = child.z + w / 2;
            for (int i = 0; i < n; ++i) {
                const lumoICPPoint &p = m_rotated[size_t(i)];
                float d = m_dt.distance(p.x + cx, p.y + cy, p.z + cz);
                if (radii)
                    d -= radii[i];
                e[i] = d < 0 ? 0 : d;
            }
            const int kept = m_trimming ? m_inlierCount : n;
            if (m_trimming)
                selectSmallest(e, 0, n - 1, m_inlierCount - 1);
            float ub = 0, lb = 0;
            for (int i = 0; i < kept; ++i) {
                ub += e[i] * e[i];
                const float r = e[i] - tau;
                if (r > 0)
                    lb += r * r;
            }
            if (ub < E) {
                E = ub;
                if (out)
                    *out = child;
            }
            if (lb >= E)
                continue;
            child.ub = ub;
            child.lb = lb;
            if (queue.size() >= m_translationNodeLimit) {
                // Out of room: what is left unexplored is bounded by the
                // smallest lower bound still queued.
                m_stats.translationLimitReached = true;
                float smallest = lb;
                for (const lumoTranslationNode &q : queue)
                    smallest = std::min(smallest, q.lb);
                return radii ? std::min(E, smallest) : E;
            }
            push(queue, child);
            m_stats.largestTranslationQueue = std::max(m_stats.largestTranslationQueue, queue.size());
        }
    }
    return E;
}

float lumoGlobalICP::outerSearch()
{
    const int n = m_dataCount;
    for (int i = 0; i < n; ++i) {
        const lumoICPPoint &d = m_data[size_t(i)];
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
            m_bestError = error;
            m_bestR = R;
            m_bestT = t;
            std::cout << "Error*: " << error << " (ICP " << seconds << "s)" << std::endl;
            std::cout << "ICP-ONLY Rotation Matrix:" << std::endl << m_bestR << std::endl;
            std::cout << "ICP-ONLY Translation Vector:" << std::endl << m_bestT << std::endl;
        }
    }

    std::vector<lumoRotationNode> queue;
    queue.push_back(m_initRotation);
    float lastLowerBound = 0;
    bool anyLowerBound = false;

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
        const lumoRotationNode N = pop(queue);
        if (m_sseThreshold >= m_bestError - N.lb) {
            std::cout << "Error*: " << m_bestError << ", LB: " << N.lb << ", epsilon: " << m_sseThreshold
                      << std::endl;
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
        for (int j = 0; j < 8; ++j) {
            lumoRotationNode child;
            child.a = N.a + float(j & 1) * w;
            child.b = N.b + float((j >> 1) & 1) * w;
            child.c = N.c + float((j >> 2) & 1) * w;
            child.w = w;
            child.l = level;
            const float vx = child.a + w / 2, vy = child.b + w / 2, vz = child.c + w / 2;
            const float theta = std::sqrt(vx * vx + vy * vy + vz * vz);
            if (double(theta) - double(w) * 1.732050808 * 0.5 > 3.1415926536)
                continue;

            lumoDenseMatrix R = lumoDenseMatrix::identity(3);
            if (theta > 0) {
                const float kx = vx / theta, ky = vy / theta, kz = vz / theta;
                const float c = std::cos(theta), s = std::sin(theta), u = 1 - c;
                const float r[9] = { kx * kx * u + c,      kx * ky * u - kz * s, kx * kz * u + ky * s,
                                     kx * ky * u + kz * s, ky * ky * u + c,      ky * kz * u - kx * s,
                                     kx * kz * u - ky * s, ky * kz * u + kx * s, kz * kz * u + c };
                for (int i = 0; i < 9; ++i)
                    R(i / 3, i % 3) = r[i];
                for (int i = 0; i < n; ++i) {
                    const lumoICPPoint &d = m_data[size_t(i)];
                    m_rotated[size_t(i)] = lumoICPPoint{ r[0] * d.x + r[1] * d.y + r[2] * d.z,
                                                         r[3] * d.x + r[4] * d.y + r[5] * d.z,
                                                         r[6] * d.x + r[7] * d.y + r[8] * d.z };
                }
            } else {
                std::copy(m_data.begin(), m_data.begin() + n, m_rotated.begin());
            }

            lumoTranslationNode T = m_initTranslation;
            const float ub = innerSearch(nullptr, &T);
            if (ub < m_bestError) {
                m_bestError = ub;
                m_bestRotationNode = child;
                m_bestTranslationNode = T;
                m_bestR = R;
                m_bestT = lumoDenseMatrix(3, 1);
                m_bestT(0, 0) = T.x + T.w / 2;
                m_bestT(1, 0) = T.y + T.w / 2;
                m_bestT(2, 0) = T.z + T.w / 2;
                std::cout << "Error*: " << m_bestError << std::endl;

                lumoDenseMatrix refinedR = m_bestR, refinedT = m_bestT;
                const auto start = std::chrono::steady_clock::now();
                const float error = refineByICP(refinedR, refinedT);
                const double seconds = secondsSince(start);
                if (error < m_bestError) {
                    m_bestError = error;
                    m_bestR = refinedR;
                    m_bestT = refinedT;
                    std::cout << "Error*: " << error << "(ICP " << seconds << "s)" << std::endl;
                }
                queue.erase(std::remove_if(queue.begin(), queue.end(),
                                           [this](const lumoRotationNode &q) { return !(q.lb < m_bestError); }),
                            queue.end());
                std::make_heap(queue.begin(), queue.end(), LaterNode<lumoRotationNode>());
            }

            const float lb = innerSearch(m_radii[size_t(level)].data(), nullptr);
            lastLowerBound = lb;
            anyLowerBound = true;
            if (lb >= m_bestError)
                continue;
            child.ub = ub;
            child.lb = lb;
            if (queue.size() >= m_rotationNodeLimit) {
                m_stats.rotationLimitReached = true;
                std::cout << "Rotation queue full (" << m_rotationNodeLimit
                          << " nodes): ending with the best motion so far" << std::endl;
                std::cout << "Error*: " << m_bestError << ", LB: " << N.lb << std::endl;
                return m_bestError;
            }
            push(queue, child);
            m_stats.largestRotationQueue = std::max(m_stats.largestRotationQueue, queue.size());
        }
    }
    return m_bestError;
}
