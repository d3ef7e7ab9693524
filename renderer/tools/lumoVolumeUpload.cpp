/*
 * Counts a volume's samples and turns them into an equalised 3D texture. lumoEqualizeAndRegister()
 * goes on only when lumoWritableSampleCount() shows that the buffer holds the whole volume, then
 * hands the array made by the table lookup to the registration. The measured distance takes its
 * two end points from the state shared in lumoControl.
 */
#include "renderer/tools/lumoVolumeUpload.h"

#include "model/lumoAcquisition.h"
#include "renderer/lumoControl.h"
#include "renderer/lumoRenderHelpers.h"

#include <algorithm>

std::size_t lumoVoxelCount(const lumoAcquisition* acquisition)
{
    if (!acquisition)
        return 0;
    // The first factor is widened so the product is formed in std::size_t: 2048 * 2048 * 1024 is
    // 4294967296, too large for a 32-bit int.
    return static_cast<std::size_t>(acquisition->getDimensions(0)) * acquisition->getDimensions(1)
           * acquisition->getDimensions(2);
}

std::size_t lumoWritableSampleCount(const lumoAcquisition* acquisition)
{
    if (!acquisition || !acquisition->getImageBuffer())
        return 0;
    const int bytes = acquisition->getImageBufferSize();
    // Whole samples only: 7 bytes at 2 a sample count as 3. A size of zero or less counts as none,
    // before the cast could make a negative one huge.
    const std::size_t held = bytes > 0 ? static_cast<std::size_t>(bytes) / acquisition->getBytesPerSample() : 0;
    return std::min(lumoVoxelCount(acquisition), held);
}

unsigned short* lumoEqualizeAndRegister(lumoAcquisition* acquisition)
{
    // The lookup reads every voxel of the volume, so the buffer must hold
    // them all; the table is the one the data manager built.
    if (!acquisition || !acquisition->getEqualizationTable())
        return nullptr;
    const std::size_t n = lumoVoxelCount(acquisition);
    if (n == 0 || lumoWritableSampleCount(acquisition) < n)
        return nullptr;
    unsigned short* copy = applyLookupTable(acquisition, acquisition->getImageBuffer(),
                                            acquisition->getEqualizationTable());
    return addVolumeTexture(acquisition, copy) ? copy : nullptr;
}

float lumoMeasuredTextureDistance(lumoAcquisition* acquisition)
{
    return distanceInTextureSpace(lumoControl::m_measureFirstPoint, lumoControl::m_measureLastPoint,
                                  getScaleFactors(acquisition));
}
