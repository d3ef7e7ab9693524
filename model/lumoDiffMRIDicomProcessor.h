#ifndef LUMO_DIFF_MRI_DICOM_PROCESSOR_H
#define LUMO_DIFF_MRI_DICOM_PROCESSOR_H

#include "model/lumoDiffAcquisition.h"
#include "model/lumoDicomProcessor.h"

#include <gdcmImageReader.h>

#include <string>

// DICOM processor of diffusion-weighted MR: one enhanced multi-frame file,
// frames ordered slice by slice and, within a slice, volume by volume.
class lumoDiffMRIDicomProcessor : public lumoDicomProcessor
{
public:
    explicit lumoDiffMRIDicomProcessor(std::string path);
    ~lumoDiffMRIDicomProcessor() override;

    lumoDiffAcquisition* getAcquisition() override { return m_acquisition; }
    void processFile() override;
    // Folders are not read for diffusion: does nothing.
    void processDirectory() override;
    void createAcquisition() override;
    // The pixel data are read by readPixelData: null, 0 and false.
    bool processPixelData(unsigned short*& samples, unsigned int& length) override;
    bool validateModality() override;
    bool hasOwnModality(gdcm::ImageReader* reader) const override;
    void deleteGDCMDicomReader() override;

    // Modality "MR" and Acquisition Contrast "DIFFUSION " (pad blank included).
    static bool isDiffMRI(gdcm::ImageReader* reader);

    // Steps of processFile, in order.
    void readDimensions();
    void readSpacing();
    void readDiffusionParameters();
    bool readPixelData();
    void reorientVolumes();
    int reorientGradients();

private:
    lumoDiffAcquisition* m_acquisition;
};

#endif
