#ifndef LUMO_DIFF_ACQUISITION_H
#define LUMO_DIFF_ACQUISITION_H

#include "model/lumoAcquisitionAbstract.h"

#include <climits>
#include <string>
#include <vector>

class lumoAcquisition;

// One acquired diffusion volume: its encoding and its samples (owned).
struct lumoDiffVolume
{
    lumoDiffVolume() = default;
    ~lumoDiffVolume() { delete[] m_voxels; }
    lumoDiffVolume(const lumoDiffVolume&) = delete;
    lumoDiffVolume& operator=(const lumoDiffVolume&) = delete;

    int m_bValue = 0;
    float m_gradientX = 0.0f;
    float m_gradientY = 0.0f;
    float m_gradientZ = 0.0f;
    int m_umin = INT_MAX;
    int m_umax = INT_MIN;
    unsigned short* m_voxels = nullptr;
};

// A diffusion-weighted MR acquisition: volumes of one geometry, one per
// diffusion encoding (b-value and gradient direction).
class lumoDiffAcquisition : public lumoAcquisitionAbstract
{
public:
    lumoDiffAcquisition();
    ~lumoDiffAcquisition() override;

    lumoDiffAcquisition(const lumoDiffAcquisition&) = delete;
    lumoDiffAcquisition& operator=(const lumoDiffAcquisition&) = delete;

    // Index 0 columns, 1 rows, 2 slices, 3 volumes. Setting index 3 drops
    // every volume and creates n fresh ones.
    unsigned short getDimensions(unsigned short index) const;
    void setDimensions(unsigned short index, unsigned short value);
    double getPixelSpacing(unsigned short index) const;
    void setPixelSpacing(unsigned short index, double value);
    double getOrigin(unsigned short index) const;
    void setOrigin(unsigned short index, double value);
    double getDirCos(unsigned short row, unsigned short column) const;
    void setDirCos(unsigned short row, unsigned short column, double value);

    // Per volume. A missing volume array or a bad index prints a line on the
    // error stream; getters then return 0 / null, setters change nothing.
    unsigned short* getImageBuffer(unsigned short volume) const;
    void setImageBuffer(unsigned short volume, unsigned short* buffer);
    int getUmin(unsigned short volume) const;
    void setUmin(unsigned short volume, int value);
    int getUmax(unsigned short volume) const;
    void setUmax(unsigned short volume, int value);
    void setVolumeIndex(unsigned short volume);
    float getBValue(unsigned short volume) const;
    void setBValue(unsigned short volume, float b);
    void setGradientOrientation(unsigned short volume, float x, float y, float z);
    void getGradientOrientation(unsigned int volume, float& x, float& y, float& z) const;

    unsigned short getPixelRepresentation() const { return m_pixelRepresentation; }
    void setPixelRepresentation(unsigned short v) { m_pixelRepresentation = v; }
    unsigned short getSamplesPerPixel() const { return m_samplesPerPixel; }
    void setSamplesPerPixel(unsigned short v) { m_samplesPerPixel = v; }
    unsigned short getBitsAllocated() const { return m_bitsAllocated; }
    void setBitsAllocated(unsigned short v) { m_bitsAllocated = v; }
    unsigned short getBitsStored() const { return m_bitsStored; }
    void setBitsStored(unsigned short v) { m_bitsStored = v; }
    unsigned short getHighBit() const { return m_highBit; }
    void setHighBit(unsigned short v) { m_highBit = v; }
    float getRescaleSlope() const { return m_rescaleSlope; }
    void setRescaleSlope(float v) { m_rescaleSlope = v; }
    float getRescaleIntercept() const { return m_rescaleIntercept; }
    void setRescaleIntercept(float v) { m_rescaleIntercept = v; }
    // Bytes per volume (X * Y * Z * 2).
    int getImageBufferSize() const { return m_bytesPerVolume; }
    void setImageBufferSize(int v) { m_bytesPerVolume = v; }
    int getThreshold() const { return m_threshold; }
    void setThreshold(int v) { m_threshold = v; }
    // Range over all volumes.
    int getUmin() const { return m_umin; }
    void setUmin(int v) { m_umin = v; }
    int getUmax() const { return m_umax; }
    void setUmax(int v) { m_umax = v; }

