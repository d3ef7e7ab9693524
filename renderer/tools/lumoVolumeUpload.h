#ifndef LUMO_VOLUME_UPLOAD_H
#define LUMO_VOLUME_UPLOAD_H

#include <cstddef>

class lumoAcquisition;

// Shared steps of the tools that rewrite a volume's stored samples.

// dimX * dimY * dimZ of the volume (0 for none).
std::size_t lumoVoxelCount(const lumoAcquisition* acquisition);

// Stored samples that may be read or written: the voxel count, limited to
// what the record's buffer holds (one byte a sample for an 8-bit volume,
// two otherwise).
std::size_t lumoWritableSampleCount(const lumoAcquisition* acquisition);

// Applies the volume's equalisation table to its samples and registers the
// result as the volume's 3D texture (the registry takes the array). Returns
// the registered array, or null when the volume has no samples or no table,
// or when it was uploaded from a byte copy (8-bit volume).
unsigned short* lumoEqualizeAndRegister(lumoAcquisition* acquisition);

// Distance of the last measured pair of points in the volume's texture space.
float lumoMeasuredTextureDistance(lumoAcquisition* acquisition);

#endif
