#ifndef LUMO_DIFF_MRI_DICOM_PROCESSOR_H
#define LUMO_DIFF_MRI_DICOM_PROCESSOR_H

#include "model/lumoDiffAcquisition.h"
#include "model/lumoDicomProcessor.h"
#include "model/lumoFrameGeometry.h"

#include <gdcmImageReader.h>

#include <string>
#include <vector>

// DICOM processor of diffusion-weighted MR: one enhanced multi-frame file.
// Each frame goes to the slice its In-Stack Position Number names, of the
// volume its diffusion encoding (and Temporal Position Index) names, in any
// frame order; frames without stack positions are taken as ordered slice by
// slice and, within a slice, volume by volume. Frames that do not make up
// whole volumes are refused.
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

    // Steps of processFile, in order. readDiffusionParameters also places
    // every frame (frameOf).
    void readDimensions();
    void readSpacing();
    void readDiffusionParameters();
    bool readPixelData();
    void reorientVolumes();
    int reorientGradients();

    // The frame of the file (0-based) that holds slice `slice` of volume
    // `volume`, once readDiffusionParameters has placed the frames.
    unsigned int frameOf(unsigned int volume, unsigned int slice) const;

private:
    // The functional groups of the file and what they say of each frame's
    // geometry (after readDimensions).
    void readFrames();

    lumoDiffAcquisition* m_acquisition;
    // Frame of volume v, slice s at v * slices + s; empty: slice by slice.
    std::vector<unsigned int> m_frames;
    lumoFrameGroups m_groups;
    bool m_hasGroups = false;
    lumoFrameGeometry m_geometry;
    bool m_hasGeometry = false;
};

#endif
