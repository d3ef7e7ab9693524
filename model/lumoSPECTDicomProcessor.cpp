#include "model/lumoSPECTDicomProcessor.h"

#include "model/lumoDicomValues.h"
#include "model/lumoReorientation.h"

#include <iostream>
#include <stdexcept>

lumoSPECTDicomProcessor::lumoSPECTDicomProcessor(std::string path)
    : lumoDicomProcessor(path), m_acquisition(nullptr), m_converter(lumoModalityKind::SPECT)
{
}

lumoSPECTDicomProcessor::~lumoSPECTDicomProcessor()
{
    lumoSPECTDicomProcessor::deleteGDCMDicomReader();
}

bool lumoSPECTDicomProcessor::isSPECT(gdcm::ImageReader* reader)
{
    if (!reader)
        return false;
    const gdcm::DataSet& ds = reader->GetFile().GetDataSet();
    const gdcm::Tag modality(0x0008, 0x0060);
    return ds.FindDataElement(modality) && lumoDicomValues::text(ds, modality) == "NM";
}

bool lumoSPECTDicomProcessor::validateModality()
{
    return m_GDCMHandles && isSPECT(m_GDCMHandles->m_imageReader);
}

void lumoSPECTDicomProcessor::createAcquisition()
{
    lumoAcquisition* acquisition = new lumoAcquisition;
    delete m_acquisition;
    m_acquisition = acquisition;
    m_acquisition->setUmax(-2147483647 - 1);
    m_acquisition->setUmin(2147483647);
    m_acquisition->setAcquisitionType(SPECT_ACQUISITION);
}

void lumoSPECTDicomProcessor::deleteGDCMDicomReader()
{
    lumoDicomProcessor::deleteGDCMDicomReader();
    if (!m_processed && m_acquisition) {
        delete m_acquisition;
        m_acquisition = nullptr;
    }
}

void lumoSPECTDicomProcessor::processFile()
{
    const std::string who = "lumoSPECTDicomProcessor::processDicomFile -> ";
    if (!m_GDCMHandles || !m_acquisition)
        throw std::runtime_error(who + "No file to process!");
    if (!m_GDCMHandles->m_dataSet->FindDataElement(gdcm::Tag(0x0020, 0x000E)))
        throw std::runtime_error(who + "Series Instance UID attribute not found!");
    m_acquisition->setPath(m_path);
    readAttributes(m_acquisition);

    const gdcm::Image& image = *m_GDCMHandles->m_image;
    const unsigned int n = image.GetNumberOfDimensions();
    m_acquisition->setDimensions(0, static_cast<unsigned short>(image.GetDimension(0) & 0xFFFF));
    m_acquisition->setDimensions(1, static_cast<unsigned short>(image.GetDimension(1) & 0xFFFF));
    if (n == 3)
        m_acquisition->setDimensions(2, static_cast<unsigned short>(image.GetDimension(2) & 0xFFFF));
    else if (n == 2)
        m_acquisition->setDimensions(2, 0);

    readOrigin(m_acquisition);
    readPixelSpacing(m_acquisition);
    readPixelFormat(m_acquisition);
    readDirCos(m_acquisition);
    readRescaleParameters(m_acquisition);

    if (m_acquisition->getSamplesPerPixel() != 1)
        throw std::runtime_error(who + "Only images of one sample per pixel are supported (this one has " +
                                 std::to_string(m_acquisition->getSamplesPerPixel()) + ")!");

    unsigned short* samples = nullptr;
    unsigned int length = 0;
    if (!processPixelData(samples, length))
        throw std::runtime_error(who + "Can't process Pixel Data!");
    delete[] m_acquisition->getImageBuffer();
    m_acquisition->setImageBuffer(samples);
    m_acquisition->setImageBufferSize(static_cast<int>(length));
    m_acquisition->printAttributes();
    printDicomInfo();
    if (!m_isDirectory) {
        m_converter.finish(m_acquisition, m_scalarType);
        reorientVolumeToLPS(m_acquisition);
    }
}

bool lumoSPECTDicomProcessor::processPixelData(unsigned short*& samples, unsigned int& length)
{
    if (!m_GDCMHandles || !m_acquisition)
        return false;
    return m_converter.convert(*m_GDCMHandles, m_scalarType, m_acquisition, samples, length, "lumoSPECTDicomProcessor");
}

bool lumoSPECTDicomProcessor::processPixelDataInto(unsigned char* target, unsigned int capacity, unsigned int& length)
{
    if (!m_GDCMHandles || !m_acquisition)
        return false;
    unsigned short* unused = nullptr;
    return m_converter.convert(*m_GDCMHandles, m_scalarType, m_acquisition, unused, length, "lumoSPECTDicomProcessor", target,
                               capacity);
}

void lumoSPECTDicomProcessor::processDirectory()
{
    m_acquisition->setPath(m_path);
    lumoDicomProcessor::processDirectory(m_acquisition);
    m_converter.finish(m_acquisition, m_scalarType);
    reorientVolumeToLPS(m_acquisition);
}
