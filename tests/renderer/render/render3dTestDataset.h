#ifndef LUMO_TEST_RENDER3D_DATASET_H
#define LUMO_TEST_RENDER3D_DATASET_H

#include "render3dTestVolume.h"

#include "renderer/lumoRenderHelpers.h"
#include "renderer/lumoTextureRegistry.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// A synthetic volume with its textures registered as the data manager does:
// the volume's and that of its transfer function (256 RGBA8 entries).
struct Render3DTestDataset
{
    Render3DTestDataset(int dx, int dy, int dz, const std::function<unsigned short(int, int, int)> &value,
                        std::vector<std::uint8_t> tfEntries, double sx = 1.0, double sy = 1.0, double sz = 1.0)
        : volume(dx, dy, dz, value, sx, sy, sz), tf(std::move(tfEntries))
    {
        const size_t n = static_cast<size_t>(dx) * dy * dz;
        unsigned short *copy = new unsigned short[n];
        std::copy(volume.get()->getImageBuffer(), volume.get()->getImageBuffer() + n, copy);
        addVolumeTexture(volume.get(), copy);
        lumoTextureRegistry::getInstance()->addTexture1D(volume.get()->getId(), GL_RGBA8, 256, GL_RGBA,
                                                         GL_UNSIGNED_BYTE, tf.data(), 1);
    }
    lumoAcquisition *get() const { return volume.get(); }

    Render3DTestVolume volume;
    std::vector<std::uint8_t> tf;
};

#endif
