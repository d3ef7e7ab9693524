#ifndef LUMO_TEST_RENDER3D_VOLUME_H
#define LUMO_TEST_RENDER3D_VOLUME_H

#include "model/lumoAcquisition.h"

#include <functional>
#include <memory>
#include <vector>

// A synthetic 16-bit volume record with an identity equalisation table (the
// table lives as long as this object; the record owns its voxels).
struct Render3DTestVolume
{
    Render3DTestVolume(int dx, int dy, int dz, const std::function<unsigned short(int, int, int)> &value,
                       double sx = 1.0, double sy = 1.0, double sz = 1.0)
        : acquisition(new lumoAcquisition())
    {
        const int dims[3] = {dx, dy, dz};
        const double spacing[3] = {sx, sy, sz};
        for (unsigned short i = 0; i < 3; ++i) {
            acquisition->setDimensions(i, static_cast<unsigned short>(dims[i]));
            acquisition->setPixelSpacing(i, spacing[i]);
        }
        acquisition->setAcquisitionType(MRI_T1_T2_ACQUISITION);
        acquisition->setModality("MR");
        acquisition->setBitsAllocated(16);
        acquisition->setBitsStored(16);
        acquisition->setHighBit(15);
        acquisition->setSamplesPerPixel(1);
        const size_t n = static_cast<size_t>(dx) * dy * dz;
        unsigned short *buffer = new unsigned short[n > 0 ? n : 1]();
        int umax = 0;
        size_t i = 0;
        for (int z = 0; z < dz; ++z)
            for (int y = 0; y < dy; ++y)
                for (int x = 0; x < dx; ++x, ++i) {
                    buffer[i] = value(x, y, z);
                    umax = std::max<int>(umax, buffer[i]);
                }
        acquisition->setImageBuffer(buffer);
        acquisition->setImageBufferSize(static_cast<int>(n * sizeof(unsigned short)));
        acquisition->setUmin(0);
        acquisition->setUmax(umax);
        table.resize(65536);
        for (size_t t = 0; t < table.size(); ++t)
            table[t] = static_cast<unsigned short>(t);
        acquisition->setEqualizationTable(table.data());
        acquisition->setEqualizationTableSize(static_cast<unsigned short>(umax + 1));
    }

    lumoAcquisition *get() const { return acquisition.get(); }

    std::unique_ptr<lumoAcquisition> acquisition;
    std::vector<unsigned short> table;
};

#endif