    // Patient and study texts, read as for the scalar volumes; the scalar
    // wrappers carry them to the views.
    std::string getInstitutionName() const { return m_institutionName; }
    void setInstitutionName(std::string v) { m_institutionName = v; }
    std::string getManufacturerModelName() const { return m_manufacturerModelName; }
    void setManufacturerModelName(std::string v) { m_manufacturerModelName = v; }
    std::string getSeriesDescription() const { return m_seriesDescription; }
    void setSeriesDescription(std::string v) { m_seriesDescription = v; }
    std::string getPatientID() const { return m_patientID; }
    void setPatientID(std::string v) { m_patientID = v; }
    std::string getPatientBirthDate() const { return m_patientBirthDate; }
    void setPatientBirthDate(std::string v) { m_patientBirthDate = v; }
    std::string getStudyDescription() const { return m_studyDescription; }
    void setStudyDescription(std::string v) { m_studyDescription = v; }

    unsigned short* getCurrentImageBuffer() const { return m_currentBuffer; }
    // Current buffer := buffer, current volume := 0.
    void setCurrentImageBuffer(unsigned short* buffer);
    unsigned short getVolumeIndex() const { return m_currentVolume; }

    // Table of the last equalisation (owned by the record) and its entries.
    unsigned short* getEqualizationTable() const { return m_equalizationTable; }
    unsigned short getEqualizationTableSize() const { return m_tableSize; }
    const unsigned char* getNonZeroMask() const { return m_nonZeroMask; }
    void* getSpareVoxelPointer() const { return m_spareVoxels; }
    void setSpareVoxelPointer(void* p) { m_spareVoxels = p; }

    // Makes volume i current, rebuilds the equalisation table over it and
    // returns a new array (caller owns) of its samples mapped through the
    // table. Null, table untouched, when i names no volume with samples.
    unsigned short* getEqualizedVolume(int volume);
    // New scalar record (type 1, this record's id) borrowing volume i's
    // samples and the equalisation table. The record keeps every wrapper
    // on its current table; release wrappers with releaseScalarAcquisition
    // (deleting one directly would free the borrowed samples).
    lumoAcquisition* toScalarAcquisition(unsigned short volume);
    // Detaches the borrowed samples and table from a wrapper of this
    // record and deletes it; anything else is left alone.
    void releaseScalarAcquisition(lumoAcquisition* wrapper);
    size_t getScalarWrapperCount() const { return m_wrappers.size(); }
    // Dump on the standard output.
    void printAttributes();

    // Mask of non-zero samples of `volume` (null: no mask).
    void createNonZeroMask(const unsigned short* volume);
    // Apparent diffusion coefficient of volume i against volume 0 (volume 1
    // when i is 0); new array, largest value through `maximum`.
    unsigned short* computeADC(unsigned short volume, unsigned short& maximum);
    // Current volume scaled by 65535 / (table size - 1); new array.
    unsigned short* rescaleTo16Bit();
    // Equalisation table of volume i sized by volume 0's largest value,
    // then rescaleTo16Bit of the raw samples.
    unsigned short* getEqualizedRescaledVolume(int volume);
    // Address of voxel (x, y, z) of the current buffer.
    unsigned char* getVoxelPointer(unsigned short x, unsigned short y, unsigned short z, unsigned short elementSize);
    // The threshold expressed in equalisation-table units.
    int getThresholdInTableUnits() const;

private:
    bool checkVolume(const char* operation, unsigned int volume, bool arrayFirst, const char* arrayArrow = " -> ") const;
    void buildTable(unsigned short volume, int largest);

    lumoDiffVolume* m_volumes;
    unsigned short m_dimensions[4];
    double m_pixelSpacing[3];
    double m_origin[3];
    double m_dirCos[3][3];
    unsigned short m_samplesPerPixel;
    unsigned short m_bitsAllocated;
    unsigned short m_bitsStored;
    unsigned short m_highBit;
    unsigned short m_pixelRepresentation;
    float m_rescaleSlope;
    float m_rescaleIntercept;
    int m_bytesPerVolume;
    unsigned short* m_currentBuffer;
    unsigned short* m_equalizationTable;
    void* m_spareVoxels;
    unsigned char* m_nonZeroMask;
    unsigned short m_tableSize;
    unsigned short m_currentVolume;
    int m_umin;
    int m_umax;
    int m_threshold;
    std::string m_institutionName;
    std::string m_manufacturerModelName;
    std::string m_seriesDescription;
    std::string m_patientID;
    std::string m_patientBirthDate;
    std::string m_studyDescription;
    std::vector<lumoAcquisition*> m_wrappers;
};

#endif
