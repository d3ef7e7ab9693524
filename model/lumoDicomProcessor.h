#ifndef LUMO_DICOM_PROCESSOR_H
#define LUMO_DICOM_PROCESSOR_H

#include "model/lumoAcquisitionAbstract.h"
#include "model/lumoAcquisition.h"
#include "model/lumoDicomReader.h"
#include "model/lumoDicomValues.h"
#include "model/lumoReorientation.h"

#include <gdcmDataSet.h>
#include <gdcmFile.h>
#include <gdcmImage.h>
#include <gdcmImageReader.h>
#include <gdcmPixelFormat.h>
#include <gdcmTag.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace gdcm {
class ImageRegionReader;
}
class lumoSampleConverter;

// Where a file's pixel data lie in it, as its header tells.
struct lumoPixelDataPlace
{
    // Stored as they are: little endian, neither compressed nor deflated.
    bool stored = false;
    uint64_t offset = 0; // of their first byte in the file
    uint64_t length = 0; // their length as the file states it
};

// `reader` reads `path` up to its pixel data, which stay in the file: true
// when GDCM takes it for an image and pixel data follow the header, whose
// place is then in `place`. False when it cannot tell (a deflated file, a
// header it cannot read): the file must be read whole to know.
bool lumoReadUpToPixelData(gdcm::ImageRegionReader& reader, const std::string& path, lumoPixelDataPlace& place);

// The file a processor is working on. The reader is owned by the handles;
// file, data set and image belong to the reader.
struct lumoGDCMHandles
{
    gdcm::ImageReader* m_imageReader = nullptr;
    gdcm::File* m_file = nullptr;
    gdcm::DataSet* m_dataSet = nullptr;
    gdcm::Image* m_image = nullptr;
    // Pixel data left in the file (it was read up to them): the file and
    // where they lie, stored as they are. Empty when they were read.
    std::string m_pixelFile;
    lumoPixelDataPlace m_pixelPlace;
};

// Base of the per-modality DICOM processors: runs one import of a file or
// of one series of a folder and builds one record.
class lumoDicomProcessor
{
public:
    explicit lumoDicomProcessor(std::string path);
    virtual ~lumoDicomProcessor();

    lumoDicomProcessor(const lumoDicomProcessor&) = delete;
    lumoDicomProcessor& operator=(const lumoDicomProcessor&) = delete;

    // The record being built; after a successful run the caller takes it.
    virtual lumoAcquisitionAbstract* getAcquisition() = 0;
    // Fill the record from the current file, its samples included.
    virtual void processFile() = 0;
    // Build the record from the folder given at construction.
    virtual void processDirectory() = 0;
    // Create the empty record of the modality.
    virtual void createAcquisition() = 0;
    // Convert the current file's pixel data into a new array (array new,
    // owned by the caller) of `length` bytes. False: nothing allocated.
    virtual bool processPixelData(unsigned short*& samples, unsigned int& length) = 0;
    // The class's modality test on the current file.
    virtual bool validateModality() = 0;
    // The same test on the file `reader` has read.
    virtual bool hasOwnModality(gdcm::ImageReader* reader) const = 0;
    // Open `path` as the current file; throws std::runtime_error on failure.
    virtual gdcm::Image* createGDCMDicomReader(std::string path);
    // The same, but a file of several frames whose pixel data are stored as
    // they are is read up to them only, when the processor converts them
    // (leavesPixelDataInFile): its samples are then read straight from the
    // file into the volume's memory, several frames at once.
    gdcm::Image* openLeavingPixelData(const std::string& path);
    // Close the current file (overriders also drop an unfinished record).
    virtual void deleteGDCMDicomReader();
    // Dump of the current file on the standard output.
    virtual void printDicomInfo();
    // As processPixelData, but into `target` (`capacity` bytes): `length` is
    // the converted byte length, and nothing is written unless it equals
    // `capacity`. The base goes through processPixelData.
    virtual bool processPixelDataInto(unsigned char* target, unsigned int capacity, unsigned int& length);

    static bool validateMediaStorageIsImage(gdcm::ImageReader* reader);
    // Slice order: true when a goes before b.
    static bool sortFunc(const gdcm::DataSet& a, const gdcm::DataSet& b);

    // The run: one file or one folder. Throws std::runtime_error.
    void processDicomImage();

    // Test-only: false makes the members of every series be read one after
    // another, as in a child retrying after one died in a batch (default:
    // true, several at once where the series and the machine allow).
    static void setMembersInParallel(bool parallel);

    // New array of newLength bytes (8-bit types) or newLength/2 words
    // (16-bit types) holding the first oldLength bytes of `old`, which is
    // freed. Null for any other scalar type (old left alone).
    unsigned short* reallocBuffer(unsigned short* old, unsigned int oldLength, unsigned int newLength);

    std::string getPath() const { return m_path; }
    bool isDirectory() const { return m_isDirectory; }
    bool isProcessed() const { return m_processed; }
    // Neighbouring slices of the folder read whose distance is not the
    // volume's slice spacing.
    const std::vector<lumoSliceGap>& getSliceGaps() const { return m_sliceGaps; }
    int getScalarType() const { return m_scalarType; }

