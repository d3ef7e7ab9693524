/*
 * Ties the scalar-image steps inherited from lumoDicomProcessor to one acquisition and one sample
 * converter set to MR. The modality checks all come down to isMRI, and the processing methods hand
 * the same two members to the shared helpers, so what one file leaves in them is there for the
 * next.
 */
#include "model/lumoMRIDicomProcessor.h"

lumoMRIDicomProcessor::lumoMRIDicomProcessor(std::string path)
    : lumoDicomProcessor(path), m_acquisition(nullptr), m_converter(lumoModalityKind::MR)
{
}

lumoMRIDicomProcessor::~lumoMRIDicomProcessor()
{
    // Virtual dispatch in a destructor goes no further than this class; the qualified name says
    // so.
    lumoMRIDicomProcessor::deleteGDCMDicomReader();
}

bool lumoMRIDicomProcessor::isMRI(gdcm::ImageReader* reader)
{
    return hasModality(reader, "MR");
}

bool lumoMRIDicomProcessor::validateModality()
{
    // The handles are tested first, since the reader is reached through them.
    return m_GDCMHandles && isMRI(m_GDCMHandles->m_imageReader);
}

bool lumoMRIDicomProcessor::hasOwnModality(gdcm::ImageReader* reader) const
{
    return isMRI(reader);
}

void lumoMRIDicomProcessor::createAcquisition()
{
    replaceScalarAcquisition(m_acquisition, MRI_T1_T2_ACQUISITION);
}

void lumoMRIDicomProcessor::deleteGDCMDicomReader()
{
    closeScalarFile(m_acquisition);
}

void lumoMRIDicomProcessor::processFile()
{
    processScalarFile(m_acquisition, m_converter, "lumoMRIDicomProcessor::processDicomFile -> ", true);
}

bool lumoMRIDicomProcessor::processPixelData(unsigned short*& samples, unsigned int& length)
{
    return convertScalarPixelData(m_acquisition, m_converter, "lumoMRIDicomProcessor", samples, length);
}

bool lumoMRIDicomProcessor::processPixelDataInto(unsigned char* target, unsigned int capacity, unsigned int& length)
{
    // Given a target, lumoSampleConverter::convert makes no array and hands back null here.
    unsigned short* unused = nullptr;
    return convertScalarPixelData(m_acquisition, m_converter, "lumoMRIDicomProcessor", unused, length, target, capacity);
}

void lumoMRIDicomProcessor::processDirectory()
{
    processScalarDirectory(m_acquisition, m_converter, "lumoMRIDicomProcessor", false);
}
