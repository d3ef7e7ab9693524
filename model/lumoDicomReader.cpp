/*
 * Imports a DICOM file or folder into a volume record within the calling process.
 * importAcquisitionInProcess drives one reader, takes its record and turns failures into plain
 * runtime_errors. The reader opens one file's header, checks that it is an image, and lets the
 * header choose a processor by modality. The processor gets the path rather than the open file and
 * reads the pixels itself, so the header reader is freed before that work starts.
 */
#include "model/lumoDicomReader.h"

#include "model/lumoAcquisition.h"
#include "model/lumoCTDicomProcessor.h"
#include "model/lumoDiffAcquisition.h"
#include "model/lumoDiffMRIDicomProcessor.h"
#include "model/lumoDicomChild.h"
#include "model/lumoDicomFileCheck.h"
#include "model/lumoDicomValues.h"
#include "model/lumoMRIDicomProcessor.h"
#include "model/lumoPETDicomProcessor.h"
#include "model/lumoSPECTDicomProcessor.h"
#include "utilities/lumoTextFileReader.h"

#include <gdcmImageReader.h>
#include <gdcmImageRegionReader.h>
#include <gdcmSystem.h>

#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>

// Zero stands for a size that is not known; the sentence then ends without a figure.
std::string lumoNotEnoughMemoryText(unsigned long long bytes)
{
    std::string text = "There is not enough memory to open this volume";
    if (bytes > 0)
        text += ": it needs " + lumoByteCountText(bytes);
    return text + ".";
}

namespace {

// The bytes of the samples of the file `record` is being read from.
unsigned long long sampleBytes(const lumoAcquisitionAbstract* record)
{
    // Stays 0 for a null record, since dynamic_cast of null gives null, and for a record of
    // another type.
    unsigned long long n = 0;
    if (const auto* s = dynamic_cast<const lumoAcquisition*>(record)) {
        n = s->getBytesPerSample();
        // Zero columns or rows make the product 0, but zero slices count as one: 512 x 512 x 0 at
        // 2 bytes gives 524288.
        for (unsigned short i = 0; i < 3; ++i)
            n *= std::max<unsigned short>(s->getDimensions(i), i < 2 ? 0 : 1);
    } else if (const auto* d = dynamic_cast<const lumoDiffAcquisition*>(record)) {
        n = 2;
        for (unsigned short i = 0; i < 4; ++i)
            n *= std::max<unsigned short>(d->getDimensions(i), i < 2 ? 0 : 1);
    }
    return n;
}

} // namespace

lumoAcquisitionAbstract* importAcquisitionInProcess(std::string path, std::vector<lumoSliceGap>* gaps)
{
    std::unique_ptr<lumoDicomReader> reader(new lumoDicomReader);
    lumoAcquisitionAbstract* acquisition = nullptr;
    try {
        reader->importDicomImage(path);
        // The record is used after the reader and its processor are gone, so it must not depend on
        // them.
        acquisition = reader->getAcquisition();
        if (gaps)
            *gaps = reader->getSliceGaps();
    } catch (const std::runtime_error& e) {
        reader.reset();
        // A new plain runtime_error, so callers see one type whatever was derived from it; `e`
        // does not live in the reader and outlasts the reset.
        throw std::runtime_error(e.what());
    } catch (const std::bad_alloc&) {
        // A folder's record has its slice count only once all are read.
        const bool folder = gdcm::System::FileIsDirectory(path.c_str());
        // Built before the reset, because the dimensions are read from the record the processor
        // still holds. Without a processor the record is null and no size is told.
        const std::string text = lumoNotEnoughMemoryText(folder ? 0 : sampleBytes(reader->getAcquisition()));
        reader.reset();
        throw std::runtime_error("lumoDicomReader::importDicomImage -> " + text);
    }
    reader.reset();
    return acquisition;
}

lumoDicomReader::lumoDicomReader() : m_imageReader(nullptr), m_processor(nullptr), m_path() {}

lumoDicomReader::~lumoDicomReader()
{
    clear();
}

void lumoDicomReader::clear()
{
    delete m_imageReader;
    // Nulling both pointers lets clear() run after a failed import and again from the destructor.
    m_imageReader = nullptr;
    delete m_processor;
    m_processor = nullptr;
}

