// Series assembly of a folder: list, order, choose one series and read its
// files into one volume.
#include "model/lumoDicomProcessor.h"

#include "model/lumoDicomChild.h"
#include "model/lumoDicomFileCheck.h"
#include "model/lumoDicomValues.h"
#include "model/lumoPixelConversion.h"
#include "model/lumoSliceOrder.h"
#include "model/lumoSliceStack.h"
#include "utilities/lumoParallelFor.h"

#include <gdcmMediaStorage.h>
#include <gdcmScanner.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <cmath>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <list>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <vector>

namespace {

struct SeriesFile
{
    std::string name;
    lumoSliceKeys keys;
    bool hasSeries = false;
    std::string series; // without trailing NUL and blanks
    std::string sopClass;
    double frames = 1; // Number of Frames, 1 when not stated
};

// What every slice of a volume shares.
struct SliceFormat
{
    unsigned int rows = 0, columns = 0;
    unsigned short bitsAllocated = 0, samplesPerPixel = 0, pixelRepresentation = 0;

    static SliceFormat of(const gdcm::Image& image)
    {
        const gdcm::PixelFormat& pf = image.GetPixelFormat();
        SliceFormat f;
        f.columns = image.GetDimension(0);
        f.rows = image.GetDimension(1);
        f.bitsAllocated = pf.GetBitsAllocated();
        f.samplesPerPixel = pf.GetSamplesPerPixel();
        f.pixelRepresentation = pf.GetPixelRepresentation() != 0 ? 1 : 0;
        return f;
    }

    // How this slice differs from `first` (" is 96 rows x 64 columns where
    // ..."); empty when it does not.
    std::string differenceFrom(const SliceFormat& first) const
    {
        auto n = [](unsigned int v) { return std::to_string(v); };
        if (rows != first.rows || columns != first.columns)
            return " is " + n(rows) + " rows x " + n(columns) + " columns where the first file is " + n(first.rows) +
                   " rows x " + n(first.columns) + " columns";
        if (bitsAllocated != first.bitsAllocated)
            return " has " + n(bitsAllocated) + " bits allocated where the first file has " + n(first.bitsAllocated);
        if (samplesPerPixel != first.samplesPerPixel)
            return " has " + n(samplesPerPixel) + " samples per pixel where the first file has " +
                   n(first.samplesPerPixel);
        if (pixelRepresentation != first.pixelRepresentation)
            return std::string(" holds ") + (pixelRepresentation ? "signed" : "unsigned") +
                   " samples where the first file holds " + (first.pixelRepresentation ? "signed" : "unsigned") +
                   " ones";
        return std::string();
    }
};

// Members a series needs at least for them to be read several at once.
const uint64_t kParallelMembers = 8;

std::atomic<bool> g_membersInParallel{true};

} // namespace

void lumoDicomProcessor::setMembersInParallel(bool parallel)
{
    g_membersInParallel = parallel;
}

