#ifndef LUMO_EMPTY_SPACE_H
#define LUMO_EMPTY_SPACE_H

#include "renderer/lumoBrickRanges.h"
#include "renderer/lumoOpenGL.h"

#include <glm/glm.hpp>

#include <cstdint>
#include <future>
#include <memory>
#include <utility>
#include <vector>

// Allocator whose vectors leave new elements uninitialised: a buffer made on
// one thread and filled on another is first touched where it is filled.
template <class T>
struct lumoUninitialisedAllocator : std::allocator<T>
{
    template <class U>
    struct rebind
    {
        using other = lumoUninitialisedAllocator<U>;
    };
    lumoUninitialisedAllocator() = default;
    template <class U>
    lumoUninitialisedAllocator(const lumoUninitialisedAllocator<U> &) noexcept
    {
    }
    template <class U>
    void construct(U *p) noexcept
    {
        ::new (static_cast<void *>(p)) U;
    }
    template <class U, class... Args>
    void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};

// Empty-space skipping data of the ray caster: for each brick of
// kBrickSize^3 voxels the range of densities a trilinear sample inside it can
// take (its voxels and their neighbours across the brick faces; the zero
// border where the volume ends), and how far a ray may leap from it: the
// chessboard distance, in bricks, to the nearest brick that can add to the
// ray, once before the first hit (some density within the noise thresholds)
// and once after it (some opacity under the transfer function).
class lumoEmptySpace
{
public:
    static constexpr int kBrickSize = kLumoBrickSize;
    static constexpr int kBins = 256;
    // Margin against rounding in the filtered densities.
    static constexpr float kRangeMargin = 1.0e-4f;

    // Bricks per axis for a volume size.
    static glm::ivec3 brickCount(const glm::ivec3 &dims);

    // Minimum and maximum density of each brick (x fastest), for voxels
    // normalised by `scale` (1 / 65535 for 16-bit data).
    template <typename T>
    static std::vector<glm::vec2> brickRanges(const T *voxels, const glm::ivec3 &dims, float scale);

    // kBins x kBins table (lo fastest): non-zero where some density of bins
    // lo..hi has a non-zero opacity under a linearly sampled table of these
    // per-entry opacities (clamped at the edges).
    static std::vector<std::uint8_t> rangeOpacityTable(const std::vector<float> &opacities);

    // Chessboard distance of each brick to the nearest brick that is not
    // empty (0 for those); n.x + n.y + n.z when every brick is empty.
    static std::vector<float> leapDistances(const std::vector<bool> &empty, const glm::ivec3 &n);

    // Whether a density within `densities` (minimum, maximum) but outside
    // [lower, upper] can have some opacity under the table of
    // rangeOpacityTable (true without a table). When not, the first hit
    // changes nothing that the opacities do not already decide.
    static bool thresholdsMatter(const std::vector<std::uint8_t> &table, float lower, float upper,
                                 glm::vec2 densities = glm::vec2(0.0f, 1.0f));

    lumoEmptySpace() = default;
    ~lumoEmptySpace();
    lumoEmptySpace(const lumoEmptySpace &) = delete;
    lumoEmptySpace &operator=(const lumoEmptySpace &) = delete;

    // Starts building, on a thread of its own, the maps that update() makes
    // for these inputs; the transfer function's opacities are read now (a
    // current context is needed, as for update). An update() with the same
    // inputs then waits for them and only uploads; one with other inputs
    // builds as without. Starts nothing without `known` ranges.
    void prepare(GLuint volumeTexture, unsigned volumeGeneration, GLuint transferFunction, unsigned tfGeneration,
                 float lowerThreshold, float upperThreshold, std::shared_ptr<const lumoBrickRangeSet> known);
    bool isPreparing() const { return m_prepared.valid(); }

