/*
 * Declares the processor that reads CT volumes by overriding the steps of lumoDicomProcessor, with
 * one record and one sample converter as its state.
 */
#ifndef LUMO_CTDICOMPROCESSOR_H
#define LUMO_CTDICOMPROCESSOR_H

#include "model/lumoAcquisition.h"
#include "model/lumoDicomProcessor.h"
#include "model/lumoPixelConversion.h"

#include <gdcmImageReader.h>

#include <string>

// DICOM processor of Modality "CT".
class lumoCTDicomProcessor : public lumoDicomProcessor
{
public:
    explicit lumoCTDicomProcessor(std::string path);
    ~lumoCTDicomProcessor() override;

    lumoAcquisition* getAcquisition() override { return m_acquisition; }
    void processFile() override;
    void processDirectory() override;
    void createAcquisition() override;
    bool processPixelData(unsigned short*& samples, unsigned int& length) override;
    bool processPixelDataInto(unsigned char* target, unsigned int capacity, unsigned int& length) override;
    bool validateModality() override;
    // Tests the reader it is given, whereas validateModality tests the processor's own.
    bool hasOwnModality(gdcm::ImageReader* reader) const override;
    void deleteGDCMDicomReader() override;

    // True when the reader's file has Modality "CT".
    static bool isCT(gdcm::ImageReader* reader);

    // Smallest signed sample read so far (65535 before any).
    int getSignedMinimum() const { return m_converter.signedMinimum(); }

protected:
    bool leavesPixelDataInFile() const override { return true; }

private:
    // Null after construction, so getAcquisition can return null before a record has been created.
    lumoAcquisition* m_acquisition;
    // Lives as long as the processor and is not remade for each file, which lets getSignedMinimum
    // answer for the samples read so far.
    lumoSampleConverter m_converter;
};

#endif
