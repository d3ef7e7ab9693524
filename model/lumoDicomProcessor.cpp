/*
 * Opens DICOM image files with GDCM and turns their samples, attributes and geometry into an
 * acquisition record, for a single file or a directory. processDicomImage drives the run and sets
 * m_processed last; closeScalarFile goes by that flag to keep or delete the record. The open file
 * lives in m_GDCMHandles, one at a time, and its data set and image pointers are valid only as
 * long as its reader. processScalarFile fills the record in a fixed order: attributes, checks,
 * samples, frame geometry, final scale and reorientation. Large multi-frame files can leave their
 * samples on disk until the volume's memory exists.
 */
#include "model/lumoDicomProcessor.h"

#include "model/lumoDicomChild.h"
#include "model/lumoDicomFileCheck.h"
#include "model/lumoFrameGeometry.h"
#include "model/lumoPixelConversion.h"
#include "model/lumoSliceOrder.h"

#include <gdcmByteValue.h>
#include <gdcmImageRegionReader.h>
#include <gdcmMediaStorage.h>
#include <gdcmPhotometricInterpretation.h>
#include <gdcmSystem.h>
#include <gdcmTransferSyntax.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <list>
#include <memory>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

// True means that the element header just before the reader's position was read back from the file
// and is that of Pixel Data. Whether the samples can be taken straight from the file is a separate
// answer, place.stored. On false the place keeps its default values.
bool lumoReadUpToPixelData(gdcm::ImageRegionReader& reader, const std::string& path, lumoPixelDataPlace& place)
{
    place = lumoPixelDataPlace();
    reader.SetFileName(path.c_str());
    bool read = false;
    try {
        read = reader.ReadInformation();
    } catch (...) {
        read = false;
    }
    const gdcm::TransferSyntax& ts = reader.GetFile().GetHeader().GetDataSetTransferSyntax();
    // In a deflated file the reader's positions are those of the inflated data.
    if (!read || ts.IsEncoded())
        return false;
    // The reader stops at the value of the pixel data: their element's tag,
    // value representation (explicit VR) and length lie just before it.
    const std::size_t at = reader.GetStreamCurrentPosition();
    const bool explicitVR = ts.IsExplicit();
    const bool big = ts.GetSwapCode() == gdcm::SwapCode::BigEndian;
    // An explicit VR header of OB or OW takes 12 bytes: tag 4, VR 2, reserved 2, length 4. An
    // implicit one takes 8: tag 4, length 4.
    const std::size_t header = explicitVR ? 12 : 8;
    // The second test keeps at - header from wrapping below zero in the read that follows.
    if (at == static_cast<std::size_t>(-1) || at < header)
        return false;
    unsigned char b[12] = {};
    struct stat st;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The size is taken from the same descriptor as the bytes, so both describe the same file.
    // Fewer bytes than the whole header count as a failure.
    const bool got = ::fstat(fd, &st) == 0 &&
                     ::pread(fd, b, header, static_cast<off_t>(at - header)) == static_cast<ssize_t>(header);
    ::close(fd);
    if (!got)
        return false;
    // Bytes are combined by the byte order of the file, not that of the machine: E0 7F in a little
    // endian file gives 0x7FE0.
    auto word = [big](const unsigned char* p) { return big ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]); };
    auto length = [big](const unsigned char* p) {
        return big ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                   : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
    };
    if (word(b) != 0x7FE0 || word(b + 2) != 0x0010)
        return false;
    // The 12-byte layout does not hold for every VR; US, for one, has a 2-byte length and an
    // 8-byte header. Anything but OB and OW is therefore refused.
    if (explicitVR && !(b[4] == 'O' && (b[5] == 'B' || b[5] == 'W')))
        return false;
    place.offset = at;
    place.length = length(b + (explicitVR ? 8 : 4));
    // Samples can be used in place only if they are little endian, not encapsulated, of a defined
    // length (0xFFFFFFFF marks an undefined one) and wholly within the file. A value at offset
    // 1000 of 524288 bytes needs a file of at least 525288 bytes.
    place.stored = !big && !ts.IsEncapsulated() && place.length != 0xFFFFFFFFu &&
                   place.offset + place.length <= static_cast<uint64_t>(st.st_size);
    return true;
}

