/*
 * Ties the scalar-image steps inherited from lumoDicomProcessor to one acquisition and one sample
 * converter set to PET. The checks look for the modality code "PT", and file and directory
 * processing share both members, so the converter's record of the files builds up in one place.
 */
#include "model/lumoPETDicomProcessor.h"

lumoPETDicomProcessor::lumoPETDicomProcessor(std::string path)
    : lumoDicomProcessor(path), m_acquisition(nullptr), m_converter(lumoModalityKind::PET)
{
}

lumoPETDicomProcessor::~lumoPETDicomProcessor()
{
    // Runs while the members still exist; the qualified name fixes the call to this class, as
    // dispatch in a destructor would.
    lumoPETDicomProcessor::deleteGDCMDicomReader();
}

bool lumoPETDicomProcessor::isPET(gdcm::ImageReader* reader)
{
    return hasModality(reader, "PT");
}

bool lumoPETDicomProcessor::validateModality()
{
    // Without open handles the check is false and the reader is not touched.
    return m_GDCMHandles && isPET(m_GDCMHandles->m_imageReader);
}

bool lumoPETDicomProcessor::hasOwnModality(gdcm::ImageReader* reader) const
{
    return isPET(reader);
}

void lumoPETDicomProcessor::createAcquisition()
{
    replaceScalarAcquisition(m_acquisition, PET_ACQUISITION);
}

void lumoPETDicomProcessor::deleteGDCMDicomReader()
{
    closeScalarFile(m_acquisition);
}

void lumoPETDicomProcessor::processFile()
{
    processScalarFile(m_acquisition, m_converter, "lumoPETDicomProcessor::processFile -> ", false);
}

bool lumoPETDicomProcessor::processPixelData(unsigned short*& samples, unsigned int& length)
{
    return convertScalarPixelData(m_acquisition, m_converter, "lumoPETDicomProcessor", samples, length);
}

bool lumoPETDicomProcessor::processPixelDataInto(unsigned char* target, unsigned int capacity, unsigned int& length)
{
    // Fills the samples parameter: with a target, the converter writes the words there and makes
    // no array.
    unsigned short* unused = nullptr;
    return convertScalarPixelData(m_acquisition, m_converter, "lumoPETDicomProcessor", unused, length, target, capacity);
}

void lumoPETDicomProcessor::processDirectory()
{
    processScalarDirectory(m_acquisition, m_converter, "lumoPETDicomProcessor", true);
}
