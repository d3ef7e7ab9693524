#ifndef LUMO_BENCH_SERIES_H
#define LUMO_BENCH_SERIES_H

// Slice i of a signed 16-bit CT series with a Hounsfield rescale, at height z
// (mm); its samples are left for the caller to fill.

#include "samples/DicomFixtureBuilder.h"

#include <array>

inline fixtures::DicomImageSpec benchCTSlice(int i, int rows, int cols, double z)
{
    fixtures::DicomImageSpec s;
    s.modality = "CT";
    s.rows = static_cast<uint16_t>(rows);
    s.cols = static_cast<uint16_t>(cols);
    s.pixelRepresentation = 1;
    s.rescaleIntercept = "-1024";
    s.rescaleSlope = "1";
    s.position = std::array<double, 3>{-128, -128, z};
    s.instanceNumber = i + 1;
    s.sliceLocation = z;
    s.pixels.resize(static_cast<size_t>(rows) * cols);
    return s;
}

#endif // LUMO_BENCH_SERIES_H