template <>
void lumoDicomProcessor::processDirectory<lumoAcquisition>(lumoAcquisition* acquisition, lumoSampleConverter& converter,
                                                           const char* className)
{
    const std::string who = "lumoDicomProcessor::processDirectory -> ";
    const gdcm::Tag seriesTag(0x0020, 0x000E), triggerTag(0x0018, 0x1060), positionTag(0x0020, 0x0032),
        locationTag(0x0020, 0x1041), instanceTag(0x0020, 0x0013), modalityTag(0x0008, 0x0060),
        sopClassTag(0x0008, 0x0016), framesTag(0x0028, 0x0008);

    // 1. List, in name order so that the result does not depend on the
    //    file system's order.
    const std::vector<std::string> listed = listDicomFolder(m_path);
    const size_t n = listed.size();
    // Files that are not DICOM are left out; a DICOM file cut short ends
    // the import (GDCM must never parse it).
    std::vector<std::string> names;
    for (const std::string& name : listed) {
        const lumoDicomFileState state = checkDicomFile(name);
        if (state == lumoDicomFileState::Truncated || state == lumoDicomFileState::Unreadable ||
            state == lumoDicomFileState::Oversized || state == lumoDicomFileState::Overinflated) {
            deleteGDCMDicomReader();
            if (state == lumoDicomFileState::Overinflated)
                throw std::runtime_error(who + lumoOverinflatedText(name));
            throw std::runtime_error(who + "The file " + name +
                                     (state == lumoDicomFileState::Truncated  ? " is truncated!"
                                      : state == lumoDicomFileState::Oversized ? " states an image larger than "
                                                                                 "its pixel data or the limit!"
                                                                               : " can't be read!"));
        }
        if (state == lumoDicomFileState::Complete) {
            names.push_back(name);
            m_checked.insert(name);
        }
    }

    // 2. Scan the keys of every file; files GDCM cannot read as DICOM are
    //    left out.
    const std::vector<gdcm::Tag> keyTags{sopClassTag, seriesTag,   triggerTag, positionTag,
                                         locationTag, instanceTag, framesTag};
    gdcm::Scanner scanner;
    scanAnnounced(scanner, names, keyTags);
    std::list<SeriesFile> files;
    for (const std::string& name : names) {
        if (!scanner.IsKey(name.c_str()))
            continue;
        SeriesFile f;
        f.name = name;
        f.keys = lumoSliceKeys::fromTexts(scanner.GetValue(name.c_str(), triggerTag),
                                          scanner.GetValue(name.c_str(), positionTag),
                                          scanner.GetValue(name.c_str(), locationTag),
                                          scanner.GetValue(name.c_str(), instanceTag));
        const char* uid = scanner.GetValue(name.c_str(), seriesTag);
        if (uid) {
            f.series = lumoDicomValues::stripTrailing(uid);
            f.hasSeries = !f.series.empty();
        }
        if (const char* sop = scanner.GetValue(name.c_str(), sopClassTag))
            f.sopClass = lumoDicomValues::stripTrailing(sop);
        if (const char* frames = scanner.GetValue(name.c_str(), framesTag))
            lumoDicomValues::parseDecimals(frames, &f.frames, 1);
        // A storage known not to be an image is refused before anything is
        // sorted or read.
        const gdcm::MediaStorage::MSType ms = gdcm::MediaStorage::GetMSType(f.sopClass.c_str());
        if (!f.sopClass.empty() && ms != gdcm::MediaStorage::MS_END && !gdcm::MediaStorage::IsImage(ms)) {
            deleteGDCMDicomReader();
            throw std::runtime_error(who + "validateMediaStorageIsImage failed!");
        }
        files.push_back(f);
    }
    // 3. The series: the smallest Series Instance UID.
    std::set<std::string> series;
    for (const SeriesFile& f : files) {
        if (f.hasSeries)
            series.insert(f.series);
    }
    const std::string chosen = series.empty() ? std::string() : *series.begin();
    auto isMember = [&chosen](const SeriesFile& f) { return !f.hasSeries || f.series == chosen; };

    // The frames of a multi-frame file are the slices of its series: files
    // beside it would be stacked as slices of their own. Refused before the
    // files, which no position may tell apart, are sorted.
    if (std::count_if(files.begin(), files.end(), isMember) > 1) {
        for (const SeriesFile& f : files) {
            if (isMember(f) && f.frames > 1) {
                deleteGDCMDicomReader();
                throw std::runtime_error(who + "The file " + f.name + " holds " +
                                         std::to_string(static_cast<long long>(std::min(f.frames, 1e9))) +
                                         " frames: a series of several files can only be read from files of one "
                                         "frame each!");
            }
        }
    }

    // List merge sort: safe whatever the comparison does. Only the chosen
    // series is put in slice order; the other files follow it, series by
    // series (slices of two series may lie at the same positions).
    files.sort([&isMember](const SeriesFile& a, const SeriesFile& b) {
        const bool memberA = isMember(a), memberB = isMember(b);
        if (memberA && memberB)
            return lumoSliceGoesBefore(a.keys, b.keys);
        if (memberA != memberB)
            return memberA;
        return a.series != b.series ? a.series < b.series : a.name < b.name;
    });

    std::cout << "Sorter:" << std::endl;
    for (const SeriesFile& f : files)
        std::cout << f.name << std::endl;
    std::cout << "number of files:" << n << std::endl;

    std::cout << "There are " << series.size() << " different volume data" << std::endl;
    if (series.empty()) {
        deleteGDCMDicomReader();
        throw std::runtime_error(who + "No image series found in the directory " + m_path + "!");
    }
    std::cout << "Serie: " << chosen << std::endl;
    // A file that stopped an earlier child is left out only when it is no
    // image of this series: a member that cannot be read ends the import.
    for (const auto& left : leftOutDicomFiles()) {
        std::string uid;
        bool pixels = false;
        if (dicomFileSeries(left.first, uid, pixels) && pixels && (uid.empty() || uid == chosen)) {
            deleteGDCMDicomReader();
            throw std::runtime_error("lumoDicomProcessor::createGDCMDicomReader -> " +
                                     dicomReaderStoppedText(left.first, m_path, left.second));
        }
    }

    const uint64_t members = static_cast<uint64_t>(std::count_if(files.begin(), files.end(), isMember));

    // 4. Read the members into one buffer, allocated once. Every member has
    //    the shape and sample format of the first: samples of another shape
    //    would be laid out on the first one's grid.
    //    Whichever road reads them, the import ends on the first file in
    //    this order that fails, with the same words.
    auto modalityText = [&](const gdcm::DataSet& ds) {
        return who + "A file of modality " + lumoDicomValues::text(ds, modalityTag) + " was found in this directory!";
    };
    auto pixelDataText = [&](const SeriesFile& f) {
        return who + "Can't process Pixel Data from de the file " + f.name;
    };
    auto lengthText = [&](const SeriesFile& f, unsigned int length, unsigned int sliceLength) {
        return who + "The file " + f.name + " holds " + std::to_string(length) +
               " bytes of samples where the first file holds " + std::to_string(sliceLength) + "!";
    };
    // After the first member, the others are read several at once, unless
    // the series is short, the machine has one core, or an earlier child
    // died in such a batch: then one by one, each announced.
    const std::vector<const SeriesFile*> order = [&files] {
        std::vector<const SeriesFile*> v;
        for (const SeriesFile& f : files)
            v.push_back(&f);
        return v;
    }();
    const bool parallel = g_membersInParallel && !dicomFilesOneByOne() && members >= kParallelMembers &&
                          lumoParallelThreads(static_cast<size_t>(members), 2) > 1;

    unsigned int taken = 0;
    unsigned int sliceLength = 0;
    unsigned char* volume = nullptr;
    SliceFormat first;
    bool multiFrame = false; // the first member holds several frames
    m_sliceGaps.clear();
    size_t next = 0;
    for (; next < order.size() && !(parallel && taken > 0); ++next) {
        const SeriesFile& f = *order[next];
        // A first member of many frames keeps them in the file until its
        // volume's memory is made.
        if (taken == 0)
            openLeavingPixelData(f.name);
        else
            createGDCMDicomReader(f.name);
        if (!validateMediaStorageIsImage(m_GDCMHandles->m_imageReader)) {
            deleteGDCMDicomReader();
            throw std::runtime_error(who + "validateMediaStorageIsImage failed!");
        }
        if (!validateModality() && m_GDCMHandles->m_dataSet->FindDataElement(modalityTag)) {
            const std::string text = modalityText(*m_GDCMHandles->m_dataSet);
            deleteGDCMDicomReader();
            throw std::runtime_error(text);
        }
        if (!isMember(f))
            continue;

        const SliceFormat format = SliceFormat::of(*m_GDCMHandles->m_image);
        if (taken == 0) {
            first = format;
            // The frames of a multi-frame file are the series' slices; files
            // beside it would be stacked as slices of their own.
            multiFrame = m_GDCMHandles->m_image->GetNumberOfDimensions() == 3;
            if (multiFrame && members > 1) {
                const std::string text = who + "The file " + f.name + " holds " +
                                         std::to_string(m_GDCMHandles->m_image->GetDimension(2)) +
                                         " frames: a series of several files can only be read from files of "
                                         "one frame each!";
                deleteGDCMDicomReader();
                throw std::runtime_error(text);
            }
            processFile();
            sliceLength = static_cast<unsigned int>(std::max(acquisition->getImageBufferSize(), 0));
            const uint64_t total = static_cast<uint64_t>(sliceLength) * members;
            if (total > static_cast<uint64_t>(INT_MAX)) {
                deleteGDCMDicomReader();
                throw std::runtime_error(who + "The volume of " + std::to_string(members) +
                                         " files is too large!");
            }
            try {
                // Frames read straight into the volume's memory are there.
                if (!m_samplesInVolumeMemory)
                    takeVolumeWords(*acquisition, static_cast<size_t>((total + 1) / 2), sliceLength);
            } catch (const std::bad_alloc&) {
                deleteGDCMDicomReader();
                throw std::runtime_error(who + lumoNotEnoughMemoryText(total));
            }
            volume = reinterpret_cast<unsigned char*>(acquisition->getImageBuffer());
            taken = 1;
            continue;
        }

        const std::string difference = format.differenceFrom(first);
        if (!difference.empty()) {
            deleteGDCMDicomReader();
            throw std::runtime_error(who + "The file " + f.name + difference + "!");
        }

        // Converted straight into its place in the volume.
        unsigned int length = 0;
        if (!processPixelDataInto(volume + static_cast<size_t>(taken) * sliceLength, sliceLength, length)) {
            deleteGDCMDicomReader();
            throw std::runtime_error(pixelDataText(f));
        }
        if (length != sliceLength) {
            deleteGDCMDicomReader();
            throw std::runtime_error(lengthText(f, length, sliceLength));
        }
        acquisition->setImageBufferSize(acquisition->getImageBufferSize() + static_cast<int>(length));
        ++taken;
    }

    if (next < order.size()) {
        // The rest several at once, each file by a reader of its own into its
        // own slot; what they add to the record is taken in file order.
        struct Read
        {
            bool done = false;
            std::exception_ptr failure; // of reading or checking the file
            lumoSampleConverter::Converted converted;
        };
        const size_t count = order.size() - next;
        std::vector<Read> reads(count);
        std::vector<long> slots(count, -1); // the member's slice, -1 for no member
        long slice = taken;
        for (size_t i = 0; i < count; ++i)
            if (isMember(*order[next + i]))
                slots[i] = slice++;
        // The first file of the batch that failed so far: later ones need
        // not be read.
        std::atomic<size_t> firstFailed{count};
        const int scalarType = m_scalarType;

        announceDicomStep(lumoDicomStep::Batch);
        lumoParallelFor(static_cast<int>(count), static_cast<int>(lumoParallelThreads(count, 2)), [&](int task) {
            const size_t i = static_cast<size_t>(task);
            if (i > firstFailed.load())
                return;
            const SeriesFile& f = *order[next + i];
            Read& r = reads[i];
            r.done = true;
            bool failed = false;
            try {
                if (!m_checked.count(f.name))
                    requireCompleteDicomFile(f.name, "lumoDicomProcessor::createGDCMDicomReader -> ");
                announceDicomBatchFile(f.name);
                std::unique_ptr<gdcm::ImageReader> reader(readImageFile(f.name));
                lumoGDCMHandles handles;
                handles.m_imageReader = reader.get();
                handles.m_file = &reader->GetFile();
                handles.m_dataSet = &handles.m_file->GetDataSet();
                handles.m_image = &reader->GetImage();
                if (!validateMediaStorageIsImage(reader.get()))
                    throw std::runtime_error(who + "validateMediaStorageIsImage failed!");
                if (!hasOwnModality(reader.get()) && handles.m_dataSet->FindDataElement(modalityTag))
                    throw std::runtime_error(modalityText(*handles.m_dataSet));
                if (slots[i] >= 0) {
                    const std::string difference = SliceFormat::of(*handles.m_image).differenceFrom(first);
                    if (!difference.empty())
                        throw std::runtime_error(who + "The file " + f.name + difference + "!");
                    std::vector<char> scratch;
                    r.converted = converter.convertFile(handles, scalarType, *acquisition, className,
                                                        volume + static_cast<size_t>(slots[i]) * sliceLength,
                                                        sliceLength, scratch);
                    failed = !r.converted.ok || r.converted.length != sliceLength;
                }
            } catch (...) {
                r.failure = std::current_exception();
                failed = true;
            }
            if (failed) {
                size_t seen = firstFailed.load();
                while (i < seen && !firstFailed.compare_exchange_weak(seen, i)) {
                }
            }
        });
        announceDicomStep(lumoDicomStep::Clear);

        for (size_t i = 0; i < count; ++i) {
            const SeriesFile& f = *order[next + i];
            Read& r = reads[i];
            if (!r.done || r.failure) {
                deleteGDCMDicomReader();
                if (r.failure)
                    std::rethrow_exception(r.failure);
                throw std::runtime_error(who + "The file " + f.name + " was not read!");
            }
            if (slots[i] < 0)
                continue;
            if (!converter.take(r.converted, acquisition)) {
                deleteGDCMDicomReader();
                throw std::runtime_error(pixelDataText(f));
            }
            if (r.converted.length != sliceLength) {
                deleteGDCMDicomReader();
                throw std::runtime_error(lengthText(f, r.converted.length, sliceLength));
            }
            acquisition->setImageBufferSize(acquisition->getImageBufferSize() + static_cast<int>(r.converted.length));
            ++taken;
        }
    }
    // A multi-frame member keeps the frames and the geometry its reading
    // gave it.
    if (multiFrame)
        return;
    acquisition->setDimensions(2, static_cast<unsigned short>(taken));

    // 5. The geometry of the stack from the members' positions, and the
    //    slices whose distance is not the one the volume is built with.
    lumoSlicePositions positions;
    for (const SeriesFile& f : files) {
        if (!isMember(f))
            continue;
        if (!f.keys.hasPosition) {
            positions.clear();
            break;
        }
        positions.push_back({f.keys.position[0], f.keys.position[1], f.keys.position[2]});
    }
    m_sliceGaps = lumoStackSlices(*acquisition, positions);
}
