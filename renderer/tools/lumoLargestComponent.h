#ifndef LUMO_LARGEST_COMPONENT_H
#define LUMO_LARGEST_COMPONENT_H

#include <cstddef>
#include <cstdint>

// Largest 26-connected component of the voxels that pass a test, labelled
// on runs: each row's runs of passing voxels are found, runs touching runs
// of the four earlier neighbour rows are joined by union-find, and every
// voxel outside the winning component is set to 0. Slabs of slices are
// worked on in parallel; the result does not depend on the thread count.
//
// Components are numbered 1, 2, ... in the order of their first voxel
// (x fastest, then y, then z); the largest one wins, the first found a tie.
struct lumoComponentResult
{
    std::size_t components = 0;
    std::size_t bestSize = 0;
    std::size_t bestLabel = 0; // 0 when there is no component
};

// Voxels equal to value form the components; with none, the voxels stay
// as they are. Only the first sampleCount voxels are read and written (a
// shorter buffer than the dimensions ask). threads 0 takes the machine's
// core count.
lumoComponentResult lumoKeepLargestComponentEqual(uint16_t* voxels, std::size_t sampleCount, uint16_t value,
                                                  int dimX, int dimY, int dimZ, int threads = 0);

// Voxels from lower to upper, both included (compared as floats), form the
// components; with none, every voxel becomes 0. 16-bit and 8-bit samples.
lumoComponentResult lumoKeepLargestComponentBetween(uint16_t* voxels, std::size_t sampleCount, float lower,
                                                    float upper, int dimX, int dimY, int dimZ, int threads = 0);
lumoComponentResult lumoKeepLargestComponentBetween(uint8_t* voxels, std::size_t sampleCount, float lower,
                                                    float upper, int dimX, int dimY, int dimZ, int threads = 0);

#endif