lumoDicomProcessor::lumoDicomProcessor(std::string path)
    : m_GDCMHandles(nullptr), m_scalarType(gdcm::PixelFormat::UNKNOWN), m_path(path),
      m_isDirectory(gdcm::System::FileIsDirectory(path.c_str())), m_processed(false)
{
}

lumoDicomProcessor::~lumoDicomProcessor()
{
    closeCurrentFile();
}

// Only the reader and the handle record are deleted: the file, data set and image pointers point
// into the reader and go with it. With nothing open this does nothing, so repeated calls do no
// harm.
void lumoDicomProcessor::closeCurrentFile()
{
    if (m_GDCMHandles) {
        delete m_GDCMHandles->m_imageReader;
        delete m_GDCMHandles;
        m_GDCMHandles = nullptr;
        announceDicomStep(lumoDicomStep::Clear);
    }
}

void lumoDicomProcessor::deleteGDCMDicomReader()
{
    closeCurrentFile();
}

// Reads the whole file, pixel data included, and makes it the current one. The returned image
// belongs to the reader in m_GDCMHandles and is gone once another file is opened or this one is
// closed. If the check or the read throws, no file is current, because the handles are made after
// both.
gdcm::Image* lumoDicomProcessor::createGDCMDicomReader(std::string path)
{
    closeCurrentFile();
    // A path in m_checked has passed the structure walk before and is not walked again.
    if (!m_checked.count(path))
        requireCompleteDicomFile(path, "lumoDicomProcessor::createGDCMDicomReader -> ");
    // Until the next file is opened, the child may die on this one (reading
    // or decoding it).
    announceDicomStep(lumoDicomStep::Member, path);
    gdcm::ImageReader* reader = readImageFile(path);
    lumoGDCMHandles* handles = new lumoGDCMHandles;
    handles->m_imageReader = reader;
    handles->m_file = &reader->GetFile();
    handles->m_dataSet = &handles->m_file->GetDataSet();
    handles->m_image = &reader->GetImage();
    m_GDCMHandles = handles;
    return handles->m_image;
}

gdcm::Image* lumoDicomProcessor::openLeavingPixelData(const std::string& path)
{
    if (!leavesPixelDataInFile())
        return createGDCMDicomReader(path);
    closeCurrentFile();
    if (!m_checked.count(path)) {
        requireCompleteDicomFile(path, "lumoDicomProcessor::createGDCMDicomReader -> ");
        // Remembered so that the fallback to createGDCMDicomReader below does not walk the file a
        // second time.
        m_checked.insert(path);
    }
    announceDicomStep(lumoDicomStep::Member, path);
    std::unique_ptr<gdcm::ImageRegionReader> reader(new gdcm::ImageRegionReader);
    lumoPixelDataPlace place;
    // A file of one frame, or whose pixel data must be decoded, is read whole.
    if (!lumoReadUpToPixelData(*reader, path, place) || !place.stored ||
        reader->GetImage().GetNumberOfDimensions() != 3)
        return createGDCMDicomReader(path);
    lumoGDCMHandles* handles = new lumoGDCMHandles;
    handles->m_file = &reader->GetFile();
    handles->m_dataSet = &handles->m_file->GetDataSet();
    handles->m_image = &reader->GetImage();
    // A non-empty m_pixelFile is the sign by which processScalarFile knows that the samples are
    // still in the file; createGDCMDicomReader leaves it unset.
    handles->m_pixelFile = path;
    handles->m_pixelPlace = place;
    // Ownership moves to the handles here. The pointers taken above stay valid, as release gives
    // up the reader without deleting it.
    handles->m_imageReader = reader.release();
    m_GDCMHandles = handles;
    return handles->m_image;
}

// A false return and an exception from GDCM both become one std::runtime_error that names the
// path. The caller owns the returned reader.
gdcm::ImageReader* lumoDicomProcessor::readImageFile(const std::string& path)
{
    std::unique_ptr<gdcm::ImageReader> reader(new gdcm::ImageReader);
    reader->SetFileName(path.c_str());
    bool ok = false;
    try {
        ok = reader->Read();
    } catch (...) {
        ok = false;
    }
    if (!ok)
        throw std::runtime_error("lumoDicomProcessor::createGDCMDicomReader -> Failed to read: " + path);
    return reader.release();
}

