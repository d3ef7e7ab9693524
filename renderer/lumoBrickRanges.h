#ifndef LUMO_BRICK_RANGES_H
#define LUMO_BRICK_RANGES_H

#include <glm/glm.hpp>

#include <vector>

// Edge of the bricks of the ray caster's empty-space skipping, in voxels.
constexpr int kLumoBrickSize = 4;

// Bricks per axis for a volume size.
glm::ivec3 lumoBrickCount(const glm::ivec3 &dims);

// Minimum and maximum density of each brick (x fastest) that a trilinear
// sample inside it can take: its voxels and their neighbours across the
// brick faces, and the zero border where the volume ends. Voxels are
// normalised by `scale`. Computed on threads; empty for no voxels.
template <typename T>
std::vector<glm::vec2> lumoBrickRanges(const T *voxels, const glm::ivec3 &dims, float scale);

// The same for the voxels taken as values[voxel], voxels past the values
// taking the last (8 or 16 bits; none for no values): equal to
// lumoBrickRanges of the array of those values with scale 1.
template <typename T>
std::vector<glm::vec2> lumoBrickRangesThrough(const T *voxels, const glm::ivec3 &dims, const std::vector<float> &values);

// The ranges of one volume and the size they were computed for.
struct lumoBrickRangeSet
{
    glm::ivec3 volumeSize{0};
    std::vector<glm::vec2> ranges;
};

#endif
