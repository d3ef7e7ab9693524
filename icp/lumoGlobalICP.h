#ifndef LUMO_ICP_GLOBAL_ICP_H
#define LUMO_ICP_GLOBAL_ICP_H

// Globally optimal rigid registration of data points onto model points: a
// nested branch-and-bound over a cube of rotation vectors (axis-angle) and,
// per rotation cube, over a cube of translations, with closest-point
// distances from a distance grid and bounds from the cubes' uncertainty
// radii; every better motion is refined by the trimmed ICP. Minimises the
// trimmed sum of squared closest-point distances; model ~ R * data + t.

#include "icp/lumoDenseMatrix.h"
#include "icp/lumoDistanceTransform3D.h"
#include "icp/lumoTrimmedICP.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

class lumoWorkerPool;

struct lumoRotationNode {
    float a, b, c; // lowest corner
    float w;       // side
    float ub, lb;
    int l;         // level: side = domain side / 2^l
};

struct lumoTranslationNode {
    float x, y, z; // lowest corner
    float w;
    float ub, lb;
};

class lumoGlobalICP {
public:
    // Rotation cubes are subdivided down to this level; its cubes are leaves.
    static constexpr int kLevels = 20;
    // Trimmed ICP iterations from each of the spread starts.
    static constexpr uint64_t kStartIterations = 30;

    lumoGlobalICP();
    lumoGlobalICP(const lumoGlobalICP &) = delete;
    lumoGlobalICP &operator=(const lumoGlobalICP &) = delete;

    // Points, copied.
    void setModel(const std::vector<lumoICPPoint> &points);
    void setData(const std::vector<lumoICPPoint> &points);
    const std::vector<lumoICPPoint> &model() const { return m_model; }
    const std::vector<lumoICPPoint> &data() const { return m_data; }
    int modelCount() const { return int(m_model.size()); }
    // Points taking part; at most data().size().
    int dataCount() const { return m_dataCount; }
    void setDataCount(int n) { m_dataCount = n; }

    void setRotationDomain(float minX, float minY, float minZ, float width);
    void setTranslationDomain(float minX, float minY, float minZ, float width);
    const lumoRotationNode &rotationDomain() const { return m_initRotation; }
    const lumoTranslationNode &translationDomain() const { return m_initTranslation; }
    void setMSEThreshold(float t) { m_mseThreshold = t; }
    float mseThreshold() const { return m_mseThreshold; }
    void setTrimFraction(float f) { m_trimFraction = f; }
    float trimFraction() const { return m_trimFraction; }
    void setTrimming(bool on) { m_trimming = on; }
    bool trimming() const { return m_trimming; }
    lumoDistanceTransform3D &distanceTransform() { return m_dt; }
    const lumoDistanceTransform3D &distanceTransform() const { return m_dt; }
    lumoTrimmedICP &trimmedICP() { return m_icp; }

    // Most nodes held in, and taken out of, the rotation queue and one
    // translation queue: at either limit the search ends with the best
    // motion found so far.
    void setNodeLimits(size_t rotationNodes, size_t translationNodes);
    // Distance lookups the search may make in all (a bound on its time); at
    // the limit it ends with the best motion found so far.
    void setWorkLimit(size_t lookups) { m_workLimit = lookups; }
    size_t workLimit() const { return m_workLimit; }
    static constexpr size_t kDefaultWorkLimit = 20000000;

    // Threads that evaluate the children of a rotation cube side by side
    // (1 for the calling thread alone); the result does not depend on it.
    void setThreads(int threads) { m_threads = threads < 1 ? 1 : threads; }
    // Local ICP starts spread over the rotation domain before the search,
    // per axis (0: only the identity start).
    void setStartsPerAxis(int starts) { m_startsPerAxis = starts < 0 ? 0 : starts; }

    // May be called from another thread: a running search, distance grid
    // build or local refinement stops soon after (the search with
    // statistics().cancelled set).
    void cancel() { m_cancel = true; }
    bool cancelled() const { return m_cancel; }

    // Number of data points summed in every error for count points.
    int inlierCount(int count) const;

    void buildDistanceTransform();
    // Returns the best error; bestRotation() and bestTranslation() then hold
    // the motion. Throws std::logic_error without points or a built grid.
    float run();

    const lumoDenseMatrix &bestRotation() const { return m_bestR; }
    const lumoDenseMatrix &bestTranslation() const { return m_bestT; }
    float bestError() const { return m_bestError; }
    const lumoRotationNode &bestRotationNode() const { return m_bestRotationNode; }
    const lumoTranslationNode &bestTranslationNode() const { return m_bestTranslationNode; }

    struct Statistics {
        size_t nodesTakenOut = 0;
        size_t translationNodesTakenOut = 0;
        size_t largestRotationQueue = 0;
        size_t largestTranslationQueue = 0;
        bool rotationLimitReached = false;
        bool translationLimitReached = false;
        bool workLimitReached = false;
        bool cancelled = false;
    };
    const Statistics &statistics() const { return m_stats; }

private:
    // What one evaluation of a rotation cube needs for itself, so that
    // several can run at once.
    struct Worker {
        std::vector<lumoICPPoint> rotated;
        std::vector<float> distances;
        size_t translationNodes = 0;
        size_t largestQueue = 0;
        bool limitReached = false;
    };
    static int defaultThreads();

    void initialize();
    float outerSearch();
    float innerSearch(Worker &w, const float *radii, float E, lumoTranslationNode *out);
    float refineByICP(lumoDenseMatrix &R, lumoDenseMatrix &t);
    void localStarts(lumoWorkerPool &pool);
    float motionError(Worker &w, const lumoDenseMatrix &R, const lumoDenseMatrix &t) const;
    void improve(const lumoDenseMatrix &R, const lumoDenseMatrix &t, float error);
    float trimmedSum(float *values) const;
    void collectStatistics();
    void clear();

    std::vector<lumoICPPoint> m_model;
    std::vector<lumoICPPoint> m_data;
    int m_dataCount = 0;
    lumoRotationNode m_initRotation{};
    lumoTranslationNode m_initTranslation{};
    lumoDistanceTransform3D m_dt;
    lumoRotationNode m_bestRotationNode{};
    lumoTranslationNode m_bestTranslationNode{};
    float m_mseThreshold = 0;
    float m_sseThreshold = 0;
    float m_bestError = 0;
    lumoDenseMatrix m_bestR;
    lumoDenseMatrix m_bestT;
    float m_trimFraction = 0;
    int m_inlierCount = 0;
    bool m_trimming = true;

    // Per run.
    std::vector<float> m_norms;
    std::vector<float> m_distances;
    std::vector<std::vector<float>> m_radii; // [level][point]
    std::vector<lumoICPPoint> m_rotated;
    std::vector<lumoICPPoint> m_refined;

    lumoTrimmedICP m_icp;
    size_t m_rotationNodeLimit = 2000000;
    size_t m_translationNodeLimit = 1000000;
    int m_threads = defaultThreads();
    int m_startsPerAxis = 8;
    std::atomic<bool> m_cancel{ false };
    std::atomic<size_t> m_work{ 0 };
    size_t m_workLimit = kDefaultWorkLimit;
    std::vector<Worker> m_workers;
    Statistics m_stats;
};

#endif // LUMO_ICP_GLOBAL_ICP_H