bool lumoDicomProcessor::validateMediaStorageIsImage(gdcm::ImageReader* reader)
{
    gdcm::MediaStorage ms;
    // An undeterminable storage class throws, whereas a known class that is not an image returns
    // false and leaves the decision to the caller.
    if (!ms.SetFromFile(reader->GetFile()) || ms.IsUndefined())
        throw std::runtime_error("lumoDicomProcessor::validateMediaStorageIsImage -> Unknown MediaStorage!");
    return gdcm::MediaStorage::IsImage(ms);
}

bool lumoDicomProcessor::sortFunc(const gdcm::DataSet& a, const gdcm::DataSet& b)
{
    return lumoSliceGoesBefore(lumoSliceKeys::fromDataSet(a), lumoSliceKeys::fromDataSet(b));
}

void lumoDicomProcessor::processDicomImage()
{
    if (m_isDirectory) {
        std::cout << "The directory " << m_path << " is being processed..." << std::endl;
        createAcquisition();
        processDirectory();
    } else {
        std::cout << "The file " << m_path << " is being processed..." << std::endl;
        // The file is opened and tested before createAcquisition runs, so a file that is refused
        // does not get as far as a new record. For a directory the record comes first, and
        // processDirectory follows.
        openLeavingPixelData(m_path);
        if (!validateMediaStorageIsImage(m_GDCMHandles->m_imageReader)) {
            deleteGDCMDicomReader();
            throw std::runtime_error("lumoDicomProcessor::processDicomImage -> validateMediaStorageIsImage failed!");
        }
        createAcquisition();
        processFile();
    }
    // Reached only when no step threw; closeScalarFile deletes the record while this is still
    // false.
    m_processed = true;
}

// Both lengths are in bytes, while the buffer is made of 16-bit words: 5 bytes of 8-bit samples
// need (5 + 1) / 2 = 3 words. The new buffer is zeroed and holds at least one word, so a length of
// 0 still gives a valid pointer. The old buffer is freed once copied; for any other scalar type
// the result is null and the old buffer remains the caller's.
unsigned short* lumoDicomProcessor::reallocBuffer(unsigned short* old, unsigned int oldLength, unsigned int newLength)
{
    unsigned int words = 0;
    switch (m_scalarType) {
    case gdcm::PixelFormat::UINT8:
    case gdcm::PixelFormat::INT8:
        words = (newLength + 1) / 2; // byte samples kept in a word array
        break;
    case gdcm::PixelFormat::UINT16:
    case gdcm::PixelFormat::INT16:
        words = newLength / 2;
        break;
    default:
        return nullptr;
    }
    unsigned short* b = new unsigned short[words > 0 ? words : 1]();
    // Copying stops at the shorter of the two buffers: going from 10 bytes to 6 copies 6, and
    // growing leaves the added words at zero.
    const unsigned int copy = std::min(oldLength, words * 2u);
    if (old && copy > 0)
        std::memcpy(b, old, copy);
    delete[] old;
    return b;
}

// The samples are first made in a buffer of their own and then copied to the target. When their
// length differs from the capacity nothing is copied and the result is still true, so the caller
// must compare the length, as processScalarFile does.
bool lumoDicomProcessor::processPixelDataInto(unsigned char* target, unsigned int capacity, unsigned int& length)
{
    unsigned short* samples = nullptr;
    length = 0;
    if (!processPixelData(samples, length))
        return false;
    if (length == capacity && length > 0)
        std::memcpy(target, samples, length);
    delete[] samples;
    return true;
}

