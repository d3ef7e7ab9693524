#ifndef LUMO_DICOM_READER_H
#define LUMO_DICOM_READER_H

#include "model/lumoAcquisitionAbstract.h"

#include <string>

namespace gdcm {
class ImageReader;
}
class lumoDicomProcessor;

// Reads a DICOM file or folder into a new volume record, owned by the
// caller: a lumoAcquisition (types 1 to 4) or a lumoDiffAcquisition (type 5).
// Throws std::runtime_error; nothing stays allocated after a failure.
lumoAcquisitionAbstract* importAcquisition(std::string path);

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
    void clear();

private:
    gdcm::ImageReader* m_imageReader;
    lumoDicomProcessor* m_processor;
    std::string m_path;
};

#endif
