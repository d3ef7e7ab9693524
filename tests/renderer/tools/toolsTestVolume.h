/*
 * Fills an acquisition record with 16-bit voxels computed by a callback, for tests that run tools
 * on a volume and look at what changed. The constructor does all the setup, and the accessors then
 * read the record's own buffer, with x running fastest and z slowest. A test can take a snapshot,
 * run a tool, compare voxels by index and finally ask whether the samples behind the volume are
 * unchanged.
 */
#ifndef TOOLS_TEST_VOLUME_H
#define TOOLS_TEST_VOLUME_H

#include "model/lumoAcquisition.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

// A synthetic volume with its own identity equalisation table. The record
// owns the voxels; the table lives as long as this object.
struct ToolsTestVolume
{
    ToolsTestVolume(int dx, int dy, int dz, const std::function<unsigned short(int, int, int)>& value,
                    std::size_t guardSamples = 0)
        : acquisition(new lumoAcquisition()), dimX(dx), dimY(dy), dimZ(dz), guard(guardSamples)
    {
        acquisition->setAcquisitionType(CT_ACQUISITION);
        acquisition->setModality("CT");
        acquisition->setDimensions(0, static_cast<unsigned short>(dx));
        acquisition->setDimensions(1, static_cast<unsigned short>(dy));
        acquisition->setDimensions(2, static_cast<unsigned short>(dz));
        for (int i = 0; i < 3; ++i)
            acquisition->setPixelSpacing(i, 1.0);
        acquisition->setBitsAllocated(16);
        acquisition->setBitsStored(16);
        acquisition->setHighBit(15);
        acquisition->setSamplesPerPixel(1);
        acquisition->setRescaleSlope(1.0f);
        acquisition->setRescaleIntercept(0.0f);
        // The dimensions are set by the initialiser list, so count() already works here.
        const std::size_t n = count();
        // Guard samples after the volume catch writes past its end.
        unsigned short* buffer = new unsigned short[n + guard];
        // Each bound starts at the opposite end of the 16-bit range, so the first voxel replaces
        // both.
        int umin = 65535, umax = 0;
        std::size_t i = 0;
        for (int z = 0; z < dz; ++z)
            for (int y = 0; y < dy; ++y)
                for (int x = 0; x < dx; ++x, ++i) {
                    buffer[i] = value(x, y, z);
                    umin = std::min<int>(umin, buffer[i]);
                    umax = std::max<int>(umax, buffer[i]);
                }
        for (std::size_t g = 0; g < guard; ++g)
            buffer[n + g] = 0xBEEF;
        acquisition->setImageBuffer(buffer);
        // The size is in bytes and leaves out the guard: 2 x 3 x 4 voxels give 48, however many
        // guard samples follow.
        acquisition->setImageBufferSize(static_cast<int>(n * sizeof(unsigned short)));
        acquisition->setUmin(umin);
        acquisition->setUmax(umax);
        table.resize(65536);
        for (std::size_t t = 0; t < table.size(); ++t)
            table[t] = static_cast<unsigned short>(t);
        acquisition->setEqualizationTable(table.data());
        acquisition->setEqualizationTableSize(static_cast<unsigned short>(umax + 1));
    }

    std::size_t count() const { return static_cast<std::size_t>(dimX) * dimY * dimZ; }
    // With dimX 4 and dimY 3, voxel (1, 2, 1) is at 1 + 4 * (2 + 3 * 1) = 21. This must match the
    // fill order of the constructor's loops.
    std::size_t index(int x, int y, int z) const { return x + static_cast<std::size_t>(dimX) * (y + static_cast<std::size_t>(dimY) * z); }
    unsigned short* voxels() const { return acquisition->getImageBuffer(); }
    unsigned short at(int x, int y, int z) const { return voxels()[index(x, y, z)]; }
    std::vector<unsigned short> snapshot() const { return std::vector<unsigned short>(voxels(), voxels() + count()); }
    bool guardIntact() const
    {
        for (std::size_t g = 0; g < guard; ++g)
            if (voxels()[count() + g] != 0xBEEF)
                return false;
        return true;
    }

    std::unique_ptr<lumoAcquisition> acquisition;
    int dimX, dimY, dimZ;
    std::size_t guard;
    // The record was handed the address of this storage, so growing the vector later could move
    // the entries away from that address.
    std::vector<unsigned short> table;
};

#endif