void lumoDicomProcessor::printDicomInfo()
{
    if (!m_GDCMHandles)
        return;
    const gdcm::DataSet& ds = *m_GDCMHandles->m_dataSet;
    const gdcm::Image& image = *m_GDCMHandles->m_image;
    using lumoDicomValues::hasElement;
    using lumoDicomValues::text;
    std::cout << std::string(25, '*') << " Dicom Info " << std::string(25, '*') << std::endl;
    struct Line { const char* label; gdcm::Tag tag; };
    const Line lines[] = {
        { "Acquisition Contrast: ", gdcm::Tag(0x0008, 0x9209) },
        { "Serie Description: ", gdcm::Tag(0x0008, 0x103E) },
        { "Modality Name: ", gdcm::Tag(0x0008, 0x0060) },
        { "Patient Name: ", gdcm::Tag(0x0010, 0x0010) },
        { "Patient Code: ", gdcm::Tag(0x0010, 0x0020) },
    };
    for (const Line& l : lines) {
        if (hasElement(ds, l.tag))
            std::cout << l.label << text(ds, l.tag) << std::endl;
    }
    double location = 0.0;
    if (lumoDicomValues::readDecimals(ds, gdcm::Tag(0x0020, 0x1041), &location, 1) == 1)
        std::cout << "Location :  " << static_cast<float>(location) << std::endl;
    std::cout << "Number Of Dimensions: " << image.GetNumberOfDimensions() << std::endl;
    const gdcm::PixelFormat& pf = image.GetPixelFormat();
    std::cout << "Pixel Representation: " << (pf.GetPixelRepresentation() ? 1 : 0) << std::endl;
    // Streaming a null char pointer is undefined behaviour, so an empty text takes the place of a
    // missing name, here and for the photometric interpretation.
    const char* scalarName = pf.GetScalarTypeAsString();
    std::cout << "Scalar Type: " << m_scalarType << ", " << (scalarName ? scalarName : "") << std::endl;
    const char* pi = gdcm::PhotometricInterpretation::GetPIString(image.GetPhotometricInterpretation().GetType());
    std::cout << "PhotometricInterpretation: " << (pi ? pi : "") << std::endl;
    std::cout << std::string(62, '*') << std::endl;
}

// ---------------------------------------------------------------------------
// Shared steps of the scalar processors

bool lumoDicomProcessor::hasModality(gdcm::ImageReader* reader, const char* code)
{
    if (!reader)
        return false;
    const gdcm::DataSet& ds = reader->GetFile().GetDataSet();
    const gdcm::Tag modality(0x0008, 0x0060);
    // The element is looked up first, so a file without a Modality matches no code.
    return ds.FindDataElement(modality) && lumoDicomValues::text(ds, modality) == code;
}

void lumoDicomProcessor::replaceScalarAcquisition(lumoAcquisition*& slot, int acquisitionType)
{
    // The new record is made before the old one is deleted: if the allocation throws, the slot
    // still holds a valid record.
    lumoAcquisition* acquisition = new lumoAcquisition;
    delete slot;
    slot = acquisition;
    // The limits start reversed, maximum at the lowest int and minimum at the highest, so a search
    // starting from them takes its first sample for both. The lowest int is written as a
    // difference because 2147483648 does not fit an int and could not be negated as one.
    slot->setUmax(-2147483647 - 1);
    slot->setUmin(2147483647);
    slot->setAcquisitionType(acquisitionType);
}

void lumoDicomProcessor::closeScalarFile(lumoAcquisition*& slot)
{
    // The file is closed in either case. The record goes only when processing did not reach its
    // end, and the slot is then set to null so that it cannot be deleted twice.
    lumoDicomProcessor::deleteGDCMDicomReader();
    if (!m_processed && slot) {
        delete slot;
        slot = nullptr;
    }
}

