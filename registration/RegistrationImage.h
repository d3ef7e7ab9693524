#ifndef LUMO_REGISTRATION_IMAGE_H
#define LUMO_REGISTRATION_IMAGE_H

#include "registration/RegistrationCImg.h"

// The engine's image: int32 voxels (x fastest, one channel) and spacings in
// mm. Voxel (i, j, k) sits at (i sx, j sy, k sz).
struct RegistrationImage
{
    cimg_library::CImg<int> image;
    double spacing[3] = {1.0, 1.0, 1.0};
};

// Trilinear value at the continuous index (x, y, z), clamped to the grid, in
// single precision; a neighbour index advances only where the fraction > 0.
template <typename T>
inline float interpolateTrilinear(const cimg_library::CImg<T> &img, float x, float y, float z)
{
    const int W = img.width(), H = img.height(), D = img.depth();
    x = x < 0 ? 0 : (x > W - 1 ? W - 1 : x);
    y = y < 0 ? 0 : (y > H - 1 ? H - 1 : y);
    z = z < 0 ? 0 : (z > D - 1 ? D - 1 : z);
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y), z0 = static_cast<int>(z);
    const float fx = x - x0, fy = y - y0, fz = z - z0;
    const int x1 = fx > 0 ? x0 + 1 : x0, y1 = fy > 0 ? y0 + 1 : y0, z1 = fz > 0 ? z0 + 1 : z0;
    const float c000 = img(x0, y0, z0), c100 = img(x1, y0, z0);
    const float c010 = img(x0, y1, z0), c110 = img(x1, y1, z0);
    const float c001 = img(x0, y0, z1), c101 = img(x1, y0, z1);
    const float c011 = img(x0, y1, z1), c111 = img(x1, y1, z1);
    const float c00 = c000 + fx * (c100 - c000), c10 = c010 + fx * (c110 - c010);
    const float c01 = c001 + fx * (c101 - c001), c11 = c011 + fx * (c111 - c011);
    const float c0 = c00 + fy * (c10 - c00), c1 = c01 + fy * (c11 - c01);
    return c0 + fz * (c1 - c0);
}

#endif // LUMO_REGISTRATION_IMAGE_H
