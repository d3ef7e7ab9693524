/*
 * Zeroes the voxels of a CT volume that lie outside a value window, and can bring them back.
 * Before the samples are first changed, a write hook set by setData copies them into
 * m_savedVoxels. Each later window is computed from that copy, while a bit set remembers voxels
 * that were zeroed by something other than the window. Switching the filter off copies the saved
 * samples back and drops the copy, so the next write starts a new one. Small-object cleaning, a
 * flood fill and value conversions share the same acquisition pointer or work on masks passed in.
 */
#include "renderer/tools/CTHounsfieldUnits.h"

#include "model/lumoAcquisition.h"
#include "renderer/tools/lumoLargestComponent.h"
#include "renderer/tools/lumoVolumeUpload.h"
#include "utilities/lumoParallelFor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <utility>

CTHounsfieldUnits::CTHounsfieldUnits()
    : m_enableFilter(false),
      m_useMeasure(false),
      m_acquisition(nullptr),
      m_listIntervals(),
      m_filteredVolume(nullptr),
      m_savedVoxels(nullptr),
      m_savedCount(0),
      m_noiseThresholdLower(0.0f),
      m_noiseThresholdUpper(0.0f),
      m_measuredDistance(0.0f),
      m_intervalLow(0),
      m_intervalHigh(0)
{
}

CTHounsfieldUnits::~CTHounsfieldUnits()
{
    // The hook's lambda captures this, so its handle is released before the members it uses go
    // away.
    m_writeHook.reset();
    delete[] m_savedVoxels;
}

// Gives 0 for one-byte samples, so windowSamples touches nothing there; savedBytes still counts
// them, because cleaning can change such a volume too.
std::size_t CTHounsfieldUnits::sampleCount() const
{
    // The window works on 16-bit CT samples; an 8-bit volume is left alone.
    if (m_acquisition && m_acquisition->getBytesPerSample() == 1)
        return 0;
    return lumoWritableSampleCount(m_acquisition);
}

std::size_t CTHounsfieldUnits::savedBytes() const
{
    return m_acquisition ? lumoWritableSampleCount(m_acquisition) * m_acquisition->getBytesPerSample() : 0;
}

// The order matters: the old volume's hook goes first, and the pointer is replaced before
// dropSavedVoxels, which reads it to aim m_filteredVolume at the new buffer. Null leaves the
// object detached with its old thresholds; otherwise the thresholds open to the volume's full
// value range.
void CTHounsfieldUnits::setData(lumoAcquisition* acquisition)
{
    m_writeHook.reset();
    m_acquisition = acquisition;
    dropSavedVoxels();
    if (!m_acquisition)
        return;
    m_writeHook = m_acquisition->addSampleWriteHook([this]() { saveVoxels(); });
    m_noiseThresholdLower = static_cast<float>(m_acquisition->getUmin());
    m_noiseThresholdUpper = static_cast<float>(m_acquisition->getUmax());
}

// m_filteredVolume may point into the array being deleted, so it is set back to the live buffer,
// or to null without an acquisition.
void CTHounsfieldUnits::dropSavedVoxels()
{
    delete[] m_savedVoxels;
    m_savedVoxels = nullptr;
    m_savedCount = 0;
    m_filteredVolume = m_acquisition ? m_acquisition->getImageBuffer() : nullptr;
    forgetWindow();
}

void CTHounsfieldUnits::forgetWindow()
{
    m_windowed = false;
    // Swapping with an empty temporary gives the memory back, which clear() would not do.
    std::vector<std::uint8_t>().swap(m_removed);
}

// Only the first write after a load or a restore makes a copy. Later calls return at once, since
// the buffer may by then hold windowed samples that must not replace the loaded ones.
void CTHounsfieldUnits::saveVoxels()
{
    if (m_savedVoxels || !m_acquisition)
        return;
    // The copy is kept in the volume's own sample width (one byte for an
    // 8-bit volume), so that switching the filter off restores any volume.
    const std::size_t n = lumoVoxelCount(m_acquisition);
    const std::size_t words = n > 0 ? n : 1;
    // The unique_ptr frees the array if the copying throws; the member takes ownership only once
    // the copy is complete.
    std::unique_ptr<unsigned short[]> copy(new unsigned short[words]);
    const std::size_t count = savedBytes();
    // Each page is touched once: copied on threads, the rest zeroed.
    auto* saved = reinterpret_cast<unsigned char*>(copy.get());
    const auto* from = reinterpret_cast<const unsigned char*>(m_acquisition->getImageBuffer());
    lumoParallelForRanges(count, std::size_t(4) << 20, [&](std::size_t begin, std::size_t end, unsigned) {
        std::memcpy(saved + begin, from + begin, end - begin);
    });
    // The array has two bytes per voxel whatever the sample width. For 1000 one-byte voxels, 1000
    // bytes are copied and the other 1000 zeroed.
    std::memset(saved + count, 0, words * sizeof(unsigned short) - count);
    m_savedVoxels = copy.release();
    m_savedCount = count;
    // A filtered volume that was just the live buffer moves to the copy, as that buffer is about
    // to change; a registered equalized copy stays in place.
    if (m_filteredVolume == m_acquisition->getImageBuffer())
        m_filteredVolume = m_savedVoxels;
}

