/*
 * Declares the processor that accepts files of Modality "PT" and runs them through the steps of
 * lumoDicomProcessor with its own acquisition and sample converter.
 */
#ifndef LUMO_PETDICOMPROCESSOR_H
#define LUMO_PETDICOMPROCESSOR_H

#include "model/lumoAcquisition.h"
#include "model/lumoDicomProcessor.h"
#include "model/lumoPixelConversion.h"

#include <gdcmImageReader.h>

#include <string>

// DICOM processor of Modality "PT".
class lumoPETDicomProcessor : public lumoDicomProcessor
{
public:
    explicit lumoPETDicomProcessor(std::string path);
    ~lumoPETDicomProcessor() override;

    lumoAcquisition* getAcquisition() override { return m_acquisition; }
    void processFile() override;
    void processDirectory() override;
    void createAcquisition() override;
    bool processPixelData(unsigned short*& samples, unsigned int& length) override;
    bool processPixelDataInto(unsigned char* target, unsigned int capacity, unsigned int& length) override;
    bool validateModality() override;
    bool hasOwnModality(gdcm::ImageReader* reader) const override;
    void deleteGDCMDicomReader() override;

    // True when the reader's file has Modality "PT".
    static bool isPET(gdcm::ImageReader* reader);

protected:
    // Pixel Data left in the file is read by the converter from its place there, straight into the
    // output.
    bool leavesPixelDataInFile() const override { return true; }

private:
    // Null from construction on until an acquisition is made, so getAcquisition can return null.
    lumoAcquisition* m_acquisition;
    // Gathers a part for each 16-bit file taken, which its finish step needs together.
    lumoSampleConverter m_converter;
};

#endif
