/*
 * Ties the shared scalar import steps to SPECT: the overrides pass this class's acquisition and
 * converter to common helpers, which do the reading and converting. What is decided here is the
 * accepted modality, the kind of acquisition and the class name used in messages.
 */
#include "model/lumoSPECTDicomProcessor.h"

lumoSPECTDicomProcessor::lumoSPECTDicomProcessor(std::string path)
    : lumoDicomProcessor(path), m_acquisition(nullptr), m_converter(lumoModalityKind::SPECT)
{
}

lumoSPECTDicomProcessor::~lumoSPECTDicomProcessor()
{
    // Runs while the members still exist, as closing needs m_acquisition.
    lumoSPECTDicomProcessor::deleteGDCMDicomReader();
}

bool lumoSPECTDicomProcessor::isSPECT(gdcm::ImageReader* reader)
{
    // DICOM files SPECT images under NM, nuclear medicine.
    return hasModality(reader, "NM");
}

bool lumoSPECTDicomProcessor::validateModality()
{
    // False while no file is open; the handles are tested before the reader is taken from them.
    return m_GDCMHandles && isSPECT(m_GDCMHandles->m_imageReader);
}

bool lumoSPECTDicomProcessor::hasOwnModality(gdcm::ImageReader* reader) const
{
    // Judges the reader it is given and not m_GDCMHandles, so a batch of threads can each ask
    // about their own file.
    return isSPECT(reader);
}

void lumoSPECTDicomProcessor::createAcquisition()
{
    replaceScalarAcquisition(m_acquisition, SPECT_ACQUISITION);
}

void lumoSPECTDicomProcessor::deleteGDCMDicomReader()
{
    closeScalarFile(m_acquisition);
}

void lumoSPECTDicomProcessor::processFile()
{
    processScalarFile(m_acquisition, m_converter, "lumoSPECTDicomProcessor::processDicomFile -> ", true);
}

bool lumoSPECTDicomProcessor::processPixelData(unsigned short*& samples, unsigned int& length)
{
    return convertScalarPixelData(m_acquisition, m_converter, "lumoSPECTDicomProcessor", samples, length);
}

bool lumoSPECTDicomProcessor::processPixelDataInto(unsigned char* target, unsigned int capacity, unsigned int& length)
{
    // Stays null when a target is given, so there is no array to free here.
    unsigned short* unused = nullptr;
    return convertScalarPixelData(m_acquisition, m_converter, "lumoSPECTDicomProcessor", unused, length, target, capacity);
}

void lumoSPECTDicomProcessor::processDirectory()
{
    processScalarDirectory(m_acquisition, m_converter, "lumoSPECTDicomProcessor", false);
}