    // Attribute readers of the current file.
    template <class T> void readOrigin(T* acquisition);
    template <class T> void readDirCos(T* acquisition);
    template <class T> void readAttributes(T* acquisition);
    template <class T> void readPixelFormat(T* acquisition);
    template <class T> void readPixelSpacing(T* acquisition);
    template <class T> void readRescaleParameters(T* acquisition);

protected:
    // True for the processors whose samples the converter reads straight
    // from the file (the scalar ones).
    virtual bool leavesPixelDataInFile() const { return false; }

    // Series assembly of the folder into `acquisition` (defined for
    // lumoAcquisition), the samples converted by `converter` (messages
    // naming `className`).
    template <class T> void processDirectory(T* acquisition, lumoSampleConverter& converter, const char* className);

    // `path` read by a reader of its own (owned by the caller); throws
    // std::runtime_error naming it when it cannot be read.
    static gdcm::ImageReader* readImageFile(const std::string& path);

    // Shared steps of the scalar processors (CT, MR, PET, SPECT); `className`
    // names the caller in messages.
    // True when the reader's file has Modality `code`.
    static bool hasModality(gdcm::ImageReader* reader, const char* code);
    // Replace `slot` with a new empty record of `acquisitionType`.
    static void replaceScalarAcquisition(lumoAcquisition*& slot, int acquisitionType);
    // Close the current file and drop an unfinished record.
    void closeScalarFile(lumoAcquisition*& slot);
    // processFile of a scalar record. `printAndReorientFile`: print the
    // record and the file, and reorient a single file after finishing it.
    void processScalarFile(lumoAcquisition* acquisition, lumoSampleConverter& converter, const std::string& who,
                           bool printAndReorientFile);
    // The geometry of a multi-frame file taken from its frames (after its
    // samples are read): the frames put in the order of a classic series of
    // the same slices, the origin at the first one, orientation and pixel
    // spacing from the functional groups, the slice spacing, gaps and tilt
    // from the frames' positions. False, nothing changed, when the frames
    // carry no positions.
    // Frames of rescale values of their own are handed to `converter` as
    // parts of their own.
    bool takeFrameGeometry(lumoAcquisition* acquisition, lumoSampleConverter& converter, const std::string& who);
    // processPixelData / processPixelDataInto of a scalar record.
    bool convertScalarPixelData(lumoAcquisition* acquisition, lumoSampleConverter& converter, const char* className,
                                unsigned short*& samples, unsigned int& length, unsigned char* target = nullptr,
                                unsigned int capacity = 0);
    // processDirectory of a scalar record; `printRecord` prints the record
    // before it is reoriented.
    void processScalarDirectory(lumoAcquisition* acquisition, lumoSampleConverter& converter, const char* className,
                                bool printRecord);

    lumoGDCMHandles* m_GDCMHandles;
    int m_scalarType; // gdcm::PixelFormat::ScalarType
    std::string m_path;
    bool m_isDirectory;
    bool m_processed;
    std::vector<lumoSliceGap> m_sliceGaps;
    // Files whose structure checkDicomFile found complete in this run.
    std::set<std::string> m_checked;
    // The record's buffer was made as the volume's memory for the current
    // file's samples (its pixel data left in the file), which went there.
    bool m_samplesInVolumeMemory = false;

private:
    void closeCurrentFile();
};

// Series assembly of a folder into a scalar record.
template <>
void lumoDicomProcessor::processDirectory<lumoAcquisition>(lumoAcquisition* acquisition, lumoSampleConverter& converter,
                                                           const char* className);

// ---------------------------------------------------------------------------
// Attribute readers

template <class T>
void lumoDicomProcessor::readOrigin(T* acquisition)
{
    const gdcm::Image& image = *m_GDCMHandles->m_image;
    double origin[3] = { 0.0, 0.0, 0.0 };
    const unsigned int n = image.GetNumberOfDimensions();
    if (n == 3) {
        const double* o = image.GetOrigin();
        for (int i = 0; i < 3; ++i)
            origin[i] = o[i];
    } else if (n == 2) {
        double ipp[3];
        if (lumoDicomValues::readDecimals(*m_GDCMHandles->m_dataSet, gdcm::Tag(0x0020, 0x0032), ipp, 3) == 3) {
            for (int i = 0; i < 3; ++i)
                origin[i] = ipp[i];
        }
    }
    for (unsigned short i = 0; i < 3; ++i)
        acquisition->setOrigin(i, origin[i]);
}

template <class T>
void lumoDicomProcessor::readDirCos(T* acquisition)
{
    const gdcm::DataSet& ds = *m_GDCMHandles->m_dataSet;
    double v[6];
    if (lumoDicomValues::readDecimals(ds, gdcm::Tag(0x0020, 0x0037), v, 6) != 6) {
        const double* dc = m_GDCMHandles->m_image->GetDirectionCosines();
        for (int i = 0; i < 6; ++i)
            v[i] = dc[i];
    }
    const double x[3] = { v[0], v[1], v[2] };
    const double y[3] = { v[3], v[4], v[5] };
    const double z[3] = { x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0] };
    for (unsigned short c = 0; c < 3; ++c) {
        acquisition->setDirCos(0, c, x[c]);
        acquisition->setDirCos(1, c, y[c]);
        acquisition->setDirCos(2, c, z[c]);
    }
}