void lumoDicomReader::readDicomFile(std::string path)
{
    delete m_imageReader;
    m_imageReader = nullptr;
    requireCompleteDicomFile(path, "lumoDicomReader::importDicomImage -> ");
    // Told before the file is parsed, so a listener knows which file was in hand if the parse
    // never returns.
    announceDicomStep(m_listing ? lumoDicomStep::Listed : lumoDicomStep::Member, path);
    // Its header tells what it is: the pixel data (a whole volume in a file
    // of many frames) are read by the processor.
    auto* header = new gdcm::ImageRegionReader;
    // Stored in the member before the read, so that clear() frees it if the read throws.
    m_imageReader = header;
    lumoPixelDataPlace place;
    if (lumoReadUpToPixelData(*header, path, place))
        return;
    // Where the header cannot tell, the file read whole.
    delete m_imageReader;
    m_imageReader = new gdcm::ImageReader;
    m_imageReader->SetFileName(path.c_str());
    bool ok = false;
    try {
        ok = m_imageReader->Read();
    } catch (...) {
        // Whatever Read throws ends as the runtime_error below, the type the folder loop skips
        // over.
        ok = false;
    }
    if (!ok)
        throw std::runtime_error("lumoDicomReader::importDicomImage -> Failed to read: " + path);
}

void lumoDicomReader::importDicomImage(std::string path)
{
    if (!gdcm::System::FileExists(path.c_str()))
        throw std::runtime_error("lumoDicomReader::importDicomImage -> The file " + path +
                                 " does not exist on the system!");
    // For a folder this stays the folder's path, although a single file in it is examined; the
    // processor is given the whole folder.
    m_path = path;

    if (gdcm::System::FileIsDirectory(path.c_str())) {
        // The first file, in name order, that GDCM reads as an image.
        bool found = false;
        m_listing = true;
        for (const std::string& name : listDicomFolder(path)) {
            try {
                readDicomFile(name);
                found = true;
                break;
            } catch (const std::runtime_error&) {
                // not an image: try the next file
            }
        }
        m_listing = false;
        if (!found) {
            clear();
            throw std::runtime_error("lumoDicomReader::importDicomImage -> No DICOM image found in the directory " +
                                     path + "!");
        }
    } else {
        readDicomFile(path);
    }

    // For a folder this judges the first readable file alone; the search is not resumed when it
    // fails.
    if (!lumoDicomProcessor::validateMediaStorageIsImage(m_imageReader)) {
        clear();
        throw std::runtime_error("lumoDicomReader::importDicomImage -> validateMediaStorageIsImage failed!");
    }
    createDicomProcessor(m_path);
    // The header is needed up to the choice of processor and no further; freeing it here keeps it
    // from taking memory beside the volume.
    delete m_imageReader;
    m_imageReader = nullptr;
    m_processor->processDicomImage();
}

void lumoDicomReader::createDicomProcessor(std::string path)
{
    // The tests below are not exclusive and a later match replaces an earlier one: a file that
    // passes both isMRI and isDiffMRI gets the diffusion processor. Their order is therefore the
    // precedence.
    auto choose = [this](lumoDicomProcessor* p) {
        delete m_processor;
        m_processor = p;
    };
    if (lumoMRIDicomProcessor::isMRI(m_imageReader))
        choose(new lumoMRIDicomProcessor(path));
    if (lumoDiffMRIDicomProcessor::isDiffMRI(m_imageReader))
        choose(new lumoDiffMRIDicomProcessor(path));
    if (lumoPETDicomProcessor::isPET(m_imageReader))
        choose(new lumoPETDicomProcessor(path));
    if (lumoSPECTDicomProcessor::isSPECT(m_imageReader))
        choose(new lumoSPECTDicomProcessor(path));
    if (lumoCTDicomProcessor::isCT(m_imageReader))
        choose(new lumoCTDicomProcessor(path));
    if (!m_processor) {
        const std::string m = lumoDicomValues::text(m_imageReader->GetFile().GetDataSet(), gdcm::Tag(0x0008, 0x0060));
        throw std::runtime_error("lumoDicomReader::createDicomProcessor -> Can't handle this modality: " + m + "!");
    }
}

lumoAcquisitionAbstract* lumoDicomReader::getAcquisition()
{
    // Also asked after a failed allocation, when the processor may not have been made yet.
    return m_processor ? m_processor->getAcquisition() : nullptr;
}

std::vector<lumoSliceGap> lumoDicomReader::getSliceGaps() const
{
    return m_processor ? m_processor->getSliceGaps() : std::vector<lumoSliceGap>();
}