void CTHounsfieldUnits::setNoiseThresholdLower(float value)
{
    m_noiseThresholdLower = value;
    std::cout << "CTHounsfieldUnits::setNoiseThresholdLower(" << value << ")" << std::endl;
}

void CTHounsfieldUnits::setNoiseThresholdUpper(float value)
{
    m_noiseThresholdUpper = value;
}

// Enabling only sets the flag, and the window takes effect at the next interval call. Disabling
// restores the voxels immediately.
void CTHounsfieldUnits::setEnableFilter(bool enable)
{
    m_enableFilter = enable;
    if (!enable)
        applyFilter();
}

void CTHounsfieldUnits::setIntervalHU(int low, int high)
{
    m_intervalLow = low;
    m_intervalHigh = high;
    applyFilter();
}

void CTHounsfieldUnits::setListIntervals(const QList<Interval>& intervals)
{
    m_listIntervals = intervals;
    applyFilter();
}

// A null result leaves m_filteredVolume as it was. The pointer is borrowed: this class deletes
// only m_savedVoxels.
void CTHounsfieldUnits::registerEqualizedCopy(bool keepAsFiltered)
{
    unsigned short* copy = lumoEqualizeAndRegister(m_acquisition);
    if (copy && keepAsFiltered)
        m_filteredVolume = copy;
}

// One bit per voxel: voxel 19 is bit 3 of byte 2. The caller must have sized m_removed to cover i.
bool CTHounsfieldUnits::isRemoved(std::size_t i) const
{
    return (m_removed[i >> 3] >> (i & 7)) & 1u;
}

void CTHounsfieldUnits::windowSamples(unsigned short* buffer, std::size_t n, bool empty, unsigned short first,
                                      unsigned short last)
{
    // Each window is taken from the voxels as loaded, so that a wider window
    // brings back what a narrower one hid; what the eraser or the cleaning
    // took away stays away. Those are the voxels zeroed although the
    // window in force kept them.
    const std::size_t saved = m_savedVoxels ? std::min(n, m_savedCount / sizeof(unsigned short)) : 0;
    // Grows only, so marks from earlier windows survive until forgetWindow.
    if (saved > 0 && m_removed.size() < (saved + 7) / 8)
        m_removed.resize((saved + 7) / 8, 0);
    for (std::size_t i = 0; i < saved; ++i) {
        const unsigned short loaded = m_savedVoxels[i];
        // Judged by the previous window. Say 1000 to 1500 was in force: a loaded 1200 now at 0 was
        // erased and gets marked. Had the window been 1000 to 1100, the window itself hid it, so
        // it is not marked and a wider window brings it back.
        const bool keptByWindow = !m_windowed || (!m_windowEmpty && loaded >= m_windowFirst && loaded <= m_windowLast);
        if (loaded != 0 && buffer[i] == 0 && keptByWindow)
            m_removed[i >> 3] |= static_cast<std::uint8_t>(1u << (i & 7));
        const bool inside = !empty && loaded >= first && loaded <= last;
        buffer[i] = inside && !isRemoved(i) ? loaded : 0;
    }
    // Samples the saved copy does not hold are windowed where they are.
    for (std::size_t i = saved; i < n; ++i) {
        if (empty || buffer[i] < first || buffer[i] > last)
            buffer[i] = 0;
    }
    // Stored only after the loops, which still needed the former window to tell erased voxels from
    // hidden ones.
    m_windowed = true;
    m_windowEmpty = empty;
    m_windowFirst = first;
    m_windowLast = last;
}

