#ifndef LUMO_ACQUISITION_H
#define LUMO_ACQUISITION_H

#include "model/lumoAcquisitionAbstract.h"
#include "model/lumoValueScale.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One scalar volume: geometry, pixel format, rescale values, samples and a
// few patient and study texts.
class lumoAcquisition : public lumoAcquisitionAbstract
{
public:
    lumoAcquisition();
    ~lumoAcquisition() override;

    lumoAcquisition(const lumoAcquisition&) = delete;
    lumoAcquisition& operator=(const lumoAcquisition&) = delete;

    // Indexed accessors: index 0..2; a bad index prints a line on the
    // error stream, getters then return 0 and setters change nothing.
    unsigned short getDimensions(unsigned short index) const;
    void setDimensions(unsigned short index, unsigned short value);
    double getPixelSpacing(unsigned short index) const;
    void setPixelSpacing(unsigned short index, double value);
    double getOrigin(unsigned short index) const;
    void setOrigin(unsigned short index, double value);
    double getDirCos(unsigned short row, unsigned short column) const;
    void setDirCos(unsigned short row, unsigned short column, double value);

    unsigned short getPixelRepresentation() const { return m_pixelRepresentation; }
    void setPixelRepresentation(unsigned short v) { m_pixelRepresentation = v; }
    unsigned short getSamplesPerPixel() const { return m_samplesPerPixel; }
    void setSamplesPerPixel(unsigned short v) { m_samplesPerPixel = v; }
    unsigned short getBitsAllocated() const { return m_bitsAllocated; }
    void setBitsAllocated(unsigned short v) { m_bitsAllocated = v; }
    // Bytes a sample takes in the image buffer: 8-bit data keeps its bytes.
    std::size_t getBytesPerSample() const { return m_bitsAllocated == 8 ? 1 : 2; }
    unsigned short getBitsStored() const { return m_bitsStored; }
    void setBitsStored(unsigned short v) { m_bitsStored = v; }
    unsigned short getHighBit() const { return m_highBit; }
    void setHighBit(unsigned short v) { m_highBit = v; }

    float getRescaleSlope() const { return m_rescaleSlope; }
    void setRescaleSlope(float v) { m_rescaleSlope = v; }
    float getRescaleIntercept() const { return m_rescaleIntercept; }
    void setRescaleIntercept(float v) { m_rescaleIntercept = v; }
    // The samples are stored levels; their real value is level x slope +
    // intercept.
    lumoValueScale getValueScale() const { return lumoValueScale{ m_rescaleSlope, m_rescaleIntercept }; }
    double getRealValue(double level) const { return getValueScale().value(level); }

    int getImageBufferSize() const { return m_imageBufferSize; }
    void setImageBufferSize(int v) { m_imageBufferSize = v; }
    // The record owns the buffers it holds (array new; the samples may also
    // be a mapping of lumoSharedSamples); the setters only replace the
    // pointer. releaseImageBuffer frees the samples.
    unsigned short* getImageBuffer() const { return m_imageBuffer; }
    unsigned short* getImageData() const { return m_imageBuffer; }
    void setImageBuffer(unsigned short* buffer) { m_imageBuffer = buffer; }
    void releaseImageBuffer();
    // Hooks run before a tool changes the samples in place, so that a copy
    // of them as they were can be taken first. A hook stays while the
    // returned token is held. A hook that cannot take its copy throws
    // std::bad_alloc, and the caller then leaves the samples as they are.
    typedef std::function<void()> SampleWriteHook;
    std::shared_ptr<SampleWriteHook> addSampleWriteHook(SampleWriteHook hook);
    void prepareSampleWrite();
    unsigned short* getSecondaryBuffer() const { return m_secondaryBuffer; }
    unsigned short* getSecondaryImageBuffer() const { return m_secondaryBuffer; }
    void setSecondaryBuffer(unsigned short* buffer) { m_secondaryBuffer = buffer; }

    // Not owned: never freed by the record.
    unsigned short* getEqualizationTable() const { return m_equalizationTable; }
    void setEqualizationTable(unsigned short* table) { m_equalizationTable = table; }
    unsigned short getEqualizationTableSize() const { return m_equalizationTableSize; }
    void setEqualizationTableSize(unsigned short v) { m_equalizationTableSize = v; }

    int getUmin() const { return m_umin; }
    void setUmin(int v) { m_umin = v; }
    int getUmax() const { return m_umax; }
    void setUmax(int v) { m_umax = v; }
    int getThreshold() const { return m_threshold; }
    void setThreshold(int v) { m_threshold = v; }
    int getNegativeIntensityShift() const { return m_negativeIntensityShift; }
    void setNegativeIntensityShift(int v) { m_negativeIntensityShift = v; }
    // Degrees by which the slices of a folder are tilted against their
    // stacking (a gantry-tilted CT): the grid the volume is shown on is then
    // sheared. 0 for an orthogonal grid.
    double getSliceTilt() const { return m_sliceTilt; }
    void setSliceTilt(double degrees) { m_sliceTilt = degrees; }

    std::string getInstitutionName() const { return text(m_institutionName); }
    void setInstitutionName(std::string v) { setText(m_institutionName, v); }
    std::string getManufacturerModelName() const { return text(m_manufacturerModelName); }
    void setManufacturerModelName(std::string v) { setText(m_manufacturerModelName, v); }
    std::string getSeriesDescription() const { return text(m_seriesDescription); }
    void setSeriesDescription(std::string v) { setText(m_seriesDescription, v); }
    std::string getPatientID() const { return text(m_patientID); }
    void setPatientID(std::string v) { setText(m_patientID, v); }
    std::string getPatientBirthDate() const { return text(m_patientBirthDate); }
    void setPatientBirthDate(std::string v) { setText(m_patientBirthDate, v); }
    std::string getStudyDescription() const { return text(m_studyDescription); }
    void setStudyDescription(std::string v) { setText(m_studyDescription, v); }

    // Whole record dump on the standard output.
    void printAttributes();

private:
    static std::string text(const std::string* s) { return s ? *s : std::string(); }
    static void setText(std::string*& s, const std::string& v)
    {
        std::string* copy = new std::string(v);
        delete s;
        s = copy;
    }

    unsigned short m_dimensions[3];
    double m_pixelSpacing[3];
    double m_origin[3];
    double m_dirCos[3][3];
    unsigned short m_pixelRepresentation;
    unsigned short m_samplesPerPixel;
    unsigned short m_bitsAllocated;
    unsigned short m_bitsStored;
    unsigned short m_highBit;
    float m_rescaleSlope;
    float m_rescaleIntercept;
    int m_imageBufferSize;
    unsigned short* m_imageBuffer;
    unsigned short* m_secondaryBuffer;
    unsigned short* m_equalizationTable;
    unsigned short m_equalizationTableSize;
    int m_umin;
    int m_umax;
    int m_threshold;
    int m_negativeIntensityShift;
    double m_sliceTilt = 0.0;
    std::string* m_institutionName;
    std::string* m_manufacturerModelName;
    std::string* m_seriesDescription;
    std::string* m_patientID;
    std::string* m_patientBirthDate;
    std::string* m_studyDescription;
    std::vector<std::weak_ptr<SampleWriteHook>> m_sampleWriteHooks;
};

#endif
