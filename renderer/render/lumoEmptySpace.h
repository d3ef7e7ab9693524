#ifndef LUMO_EMPTY_SPACE_H
#define LUMO_EMPTY_SPACE_H

#include "renderer/lumoOpenGL.h"

#include <glm/glm.hpp>

#include <cstdint>
#include <vector>

// Empty-space skipping data of the ray caster: for each brick of
// kBrickSize^3 voxels the range of densities a trilinear sample inside it can
// take (its voxels and their neighbours across the brick faces; the zero
// border where the volume ends), and for each range of density bins whether
// the transfer function gives any opacity there. A brick whose range lies
// outside the noise thresholds, or has no opacity, contributes nothing to a
// ray and is stepped over whole.
class lumoEmptySpace
{
public:
    static constexpr int kBrickSize = 8;
    static constexpr int kBins = 256;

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

    lumoEmptySpace() = default;
    ~lumoEmptySpace();
    lumoEmptySpace(const lumoEmptySpace &) = delete;
    lumoEmptySpace &operator=(const lumoEmptySpace &) = delete;

    // Rebuilds from the GL textures when the volume or the transfer function
    // was uploaded anew (their registry generations changed). Needs a
    // current context.
    void update(GLuint volumeTexture, unsigned volumeGeneration, GLuint transferFunction, unsigned tfGeneration);
    bool isReady() const { return m_brickTexture != 0 && m_rangeTexture != 0; }
    GLuint getBrickTexture() const { return m_brickTexture; }
    GLuint getRangeTexture() const { return m_rangeTexture; }
    glm::ivec3 getBrickCount() const { return m_bricks; }
    // Size of the volume texture the bricks were built from.
    glm::ivec3 getVolumeSize() const { return m_volumeSize; }
    // Releases the GL textures (context current).
    void release();

private:
    void buildBricks(GLuint volumeTexture);
    void buildRanges(GLuint transferFunction);

    GLuint m_brickTexture = 0;
    GLuint m_rangeTexture = 0;
    glm::ivec3 m_bricks{0};
    glm::ivec3 m_volumeSize{0};
    GLuint m_volumeTexture = 0;
    unsigned m_volumeGeneration = 0;
    GLuint m_tfTexture = 0;
    unsigned m_tfGeneration = 0;
};

#endif