void CTHounsfieldUnits::applyFilter()
{
    if (!m_acquisition)
        return;
    unsigned short* buffer = m_acquisition->getImageBuffer();
    const std::size_t n = sampleCount();

    if (m_enableFilter) {
        // Must come before any sample changes: windowSamples relies on the copy the hook makes,
        // and without it could only cut the buffer in place.
        m_acquisition->prepareSampleWrite();
        const float shift = static_cast<float>(m_acquisition->getNegativeIntensityShift());
        const float slope = m_acquisition->getRescaleSlope();
        const float intercept = m_acquisition->getRescaleIntercept();
        const float first = shift + static_cast<float>(m_intervalLow);

        std::cout << "convertedIntensity1: " << first << std::endl;
        std::cout << "m_data->getNegativeIntensityShift(): " << m_acquisition->getNegativeIntensityShift() << std::endl;
        std::cout << "m_data->getRescaleIntercept(): " << intercept << std::endl;
        std::cout << "m_data->getRescaleSlope(): " << slope << std::endl;

        // The stored levels whose value lies in the window (value = level x
        // slope + intercept), clamped to the 16-bit range and kept ordered:
        // a window below 0 or above 65535 must not wrap round.
        const lumoValueScale scale = m_acquisition->getValueScale();
        // A negative slope reverses the order of the two levels, hence the swap. With slope 2 and
        // intercept -1024, a window of -100 to 300 gives levels 462 to 662.
        double a = scale.level(m_intervalLow), b = scale.level(m_intervalHigh);
        if (a > b)
            std::swap(a, b);
        // Levels of the window's values as the shown numbers round them.
        const double lowStored = std::ceil(a - 1e-6);
        // Rounding goes inwards, so 924.4 to 1324.6 keeps 925 to 1324. The 1e-6 stops a tiny
        // floating-point error from losing a level that lies exactly on a bound.
        const double highStored = std::floor(b + 1e-6);
        const unsigned short iFirst = static_cast<unsigned short>(std::clamp(lowStored, 0.0, 65535.0));
        std::cout << "iFirst: " << iFirst << std::endl;
        const unsigned short iLast = static_cast<unsigned short>(std::clamp(highStored, 0.0, 65535.0));
        std::cout << "iLast: " << iLast << std::endl;
        // Tested on the unclamped bounds. A window of 70000 to 80000 would clamp to 65535 at both
        // ends and keep saturated voxels; one of 10.2 to 10.8 holds no whole level, as 11 exceeds
        // 10.
        const bool empty = highStored < lowStored || highStored < 0.0 || lowStored > 65535.0;
        windowSamples(buffer, n, empty, iFirst, iLast);
        registerEqualizedCopy(true);
    } else {
        // Without a saved copy nothing has changed the voxels since the load.
        // Once restored, the volume holds them as loaded again.
        const std::size_t count = std::min(savedBytes(), m_savedCount);
        if (buffer && m_savedVoxels && count > 0)
            std::memcpy(buffer, m_savedVoxels, count);
        // The copy is dropped only if it covered everything savedBytes counts now; a partial one
        // is kept.
        if (m_savedVoxels && count == savedBytes())
            dropSavedVoxels();
        forgetWindow();
        registerEqualizedCopy(false);
    }
}

namespace
{
void printComponents(const lumoComponentResult& result)
{
    std::cout << "Quantidade componentes:" << result.components + 1 << std::endl;
    std::cout << "label:" << result.bestLabel << std::endl;
    std::cout << "tam:" << result.bestSize << std::endl;
}
}

void CTHounsfieldUnits::filterSmallObjects()
{
    if (!m_acquisition)
        return;
    std::cerr << "m_data->getThreshold(): " << m_acquisition->getThreshold() << std::endl;

    const int dimX = m_acquisition->getDimensions(0);
    const int dimY = m_acquisition->getDimensions(1);
    const int dimZ = m_acquisition->getDimensions(2);
    const std::size_t n = lumoWritableSampleCount(m_acquisition);
    unsigned short* buffer = m_acquisition->getImageBuffer();
    // Announced before the cleaning so the loaded samples can be restored later. A following
    // window sees the voxels zeroed here as removed and keeps them at 0.
    m_acquisition->prepareSampleWrite();

    // The voxels between the thresholds are labelled straight from the
    // samples; everything outside the largest object becomes 0.
    lumoComponentResult result;
    if (m_acquisition->getBytesPerSample() == 1)
        result = lumoKeepLargestComponentBetween(reinterpret_cast<uint8_t*>(buffer), n, m_noiseThresholdLower,
                                                 m_noiseThresholdUpper, dimX, dimY, dimZ);
    else
        result = lumoKeepLargestComponentBetween(buffer, n, m_noiseThresholdLower, m_noiseThresholdUpper, dimX,
                                                 dimY, dimZ);
    printComponents(result);
    registerEqualizedCopy(false);
}

