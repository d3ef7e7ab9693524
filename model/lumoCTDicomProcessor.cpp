/*
 * Ties the shared scalar reading routines to Modality "CT". File, directory and pixel conversion
 * calls all pass the same record and sample converter, so what one step sets up there is what the
 * next one works on.
 */
#include "model/lumoCTDicomProcessor.h"

#include <iostream>

lumoCTDicomProcessor::lumoCTDicomProcessor(std::string path)
    : lumoDicomProcessor(path), m_acquisition(nullptr), m_converter(lumoModalityKind::CT)
{
    std::cerr << "entro en lumoCTDicomProcessor" << std::endl;
}

lumoCTDicomProcessor::~lumoCTDicomProcessor()
{
    // Must happen here: once this destructor is done, the base class can no longer reach this
    // override or m_acquisition.
    lumoCTDicomProcessor::deleteGDCMDicomReader();
}

bool lumoCTDicomProcessor::isCT(gdcm::ImageReader* reader)
{
    return hasModality(reader, "CT");
}

bool lumoCTDicomProcessor::validateModality()
{
    // The handles are tested first, so without an open reader the answer is false and nothing is
    // dereferenced.
    return m_GDCMHandles && isCT(m_GDCMHandles->m_imageReader);
}

bool lumoCTDicomProcessor::hasOwnModality(gdcm::ImageReader* reader) const
{
    return isCT(reader);
}

void lumoCTDicomProcessor::createAcquisition()
{
    replaceScalarAcquisition(m_acquisition, CT_ACQUISITION);
}

void lumoCTDicomProcessor::deleteGDCMDicomReader()
{
    closeScalarFile(m_acquisition);
}

void lumoCTDicomProcessor::processFile()
{
    processScalarFile(m_acquisition, m_converter, "lumoCTDicomProcessor::processFile -> ", false);
}

bool lumoCTDicomProcessor::processPixelData(unsigned short*& samples, unsigned int& length)
{
    return convertScalarPixelData(m_acquisition, m_converter, "lumoCTDicomProcessor", samples, length);
}

bool lumoCTDicomProcessor::processPixelDataInto(unsigned char* target, unsigned int capacity, unsigned int& length)
{
    // Only fills the reference parameter of the shared routine; the caller gets its samples
    // through target and their length through length.
    unsigned short* unused = nullptr;
    return convertScalarPixelData(m_acquisition, m_converter, "lumoCTDicomProcessor", unused, length, target, capacity);
}

void lumoCTDicomProcessor::processDirectory()
{
    processScalarDirectory(m_acquisition, m_converter, "lumoCTDicomProcessor", true);
}