template <class T>
void lumoDicomProcessor::readAttributes(T* acquisition)
{
    const gdcm::DataSet& ds = *m_GDCMHandles->m_dataSet;
    using lumoDicomValues::hasElement;
    using lumoDicomValues::text;
    const gdcm::Tag modality(0x0008, 0x0060), contrast(0x0008, 0x9209);
    if (hasElement(ds, modality)) {
        std::string m = text(ds, modality);
        if (hasElement(ds, contrast))
            m += "-" + text(ds, contrast);
        acquisition->setModality(m);
    }
    if (hasElement(ds, gdcm::Tag(0x0008, 0x0080)))
        acquisition->setInstitutionName(text(ds, gdcm::Tag(0x0008, 0x0080)));
    if (hasElement(ds, gdcm::Tag(0x0008, 0x1090)))
        acquisition->setManufacturerModelName(text(ds, gdcm::Tag(0x0008, 0x1090)));
    if (hasElement(ds, gdcm::Tag(0x0008, 0x103E)))
        acquisition->setSeriesDescription(text(ds, gdcm::Tag(0x0008, 0x103E)));
    if (hasElement(ds, gdcm::Tag(0x0010, 0x0020)))
        acquisition->setPatientID(text(ds, gdcm::Tag(0x0010, 0x0020)));
    const gdcm::Tag birth(0x0010, 0x0030);
    if (hasElement(ds, birth) && !ds.GetDataElement(birth).IsEmpty()) {
        // A date has no meaningful trailing padding.
        const std::string v = lumoDicomValues::stripTrailing(text(ds, birth));
        if (!v.empty())
            acquisition->setPatientBirthDate(lumoDicomValues::formatBirthDate(v));
    }
    if (hasElement(ds, gdcm::Tag(0x0008, 0x1030)))
        acquisition->setStudyDescription(text(ds, gdcm::Tag(0x0008, 0x1030)));
}

template <class T>
void lumoDicomProcessor::readPixelFormat(T* acquisition)
{
    const gdcm::PixelFormat& pf = m_GDCMHandles->m_image->GetPixelFormat();
    acquisition->setPixelRepresentation(pf.GetPixelRepresentation() != 0 ? 1 : 0);
    acquisition->setSamplesPerPixel(pf.GetSamplesPerPixel());
    acquisition->setBitsAllocated(pf.GetBitsAllocated());
    acquisition->setBitsStored(pf.GetBitsStored());
    acquisition->setHighBit(pf.GetHighBit());
    m_scalarType = static_cast<int>(pf.GetScalarType());
}

template <class T>
void lumoDicomProcessor::readPixelSpacing(T* acquisition)
{
    const gdcm::Image& image = *m_GDCMHandles->m_image;
    if (image.GetNumberOfDimensions() == 3) {
        // The image's z spacing is negative for frames that run against the
        // normal; a spacing it cannot tell is taken as 1 mm, as for a single
        // slice.
        const double* s = image.GetSpacing();
        for (unsigned short i = 0; i < 3; ++i) {
            const double v = std::fabs(s[i]);
            acquisition->setPixelSpacing(i, std::isfinite(v) && v >= 0.0001 ? v : 1.0);
        }
        return;
    }
    double ps[2];
    if (lumoDicomValues::readDecimals(*m_GDCMHandles->m_dataSet, gdcm::Tag(0x0028, 0x0030), ps, 2) == 2) {
        acquisition->setPixelSpacing(0, static_cast<float>(ps[1]));
        acquisition->setPixelSpacing(1, static_cast<float>(ps[0]));
    } else {
        const double* s = image.GetSpacing();
        acquisition->setPixelSpacing(0, static_cast<float>(s[0]));
        acquisition->setPixelSpacing(1, static_cast<float>(s[1]));
    }
    acquisition->setPixelSpacing(2, 1.0);
}

template <class T>
void lumoDicomProcessor::readRescaleParameters(T* acquisition)
{
    const gdcm::DataSet& ds = *m_GDCMHandles->m_dataSet;
    const gdcm::Image& image = *m_GDCMHandles->m_image;
    double slope = image.GetSlope();
    lumoDicomValues::readNumber(ds, gdcm::Tag(0x0028, 0x1053), slope);
    acquisition->setRescaleSlope(static_cast<float>(slope));
    // Fractional slopes (PET, SPECT) are kept; a slope that maps no level to
    // a value of its own is taken as 1.
    const float kept = acquisition->getRescaleSlope();
    if (!(kept > 0.0f) || !std::isfinite(kept))
        acquisition->setRescaleSlope(1.0f);
    double intercept = image.GetIntercept();
    lumoDicomValues::readNumber(ds, gdcm::Tag(0x0028, 0x1052), intercept);
    acquisition->setRescaleIntercept(std::isfinite(intercept) ? static_cast<float>(intercept) : 0.0f);
}

#endif
