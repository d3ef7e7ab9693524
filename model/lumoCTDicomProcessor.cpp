#include "model/lumoCTDicomProcessor.h"

#include "model/lumoDicomValues.h"
#include "model/lumoReorientation.h"

#include <iostream>
#include <stdexcept>

lumoCTDicomProcessor::lumoCTDicomProcessor(std::string path)
    : lumoDicomProcessor(path), m_acquisition(nullptr), m_converter(lumoModalityKind::CT)
{
    std::cerr << "entro en lumoCTDicomProcessor" << std::endl;
}

lumoCTDicomProcessor::~lumoCTDicomProcessor()
{
    lumoCTDicomProcessor::deleteGDCMDicomReader();
}

bool lumoCTDicomProcessor::isCT(gdcm::ImageReader* reader)
{
    if (!reader)
        return false;
    const gdcm::DataSet& ds = reader->GetFile().GetDataSet();
    const gdcm::Tag modality(0x0008, 0x0060);
    return ds.FindDataElement(modality) && lumoDicomValues::text(ds, modality) == "CT";
}

bool lumoCTDicomProcessor::validateModality()
{
    return m_GDCMHandles && isCT(m_GDCMHandles->m_imageReader);
}

void lumoCTDicomProcessor::createAcquisition()
{
    lumoAcquisition* acquisition = new lumoAcquisition;
    delete m_acquisition;
    m_acquisition = acquisition;
    m_acquisition->setUmax(-2147483647 - 1);
    m_acquisition->setUmin(2147483647);
    m_acquisition->setAcquisitionType(CT_ACQUISITION);
}

void lumoCTDicomProcessor::deleteGDCMDicomReader()
{
    lumoDicomProcessor::deleteGDCMDicomReader();
    if (!m_processed && m_acquisition) {
        delete m_acquisition;
        m_acquisition = nullptr;
    }
}

void lumoCTDicomProcessor::processFile()
{
    const std::string who = "lumoCTDicomProcessor::processFile -> ";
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
    if (!m_isDirectory)
        m_converter.finish(m_acquisition, m_scalarType);
}

bool lumoCTDicomProcessor::processPixelData(unsigned short*& samples, unsigned int& length)
{
    if (!m_GDCMHandles || !m_acquisition)
        return false;
    return m_converter.convert(*m_GDCMHandles, m_scalarType, m_acquisition, samples, length, "lumoCTDicomProcessor");
}

bool lumoCTDicomProcessor::processPixelDataInto(unsigned char* target, unsigned int capacity, unsigned int& length)
{
    if (!m_GDCMHandles || !m_acquisition)
        return false;
    unsigned short* unused = nullptr;
    return m_converter.convert(*m_GDCMHandles, m_scalarType, m_acquisition, unused, length, "lumoCTDicomProcessor", target,
                               capacity);
}

void lumoCTDicomProcessor::processDirectory()
{
    m_acquisition->setPath(m_path);
    lumoDicomProcessor::processDirectory(m_acquisition);
    m_converter.finish(m_acquisition, m_scalarType);
    m_acquisition->printAttributes();
    reorientVolumeToLPS(m_acquisition);
}
