// Series assembly of a folder: list, order, choose one series and read its
// files into one volume.
#include "model/lumoDicomProcessor.h"

#include "model/lumoDicomFileCheck.h"
#include "model/lumoDicomValues.h"
#include "model/lumoSliceOrder.h"

#include <gdcmDirectory.h>
#include <gdcmMediaStorage.h>
#include <gdcmScanner.h>

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <list>
#include <sys/mman.h>
#include <set>
#include <stdexcept>

namespace {

struct SeriesFile
{
    std::string name;
    lumoSliceKeys keys;
    bool hasSeries = false;
    std::string series; // without trailing NUL and blanks
    std::string sopClass;
};

// Large pages for the volume where the system offers them on request:
// far fewer page faults while it is filled.
void adviseLargePages(void* p, size_t bytes)
{
#ifdef MADV_HUGEPAGE
    const uintptr_t page = 4096;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(page - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

} // namespace

template <>
void lumoDicomProcessor::processDirectory<lumoAcquisition>(lumoAcquisition* acquisition)
{
    const std::string who = "lumoDicomProcessor::processDirectory -> ";
    const gdcm::Tag seriesTag(0x0020, 0x000E), triggerTag(0x0018, 0x1060), positionTag(0x0020, 0x0032),
        locationTag(0x0020, 0x1041), instanceTag(0x0020, 0x0013), modalityTag(0x0008, 0x0060),
        sopClassTag(0x0008, 0x0016);

    // 1. List, in name order so that the result does not depend on the
    //    file system's order.
    gdcm::Directory directory;
    const unsigned int n = directory.Load(m_path, true);
    std::vector<std::string> listed = directory.GetFilenames();
    std::sort(listed.begin(), listed.end());
    // Files that are not DICOM are left out; a DICOM file cut short ends
    // the import (GDCM must never parse it).
    std::vector<std::string> names;
    for (const std::string& name : listed) {
        const lumoDicomFileState state = checkDicomFile(name);
        if (state == lumoDicomFileState::Truncated || state == lumoDicomFileState::Unreadable) {
            deleteGDCMDicomReader();
            throw std::runtime_error(who + "The file " + name +
                                     (state == lumoDicomFileState::Truncated ? " is truncated!" : " can't be read!"));
        }
        if (state == lumoDicomFileState::Complete)
            names.push_back(name);
    }

    // 2. Scan the keys of every file; files GDCM cannot read as DICOM are
    //    left out.
    gdcm::Scanner scanner;
    for (const gdcm::Tag& t : { sopClassTag, seriesTag, triggerTag, positionTag, locationTag, instanceTag })
        scanner.AddTag(t);
    scanner.Scan(names);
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
        // A storage known not to be an image is refused before anything is
        // sorted or read.
        const gdcm::MediaStorage::MSType ms = gdcm::MediaStorage::GetMSType(f.sopClass.c_str());
        if (!f.sopClass.empty() && ms != gdcm::MediaStorage::MS_END && !gdcm::MediaStorage::IsImage(ms)) {
            deleteGDCMDicomReader();
            throw std::runtime_error(who + "validateMediaStorageIsImage failed!");
        }
        files.push_back(f);
    }
    // List merge sort: safe whatever the comparison does.
    files.sort([](const SeriesFile& a, const SeriesFile& b) { return lumoSliceGoesBefore(a.keys, b.keys); });

    std::cout << "Sorter:" << std::endl;
    for (const SeriesFile& f : files)
        std::cout << f.name << std::endl;
    std::cout << "number of files:" << n << std::endl;

    // 3. The series: the smallest Series Instance UID.
    std::set<std::string> series;
    for (const SeriesFile& f : files) {
        if (f.hasSeries)
            series.insert(f.series);
    }
    std::cout << "There are " << series.size() << " different volume data" << std::endl;
    if (series.empty()) {
        deleteGDCMDicomReader();
        throw std::runtime_error(who + "No image series found in the directory " + m_path + "!");
    }
    const std::string chosen = *series.begin();
    std::cout << "Serie: " << chosen << std::endl;

    auto isMember = [&chosen](const SeriesFile& f) { return !f.hasSeries || f.series == chosen; };
    const uint64_t members = static_cast<uint64_t>(std::count_if(files.begin(), files.end(), isMember));

    // 4. Read the members into one buffer, allocated once.
    unsigned int taken = 0;
    unsigned int sliceLength = 0;
    unsigned char* volume = nullptr;
    for (const SeriesFile& f : files) {
        createGDCMDicomReader(f.name);
        if (!validateMediaStorageIsImage(m_GDCMHandles->m_imageReader)) {
            deleteGDCMDicomReader();
            throw std::runtime_error(who + "validateMediaStorageIsImage failed!");
        }
        if (!validateModality() && m_GDCMHandles->m_dataSet->FindDataElement(modalityTag)) {
            const std::string m = lumoDicomValues::text(*m_GDCMHandles->m_dataSet, modalityTag);
            deleteGDCMDicomReader();
            throw std::runtime_error(who + "A file of modality " + m + " was found in this directory!");
        }
        if (!isMember(f))
            continue;

        if (taken == 0) {
            processFile();
            sliceLength = static_cast<unsigned int>(std::max(acquisition->getImageBufferSize(), 0));
            const uint64_t total = static_cast<uint64_t>(sliceLength) * members;
            if (total > static_cast<uint64_t>(INT_MAX)) {
                deleteGDCMDicomReader();
                throw std::runtime_error(who + "The volume of " + std::to_string(members) +
                                         " files is too large!");
            }
            const size_t words = static_cast<size_t>((total + 1) / 2);
            unsigned short* buffer = new unsigned short[words > 0 ? words : 1];
            adviseLargePages(buffer, words * sizeof(unsigned short));
            if (total % 2)
                buffer[words - 1] = 0;
            if (sliceLength > 0)
                std::memcpy(buffer, acquisition->getImageBuffer(), sliceLength);
            delete[] acquisition->getImageBuffer();
            acquisition->setImageBuffer(buffer);
            volume = reinterpret_cast<unsigned char*>(buffer);
            taken = 1;
            continue;
        }

        if (taken == 1) {
            double p[3];
            if (lumoDicomValues::readDecimals(*m_GDCMHandles->m_dataSet, positionTag, p, 3) == 3) {
                double d = 0.0;
                for (unsigned short i = 0; i < 3; ++i)
                    d += (p[i] - acquisition->getOrigin(i)) * acquisition->getDirCos(2, i);
                acquisition->setPixelSpacing(2, std::fabs(d));
            }
        }

        // Converted straight into its place in the volume.
        unsigned int length = 0;
        if (!processPixelDataInto(volume + static_cast<size_t>(taken) * sliceLength, sliceLength, length)) {
            deleteGDCMDicomReader();
            throw std::runtime_error(who + "Can't process Pixel Data from de the file " + f.name);
        }
        if (length != sliceLength) {
            deleteGDCMDicomReader();
            throw std::runtime_error(who + "The file " + f.name + " holds " + std::to_string(length) +
                                     " bytes of samples where the first file holds " +
                                     std::to_string(sliceLength) + "!");
        }
        acquisition->setImageBufferSize(acquisition->getImageBufferSize() + static_cast<int>(length));
        ++taken;
    }
    acquisition->setDimensions(2, static_cast<unsigned short>(taken));
}
