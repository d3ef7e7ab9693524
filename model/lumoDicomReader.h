#ifndef LUMO_DICOM_READER_H
#define LUMO_DICOM_READER_H

#include "model/lumoAcquisitionAbstract.h"

#include <string>
#include <vector>

namespace gdcm {
class ImageReader;
}
class lumoDicomProcessor;

// Two neighbouring slices of a series whose distance differs from the one
// the volume is built with (the usual step between its slices).
struct lumoSliceGap
{
    unsigned int after = 0; // the gap lies between slice `after` and the next (0-based)
    double distance = 0.0;  // mm
    double expected = 0.0;  // mm

    // Slices closer than this (mm) lie at the same position: a repeated
    // slice, never a step.
    static bool samePosition(double distance) { return distance < 0.005; }
};

// "There is not enough memory to open this volume: it needs 2 GB.": what an
// import that cannot allocate `bytes` for its samples ends with.
std::string lumoNotEnoughMemoryText(unsigned long long bytes);

// Reads a DICOM file or folder into a new volume record, owned by the
// caller: a lumoAcquisition (types 1 to 4) or a lumoDiffAcquisition (type 5).
// Throws std::runtime_error; nothing stays allocated after a failure. The
// reading runs in a child process: a file that stops it ends the import
// ("The reader stopped on dwi.dcm: it crashed.", see dicomReaderStoppedText)
// or is left out of a folder's listing; so is a file the last folder scan
// left out for stopping a child or inflating beyond the limit, unread.
// Memory that cannot be had for the samples ends it with
// lumoNotEnoughMemoryText.
// `gaps` (when given) receives the uneven slice distances of a folder or of
// the frames of a multi-frame file.
lumoAcquisitionAbstract* importAcquisition(std::string path, std::vector<lumoSliceGap>* gaps = nullptr);
// The same, in this process.
lumoAcquisitionAbstract* importAcquisitionInProcess(std::string path, std::vector<lumoSliceGap>* gaps = nullptr);

// One import: examines one file, chooses the processor by modality and runs it.
class lumoDicomReader
{
public:
    lumoDicomReader();
    ~lumoDicomReader();

    lumoDicomReader(const lumoDicomReader&) = delete;
    lumoDicomReader& operator=(const lumoDicomReader&) = delete;

    void importDicomImage(std::string path);
    void readDicomFile(std::string path);
    void createDicomProcessor(std::string path);
    // The processor's record (null without a processor).
    lumoAcquisitionAbstract* getAcquisition();
    // Uneven slice distances of the series read (of the frames of a
    // multi-frame file).
    std::vector<lumoSliceGap> getSliceGaps() const;
    void clear();

private:
    gdcm::ImageReader* m_imageReader;
    lumoDicomProcessor* m_processor;
    std::string m_path;
    bool m_listing = false; // looking for the first image of a folder
};

#endif
