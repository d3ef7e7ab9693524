#ifndef LUMO_FRAME_GEOMETRY_H
#define LUMO_FRAME_GEOMETRY_H

#include "model/lumoSliceStack.h"

#include <gdcmDataSet.h>

#include <array>
#include <cstddef>
#include <vector>

// What the functional groups of a multi-frame image (Enhanced CT, MR, PET)
// say of its frames: each frame's macros are looked up in its item of the
// Per-frame Functional Groups (5200,9230), then in the Shared Functional
// Groups (5200,9229).
struct lumoFrameGeometry
{
    lumoSlicePositions positions; // Plane Position of every frame, in file order
    bool hasOrientation = false;  // Plane Orientation of the first frame
    std::array<double, 6> orientation{};
    bool onePlane = true;         // every frame has the first one's orientation
    bool hasPixelSpacing = false; // Pixel Measures of the first frame: rows, columns
    std::array<double, 2> pixelSpacing{};
    double spacingBetweenSlices = 0.0; // 0: not stated
    double sliceThickness = 0.0;

    // False (nothing read) unless the file has an item of per-frame groups
    // with a position for each of its `frames` frames.
    static bool read(const gdcm::DataSet& ds, unsigned int frames, lumoFrameGeometry& out);
};

// Puts the frames of `data`, `frameBytes` each, in the order given: frame
// k becomes the frame that was order[k] (a permutation). One frame of
// scratch memory.
void lumoPutFramesInOrder(unsigned char* data, size_t frameBytes, const std::vector<unsigned int>& order);

#endif