// Needs an open file and a record. Errors thrown here begin with `who`, and those of the frame
// helpers are caught and thrown again with it, so the message names the calling processor.
void lumoDicomProcessor::processScalarFile(lumoAcquisition* acquisition, lumoSampleConverter& converter,
                                           const std::string& who, bool printAndReorientFile)
{
    if (!m_GDCMHandles || !acquisition)
        throw std::runtime_error(who + "No file to process!");
    if (!m_GDCMHandles->m_dataSet->FindDataElement(gdcm::Tag(0x0020, 0x000E)))
        throw std::runtime_error(who + "Series Instance UID attribute not found!");
    acquisition->setPath(m_path);
    readAttributes(acquisition);

    const gdcm::Image& image = *m_GDCMHandles->m_image;
    const unsigned int n = image.GetNumberOfDimensions();
    acquisition->setDimensions(0, static_cast<unsigned short>(image.GetDimension(0) & 0xFFFF));
    acquisition->setDimensions(1, static_cast<unsigned short>(image.GetDimension(1) & 0xFFFF));
    // A third dimension of 0, not 1, marks a single image; takeFrameGeometry keeps to the same
    // convention.
    if (n == 3)
        acquisition->setDimensions(2, static_cast<unsigned short>(image.GetDimension(2) & 0xFFFF));
    else if (n == 2)
        acquisition->setDimensions(2, 0);

    readOrigin(acquisition);
    readPixelSpacing(acquisition);
    readPixelFormat(acquisition);
    readDirCos(acquisition);
    readRescaleParameters(acquisition);

    // The byte count for samples left in the file, further down, is width x height x frames x
    // bytes per sample. It has no factor for samples per pixel, so it holds only for one.
    if (acquisition->getSamplesPerPixel() != 1)
        throw std::runtime_error(who + "Only images of one sample per pixel are supported (this one has " +
                                 std::to_string(acquisition->getSamplesPerPixel()) + ")!");

    // A frame count that does not match the data is refused before any
    // sample is read.
    try {
        const gdcm::PixelFormat& pf = image.GetPixelFormat();
        const gdcm::TransferSyntax& ts = m_GDCMHandles->m_file->GetHeader().GetDataSetTransferSyntax();
        const gdcm::DataSet& ds = *m_GDCMHandles->m_dataSet;
        const gdcm::Tag pixelData(0x7FE0, 0x0010);
        // The length of native pixel data, left in the file or read.
        long long stored = -1;
        // The length stays at -1 where no native length is at hand: encapsulated data, whose
        // length would be that of the compressed stream, or an element without a plain byte value.
        if (!m_GDCMHandles->m_pixelFile.empty()) {
            if (m_GDCMHandles->m_pixelPlace.stored)
                stored = static_cast<long long>(m_GDCMHandles->m_pixelPlace.length);
        } else if (!ts.IsEncapsulated() && ds.FindDataElement(pixelData)) {
            if (const gdcm::ByteValue* bv = ds.GetDataElement(pixelData).GetByteValue())
                stored = bv->GetLength();
        }
        // The last argument is the size of one frame in bytes: 512 x 512 x 1 x 16 / 8 = 524288.
        // Starting with a 64-bit factor keeps the product from overflowing 32 bits, and dividing
        // last avoids rounding the bits first.
        lumoCheckFrameCount(ds, stored,
                            uint64_t(image.GetDimension(0)) * image.GetDimension(1) * pf.GetSamplesPerPixel() *
                                pf.GetBitsAllocated() / 8);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(who + e.what());
    }

    unsigned short* samples = nullptr;
    unsigned int length = 0;
    // Reset for each file, since the flag may still be set from the one before.
    m_samplesInVolumeMemory = false;
    if (!m_GDCMHandles->m_pixelFile.empty()) {
        // Frames left in the file go straight into the volume's memory, made
        // first (a reading child hands it to the program at once).
        const uint64_t bytes = uint64_t(image.GetDimension(0)) * image.GetDimension(1) *
                               (n == 3 ? image.GetDimension(2) : 1) * acquisition->getBytesPerSample();
        // The record holds its buffer size as an int, so a volume above INT_MAX bytes cannot be
        // described and is refused before any memory is taken.
        if (bytes == 0 || bytes > static_cast<uint64_t>(INT_MAX))
            throw std::runtime_error(who + "Can't process Pixel Data!");
        try {
            // Bytes are rounded up to whole 16-bit words: 7 bytes take 4 words.
            takeVolumeWords(*acquisition, static_cast<size_t>((bytes + 1) / 2), 0);
        } catch (const std::bad_alloc&) {
            throw std::runtime_error(who + lumoNotEnoughMemoryText(bytes));
        }
        // The size stays 0 until every sample is in place, so a failure in between does not leave
        // a record that claims samples it has not got.
        acquisition->setImageBufferSize(0);
        if (!processPixelDataInto(reinterpret_cast<unsigned char*>(acquisition->getImageBuffer()),
                                  static_cast<unsigned int>(bytes), length) ||
            length != bytes)
            throw std::runtime_error(who + "Can't process Pixel Data!");
        acquisition->setImageBufferSize(static_cast<int>(length));
        m_samplesInVolumeMemory = true;
    } else {
        if (!processPixelData(samples, length))
            throw std::runtime_error(who + "Can't process Pixel Data!");
        // The old buffer is released only after the new samples were made, so a failed conversion
        // leaves it as it was.
        acquisition->releaseImageBuffer();
        acquisition->setImageBuffer(samples);
        acquisition->setImageBufferSize(static_cast<int>(length));
    }
    // The frames of a multi-frame file are the slices of a series: it is
    // reoriented as a folder is.
    const bool frames = takeFrameGeometry(acquisition, converter, who);
    // A single file is complete: its samples get their final scale before
    // the record is printed.
    if (!m_isDirectory)
        converter.finish(acquisition, m_scalarType);
    // Printing comes before the reorientation, so the output describes the volume as the file lays
    // it out.
    if (printAndReorientFile) {
        acquisition->printAttributes();
        printDicomInfo();
    }
    // A single image is left as it is, whatever file it came from.
    if (!m_isDirectory && (printAndReorientFile || (frames && acquisition->getDimensions(2) > 1)))
        reorientVolumeToLPS(acquisition);
}

