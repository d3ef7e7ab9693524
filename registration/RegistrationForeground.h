#ifndef LUMO_REGISTRATION_FOREGROUND_H
#define LUMO_REGISTRATION_FOREGROUND_H

#include "registration/RegistrationImage.h"

#include <cstdint>
#include <vector>

// The foreground of one volume, taken from its own histogram: the samples,
// averaged over a few millimetres so that noise and thin dark layers do not
// break it up, above the threshold that best separates two classes of the
// histogram (Otsu's), and above the volume's lower threshold.
struct RegistrationForeground
{
    std::vector<std::uint8_t> mask; // one per voxel, x fastest
    int dimensions[3] = {0, 0, 0};
    double spacing[3] = {1.0, 1.0, 1.0};
    int threshold = 0; // in sample values
    std::size_t count = 0;
    double centroid[3] = {0.0, 0.0, 0.0}; // mm along the grid axes
    double lowest[3] = {0.0, 0.0, 0.0};   // bounding box, mm
    double highest[3] = {0.0, 0.0, 0.0};

    double volume() const { return static_cast<double>(count) * spacing[0] * spacing[1] * spacing[2]; }
    bool at(int i, int j, int k) const
    {
        return mask[(static_cast<std::size_t>(k) * dimensions[1] + j) * dimensions[0] + i] != 0;
    }
};

// Otsu's threshold of a histogram: the first bin of the upper class (1 ..
// bins - 1); 0 when the histogram holds a single value.
int otsuThreshold(const std::vector<double> &histogram);

// The foreground of image; samples at or below lowerThreshold never count.
RegistrationForeground findForeground(const RegistrationImage &image, int lowerThreshold);

// The voxels of the foreground's grid within `margin` mm of it along each
// axis (a box round every foreground voxel).
std::vector<std::uint8_t> dilateForeground(const RegistrationForeground &foreground, double margin);

// A mask for an image of `dimensions` voxels of `spacing` mm over the same
// field (voxel 0 at 0 mm): each voxel takes the entry of `mask` (on the
// foreground's grid) nearest to it.
std::vector<std::uint8_t> sampleMask(const std::vector<std::uint8_t> &mask, const RegistrationForeground &grid,
                                     const int dimensions[3], const double spacing[3]);

#endif // LUMO_REGISTRATION_FOREGROUND_H
