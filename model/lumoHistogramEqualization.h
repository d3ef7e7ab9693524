#ifndef LUMO_MODEL_HISTOGRAM_EQUALIZATION_H
#define LUMO_MODEL_HISTOGRAM_EQUALIZATION_H

// Builds the histogram-equalisation table of a voxel array: a new array
// (owned by the caller, new[]) of largestValue + 1 entries, entry v =
// (2^bits - 1) * (cdf(v) - cdfMin) / (N - cdfMin), truncated, 0 where cdf(v)
// is 0. Voxel values of 2^bits and above are counted in the last bin.
void histogramEqualization(int dimX, int dimY, int dimZ, const unsigned short *voxels, int bits,
                           unsigned int largestValue, unsigned short *&table);

#endif // LUMO_MODEL_HISTOGRAM_EQUALIZATION_H
