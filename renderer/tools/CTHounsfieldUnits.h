#ifndef CT_HOUNSFIELD_UNITS_H
#define CT_HOUNSFIELD_UNITS_H

#include <QList>

#include <glm/glm.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class lumoAcquisition;

// Volume filter of a CT volume: a window of Hounsfield units, the cleaning
// that keeps the largest connected object between the noise thresholds, and
// the restore of the voxels as loaded. Works in place on the volume's stored
// samples and re-registers the equalised copy as the volume's 3D texture.
//
// An interval is (low HU, high HU, enabled 0/1) as built by the Hounsfield
// dialog's tissue table.
class CTHounsfieldUnits
{
public:
    typedef glm::ivec3 Interval;

    CTHounsfieldUnits();
    ~CTHounsfieldUnits();

    CTHounsfieldUnits(const CTHounsfieldUnits&) = delete;
    CTHounsfieldUnits& operator=(const CTHounsfieldUnits&) = delete;

    // Keeps the volume (not owned). The voxels as loaded are copied only
    // when a tool first changes them in place; until then, and again after
    // a restore, the volume itself holds them.
    void setData(lumoAcquisition* acquisition);
    bool holdsSavedCopy() const { return m_savedVoxels != nullptr; }

    void setNoiseThresholdLower(float value);
    void setNoiseThresholdUpper(float value);
    float getNoiseThresholdLower() const { return m_noiseThresholdLower; }
    float getNoiseThresholdUpper() const { return m_noiseThresholdUpper; }

    // Switching the filter off restores the voxels as loaded at once.
    void setEnableFilter(bool enable);
    bool getEnableFilter() const { return m_enableFilter; }

    // The window in Hounsfield units: voxels whose value (level x slope +
    // intercept) lies outside it become 0. Each window is taken from the
    // voxels as loaded, less what the eraser and the cleaning removed:
    // windows do not narrow one another.
    void setIntervalHU(int low, int high);
    int getIntervalLow() const { return m_intervalLow; }
    int getIntervalHigh() const { return m_intervalHigh; }
    void setListIntervals(const QList<Interval>& intervals);
    const QList<Interval>& getListIntervals() const { return m_listIntervals; }

    void applyFilter();
    void update() { applyFilter(); }

    // Keeps only the largest 26-connected object of the voxels from the lower
    // to the upper noise threshold, both included.
    void filterSmallObjects();

    float getMeasuredDistance();
    void setUseMeasure(bool use) { m_useMeasure = use; }

    unsigned short* getFilteredVolume() const { return m_filteredVolume; }
    void setFilteredVolume(unsigned short* volume) { m_filteredVolume = volume; }

    bool isInSelectedIntervals(const QList<Interval>& intervals, unsigned short value) const;
    int hounsfieldToStored(float hu) const;

    // Labels the voxels whose mask equals value and clears every mask entry
    // outside the largest 26-connected component (the first found wins a
    // tie; a mask without such voxels stays as it is). Returns the number
    // of components. Dimensions are in voxels, x fastest.
    static std::size_t keepLargestComponent(unsigned short* mask, unsigned short value,
                                            int dimX, int dimY, int dimZ,
                                            std::size_t* bestSize = nullptr,
                                            std::size_t* bestLabel = nullptr);

    // 26-connected fill from (x, y, z) over non-zero mask entries whose label
    // is still 0; every voxel reached gets the label. Returns the voxel count.
    // Slow but plain: the reference the run labelling is checked against.
    static std::size_t floodFill(const unsigned short* mask, std::vector<unsigned int>& labels,
                                 unsigned int label, int x, int y, int z,
                                 int dimX, int dimY, int dimZ);

private:
    // Samples of the volume that the filter may touch: the voxel count,
    // limited to what the buffer holds.
    std::size_t sampleCount() const;
    // Bytes of the volume's samples that the saved copy holds.
    std::size_t savedBytes() const;
    void registerEqualizedCopy(bool keepAsFiltered);
    // Zeroes the samples outside [first, last] (all when empty), starting
    // from the voxels as loaded.
    void windowSamples(unsigned short* buffer, std::size_t n, bool empty, unsigned short first, unsigned short last);
    bool isRemoved(std::size_t i) const;
    void forgetWindow();
    void saveVoxels();
    void dropSavedVoxels();

    bool m_enableFilter;
    bool m_useMeasure;
    lumoAcquisition* m_acquisition;
    QList<Interval> m_listIntervals;
    unsigned short* m_filteredVolume;
    unsigned short* m_savedVoxels;
    std::size_t m_savedCount; // bytes
    std::shared_ptr<std::function<void()>> m_writeHook;
    float m_noiseThresholdLower;
    float m_noiseThresholdUpper;
    float m_measuredDistance;
    int m_intervalLow;
    int m_intervalHigh;
    // The window in force (stored levels) and, one bit per voxel, what the
    // other tools removed: both forgotten when the filter restores the
    // voxels as loaded.
    bool m_windowed = false;
    bool m_windowEmpty = false;
    unsigned short m_windowFirst = 0;
    unsigned short m_windowLast = 0;
    std::vector<std::uint8_t> m_removed;
};

#endif