// True means that the frames have positions of their own and that samples, origin, third dimension
// and spacing now follow the slice order. False leaves the geometry already in the record, except
// for spacings the frames state. Must run after the samples are in the record, since it moves
// them.
bool lumoDicomProcessor::takeFrameGeometry(lumoAcquisition* acquisition, lumoSampleConverter& converter,
                                           const std::string& who)
{
    const gdcm::Image& image = *m_GDCMHandles->m_image;
    const unsigned int frames = image.GetNumberOfDimensions() == 3 ? image.GetDimension(2) : 1;
    lumoFrameGeometry g;
    bool placed = false;
    try {
        placed = lumoFrameGeometry::read(*m_GDCMHandles->m_dataSet, frames, g);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(who + e.what());
    }
    if (!placed) {
        // No frame has a position: the geometry GDCM gives, with the Pixel
        // Measures of the frames, which GDCM then leaves aside.
        if (!g.frames.empty() && g.hasPixelSpacing) {
            // Pixel Spacing names the distance between rows first and between columns second,
            // while index 0 of the record runs along a row. The two are therefore swapped: 0.5\0.7
            // gives 0.7 for index 0 and 0.5 for index 1.
            acquisition->setPixelSpacing(0, static_cast<float>(g.pixelSpacing[1]));
            acquisition->setPixelSpacing(1, static_cast<float>(g.pixelSpacing[0]));
        }
        if (!g.frames.empty() && g.spacingBetweenSlices > 0.0)
            acquisition->setPixelSpacing(2, g.spacingBetweenSlices);
        return false;
    }
    // The record has one set of direction cosines for the whole volume, which frames of different
    // planes could not share.
    if (!g.onePlane)
        throw std::runtime_error(who + "The frames of this file lie in more than one plane!");
    if (g.hasOrientation) {
        const std::array<double, 6>& o = g.orientation;
        // The slice direction is the cross product of the row and column directions: rows along
        // (1,0,0) and columns along (0,1,0) give (0,0,1).
        const double z[3] = {o[1] * o[5] - o[2] * o[4], o[2] * o[3] - o[0] * o[5], o[0] * o[4] - o[1] * o[3]};
        for (unsigned short c = 0; c < 3; ++c) {
            acquisition->setDirCos(0, c, o[c]);
            acquisition->setDirCos(1, c, o[3 + c]);
            acquisition->setDirCos(2, c, z[c]);
        }
    }
    if (g.hasPixelSpacing) {
        acquisition->setPixelSpacing(0, static_cast<float>(g.pixelSpacing[1]));
        acquisition->setPixelSpacing(1, static_cast<float>(g.pixelSpacing[0]));
    }
    if (g.spacingBetweenSlices > 0.0)
        acquisition->setPixelSpacing(2, g.spacingBetweenSlices);

    // The order of the slices of a classic series; frames that no position
    // tells apart keep their order in the file.
    std::list<std::pair<lumoSliceKeys, unsigned int>> keyed;
    for (unsigned int f = 0; f < frames; ++f) {
        lumoSliceKeys k;
        k.hasPosition = true;
        for (int c = 0; c < 3; ++c)
            k.position[c] = g.positions[f][static_cast<size_t>(c)];
        // The frame's index serves as its instance number, so that two frames at the same position
        // still have a key that decides between them.
        k.hasInstanceNumber = true;
        k.instanceNumber = static_cast<int>(f);
        keyed.emplace_back(k, f);
    }
    keyed.sort([](const std::pair<lumoSliceKeys, unsigned int>& a, const std::pair<lumoSliceKeys, unsigned int>& b) {
        return lumoSliceGoesBefore(a.first, b.first);
    });
    std::vector<unsigned int> order; // slice k is frame order[k]
    lumoSlicePositions positions;
    // Both lists are filled together and stay parallel: with an order of {2,0,1}, slice 0 is frame
    // 2 of the file and positions[0] is the position of that frame.
    for (const auto& k : keyed) {
        order.push_back(k.second);
        positions.push_back(g.positions[k.second]);
    }

    const size_t frameBytes =
        size_t(acquisition->getDimensions(0)) * acquisition->getDimensions(1) * acquisition->getBytesPerSample();
    // Reordering moves whole frames, so the buffer must hold all of them: 40 frames of 524288
    // bytes need 20971520. A negative size is raised to 0 first, as the cast would turn it into a
    // huge number that passes the test.
    if (static_cast<size_t>(std::max(acquisition->getImageBufferSize(), 0)) < frameBytes * frames)
        throw std::runtime_error(who + "Can't process Pixel Data!");
    lumoPutFramesInOrder(reinterpret_cast<unsigned char*>(acquisition->getImageBuffer()), frameBytes, order);
    // Frames of rescale values of their own go onto one step, as the slices
    // of a folder do.
    const bool ownRescale =
        std::all_of(g.frames.begin(), g.frames.end(), [](const lumoFrameRecord& r) { return r.hasRescale; });
    // Needed only when the frames' rescale values differ, and possible only when every frame has
    // its own and the samples are 16-bit.
    if (!g.oneRescale && ownRescale && acquisition->getBytesPerSample() == 2) {
        std::vector<std::pair<double, double>> rescale;
        // Collected in slice order, because the samples have been rearranged by now; in file order
        // the values would be applied to the wrong frames. frameBytes / 2 is the number of samples
        // in a frame.
        for (unsigned int f : order)
            rescale.emplace_back(g.frames[f].slope, g.frames[f].intercept);
        converter.takeFrameRescale(rescale, acquisition->getImageBuffer(), frameBytes / 2);
    }

    // The positions are sorted, so the first is that of slice 0, which need not be the first frame
    // of the file.
    for (unsigned short c = 0; c < 3; ++c)
        acquisition->setOrigin(c, positions.front()[c]);
    // A file of one frame is a single image, as a classic one (a folder of
    // one file is a series of one slice).
    acquisition->setDimensions(2, static_cast<unsigned short>(frames > 1 ? frames : 0));
    m_sliceGaps = lumoStackSlices(*acquisition, positions);
    return true;
}

bool lumoDicomProcessor::convertScalarPixelData(lumoAcquisition* acquisition, lumoSampleConverter& converter,
                                                const char* className, unsigned short*& samples,
                                                unsigned int& length, unsigned char* target, unsigned int capacity)
{
    // Without an open file or a record this fails before the converter is called, which gets the
    // handles by reference.
    if (!m_GDCMHandles || !acquisition)
        return false;
    return converter.convert(*m_GDCMHandles, m_scalarType, acquisition, samples, length, className, target, capacity);
}

// processScalarFile skips the final scaling when the path is a directory, so it is done here once,
// after processDirectory has gone through the slices. Printing and reorientation then follow in
// the same order as for a single file.
void lumoDicomProcessor::processScalarDirectory(lumoAcquisition* acquisition, lumoSampleConverter& converter,
                                                const char* className, bool printRecord)
{
    acquisition->setPath(m_path);
    processDirectory(acquisition, converter, className);
    converter.finish(acquisition, m_scalarType);
    if (printRecord)
        acquisition->printAttributes();
    reorientVolumeToLPS(acquisition);
}