std::size_t CTHounsfieldUnits::keepLargestComponent(unsigned short* mask, unsigned short value,
                                                    int dimX, int dimY, int dimZ,
                                                    std::size_t* bestSizeOut,
                                                    std::size_t* bestLabelOut)
{
    // A dimension of zero or less gives an empty mask. Widening before multiplying matters: 2048 x
    // 2048 x 1024 does not fit in an int.
    const std::size_t n = (dimX > 0 && dimY > 0 && dimZ > 0)
                              ? static_cast<std::size_t>(dimX) * dimY * dimZ
                              : 0;
    const lumoComponentResult result = lumoKeepLargestComponentEqual(mask, n, value, dimX, dimY, dimZ);
    printComponents(result);
    if (bestSizeOut)
        *bestSizeOut = result.bestSize;
    if (bestLabelOut)
        *bestLabelOut = result.bestLabel;
    return result.components;
}

// Labels the voxels connected to the seed through faces, edges or corners (26 neighbours) and
// returns their number. It gives 0 if the seed is outside or already labelled; the seed's own mask
// value is not tested. The label must not be 0, which marks unvisited voxels, or the same ones
// would be pushed again without end.
std::size_t CTHounsfieldUnits::floodFill(const unsigned short* mask, std::vector<unsigned int>& labels,
                                         unsigned int label, int x, int y, int z,
                                         int dimX, int dimY, int dimZ)
{
    if (x < 0 || y < 0 || z < 0 || x >= dimX || y >= dimY || z >= dimZ)
        return 0;
    const std::size_t sliceSize = static_cast<std::size_t>(dimX) * dimY;
    const std::size_t start = static_cast<std::size_t>(x) + dimX * (static_cast<std::size_t>(y) + dimY * static_cast<std::size_t>(z));
    if (labels[start] != 0)
        return 0;

    // Explicit stack; a voxel is labelled when pushed, so it is pushed once.
    std::vector<std::size_t> stack;
    stack.push_back(start);
    labels[start] = label;
    std::size_t count = 0;

    while (!stack.empty()) {
        const std::size_t current = stack.back();
        stack.pop_back();
        ++count;
        // Undoes the index x + dimX * (y + dimY * z). With dimX 4 and dimY 3, index 17 gives z 1,
        // rest 5, then y 1 and x 1.
        const int cz = static_cast<int>(current / sliceSize);
        const std::size_t rest = current % sliceSize;
        const int cy = static_cast<int>(rest / dimX);
        const int cx = static_cast<int>(rest % dimX);

        for (int nz = cz - 1; nz <= cz + 1; ++nz) {
            if (nz < 0 || nz >= dimZ)
                continue;
            for (int ny = cy - 1; ny <= cy + 1; ++ny) {
                if (ny < 0 || ny >= dimY)
                    continue;
                for (int nx = cx - 1; nx <= cx + 1; ++nx) {
                    if (nx < 0 || nx >= dimX)
                        continue;
                    const std::size_t neighbour = static_cast<std::size_t>(nx) + dimX * (static_cast<std::size_t>(ny) + dimY * static_cast<std::size_t>(nz));
                    // Also skips the current voxel, which the three loops include but which
                    // already has its label.
                    if (mask[neighbour] == 0 || labels[neighbour] != 0)
                        continue;
                    labels[neighbour] = label;
                    stack.push_back(neighbour);
                }
            }
        }
    }
    return count;
}

float CTHounsfieldUnits::getMeasuredDistance()
{
    // Cleared first so that an old distance does not linger when measuring is off or no volume is
    // set.
    m_measuredDistance = 0.0f;
    if (!m_useMeasure || !m_acquisition)
        return 0.0f;
    m_measuredDistance = lumoMeasuredTextureDistance(m_acquisition);
    return m_measuredDistance;
}

// Intervals with z equal to 0 are passed over. The upper bound is excluded: with intercept -1024,
// an interval of -100 to 300 accepts 924 but not 1324.
bool CTHounsfieldUnits::isInSelectedIntervals(const QList<Interval>& intervals, unsigned short value) const
{
    const float intercept = m_acquisition ? m_acquisition->getRescaleIntercept() : 0.0f;
    for (const Interval& interval : intervals) {
        if (interval.z == 0)
            continue;
        const unsigned short low = static_cast<unsigned short>(static_cast<int>(interval.x - intercept));
        const unsigned short high = static_cast<unsigned short>(static_cast<int>(interval.y - intercept));
        if (value >= low && value < high)
            return true;
    }
    return false;
}

int CTHounsfieldUnits::hounsfieldToStored(float hu) const
{
    const float intercept = m_acquisition ? m_acquisition->getRescaleIntercept() : 0.0f;
    // The cast cuts the fraction towards zero: 40.7 with intercept -1024 gives 1064.
    return static_cast<int>(hu - intercept);
}