    // Rebuilds what changed: the ranges when the volume was uploaded anew
    // (its registry generation moved), the leaps after a hit when the
    // transfer function was, the leaps before it when the thresholds moved.
    // `known`: the ranges computed from the voxels of that upload, kept
    // shared; without them they are read back from the texture. Needs a
    // current context. Without the memory for the maps, nothing is skipped
    // (isReady() is false) and the next call builds them again.
    void update(GLuint volumeTexture, unsigned volumeGeneration, GLuint transferFunction, unsigned tfGeneration,
                float lowerThreshold, float upperThreshold,
                std::shared_ptr<const lumoBrickRangeSet> known = nullptr);
    bool isReady() const { return m_leapTextures[kAfterHit] != 0 && m_leapTextures[kBeforeHit] != 0; }
    // R16F per brick: the leap after the first hit, or the one before it. The
    // ranges stay on this side only: each map is rebuilt from them alone.
    GLuint getLeapTexture(bool afterHit) const { return m_leapTextures[afterHit ? kAfterHit : kBeforeHit]; }
    // thresholdsMatter for the current table and thresholds.
    bool getThresholdsMatter() const { return m_thresholdsMatter; }
    glm::ivec3 getBrickCount() const { return m_bricks; }
    // Size of the volume texture the bricks were built from.
    glm::ivec3 getVolumeSize() const { return m_volumeSize; }
    // Releases the GL texture (context current).
    void release();

private:
    // Leaps per brick (half floats, the texels of a map) and scratch.
    using Leaps = std::vector<std::uint16_t, lumoUninitialisedAllocator<std::uint16_t>>;
    using Scratch = std::vector<int, lumoUninitialisedAllocator<int>>;

    // What the maps are built from.
    struct Inputs
    {
        GLuint volumeTexture = 0;
        unsigned volumeGeneration = 0;
        GLuint tfTexture = 0;
        unsigned tfGeneration = 0;
        float lower = 0.0f;
        float upper = 0.0f;
        bool operator==(const Inputs &o) const
        {
            return volumeTexture == o.volumeTexture && volumeGeneration == o.volumeGeneration &&
                   tfTexture == o.tfTexture && tfGeneration == o.tfGeneration && lower == o.lower && upper == o.upper;
        }
    };
    // The maps of prepare, whole.
    struct Prepared
    {
        Inputs inputs;
        std::shared_ptr<const lumoBrickRangeSet> ranges;
        std::vector<std::uint8_t> opacityTable;
        Leaps leapAfter;
        Leaps leapBefore;
        bool thresholdsMatter = true;
        Scratch work;
    };

    void rebuild(GLuint volumeTexture, unsigned volumeGeneration, GLuint transferFunction, unsigned tfGeneration,
                 float lowerThreshold, float upperThreshold, std::shared_ptr<const lumoBrickRangeSet> known);
    // Takes the prepared maps when they are of these inputs.
    bool takePrepared(const Inputs &inputs);
    void readRanges(GLuint volumeTexture);
    static std::vector<std::uint8_t> readOpacityTable(GLuint transferFunction);
    // The leaps after and before the first hit into `leaps`, with `work` as
    // scratch (both of the ranges' size), on threads or on the caller's.
    static void leapsAfterInto(const std::vector<glm::vec2> &ranges, const glm::ivec3 &bricks,
                               const std::vector<std::uint8_t> &table, Scratch &work, Leaps &leaps, bool threads);
    static void leapsBeforeInto(const std::vector<glm::vec2> &ranges, const glm::ivec3 &bricks, float lower,
                                float upper, Scratch &work, Leaps &leaps, bool threads);
    static void leapsInto(const std::vector<bool> &empty, const glm::ivec3 &bricks, Scratch &work, Leaps &leaps,
                          bool threads);
    static bool thresholdsMatterFor(const std::vector<glm::vec2> &ranges, const std::vector<std::uint8_t> &table,
                                    float lower, float upper);
    enum { kAfterHit = 0, kBeforeHit = 1 };
    // The texture of one map, made anew from its leaps.
    void upload(int map, const Leaps &leaps);
    const std::vector<glm::vec2> &ranges() const;

    GLuint m_leapTextures[2] = {0, 0};
    glm::ivec3 m_bricks{0};
    glm::ivec3 m_volumeSize{0};
    std::shared_ptr<const lumoBrickRangeSet> m_ranges;
    std::vector<std::uint8_t> m_opacityTable;
    // What the maps in place were built from.
    Inputs m_built;
    bool m_thresholdsMatter = true;
    std::future<Prepared> m_prepared;
};

#endif
