// Hostile DICOM input: files that stop GDCM, lie about their sizes or sit
// behind links. Each ends in a clear error (or is left out of a folder) and
// the test process keeps running.
#include "ModelTestSupport.h"

#include "model/lumoDicomChild.h"
#include "model/lumoDicomFileCheck.h"
#include "model/lumoDicomGrouper.h"
#include "model/lumoFolderFiles.h"
#include "samples/DicomFixtureBuilder.h"
#include "tests/support/lumoDeflateBomb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace fixtures;
using namespace modeltest;

namespace {

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Replaces the first occurrence of `from` in the file (same length or not).
void patch(const std::string& path, const std::string& from, const std::string& to)
{
    std::string bytes = readAll(path);
    const size_t at = bytes.find(from);
    ASSERT_NE(at, std::string::npos) << "no " << from << " in " << path;
    bytes.replace(at, from.size(), to);
    writeAll(path, bytes);
}

DicomImageSpec ct(uint16_t size = 4)
{
    DicomImageSpec s;
    s.rows = s.cols = size;
    s.pixels = ramp(size_t(size) * size, 0);
    return s;
}

DicomImageSpec withExtra(DicomImageSpec s, uint16_t group, uint16_t element, const std::string& vr,
                         const std::string& value)
{
    s.extra.push_back({ group, element, vr, value });
    return s;
}

// Study Description written as a marker the cases patch into other bytes.
const std::string kMarker = "PATCHME1";
const std::string kMarkerElement = std::string("\x08\x00\x30\x10LO\x08\x00", 8) + kMarker;

DicomImageSpec marked()
{
    DicomImageSpec s = ct();
    s.studyDescription = kMarker;
    return s;
}

struct HostileFile
{
    const char* name;
    std::function<void(const std::string&)> write;
    const char* error; // part of the import's error text; null: the file may open
};

const char* const kFailed = "Failed to read: ";

std::vector<HostileFile> hostileFiles()
{
    return {
        // GDCM fails an assertion on it: the reader crashes.
        {"meta_only_8_bytes",
         [](const std::string& p) { writeAll(p, std::string("\x02\x00\x00\x10\x00\x00\x00\x00", 8)); },
         "The reader stopped on meta_only_8_bytes.dcm: it crashed."},
        {"samples_per_pixel_5", [](const std::string& p) { writeImage(p, withExtra(ct(), 0x0028, 0x0002, "US", "5")); },
         ""},
        {"samples_per_pixel_2", [](const std::string& p) { writeImage(p, withExtra(ct(), 0x0028, 0x0002, "US", "2")); },
         ""},
        {"samples_per_pixel_as_text",
         [](const std::string& p) { writeImage(p, withExtra(ct(), 0x0028, 0x0002, "CS", "1")); }, ""},
        {"bits_allocated_as_double",
         [](const std::string& p) { writeImage(p, withExtra(ct(), 0x0028, 0x0100, "FD", "16")); }, ""},
        {"bits_stored_as_text",
         [](const std::string& p) { writeImage(p, withExtra(ct(), 0x0028, 0x0101, "LO", "16")); }, ""},
        {"orientation_as_words",
         [](const std::string& p) { writeImage(p, withExtra(ct(), 0x0020, 0x0037, "US", "1\\0\\0\\0\\1\\0")); }, ""},
        {"pixel_spacing_as_sequence_bytes",
         [](const std::string& p) { writeImage(p, withExtra(ct(), 0x0028, 0x0030, "OB", "1")); }, ""},
        {"rt_dose_without_number_of_frames",
         [](const std::string& p) {
             DicomImageSpec s = ct();
             s.modality = "RTDOSE";
             s.sopClassUID = "1.2.840.10008.5.1.4.1.1.481.2";
             s.pixels = ramp(16 * 3, 0);
             s.extra.push_back({0x0028, 0x0009, "AT", "3004\\000C"});
             s.extra.push_back({0x3004, 0x000C, "DS", "0\\1\\2"});
             writeImage(p, s);
         },
         ""},
        // An ACR-NEMA style data set: no preamble, no meta information.
        {"acr_nema_recognition_code",
         [](const std::string& p) {
             writeImage(p, withExtra(ct(), 0x0008, 0x0010, "SH", "ACR-NEMA 2.0"));
             const std::string bytes = readAll(p);
             const uint32_t metaLength = uint8_t(bytes[140]) | uint8_t(bytes[141]) << 8 | uint8_t(bytes[142]) << 16 |
                                         uint32_t(uint8_t(bytes[143])) << 24;
             writeAll(p, bytes.substr(144 + metaLength));
         },
         nullptr},
        {"garbled_jpeg_header",
         [](const std::string& p) {
             writeImage(p + ".src", ct(64));
             reencode(p + ".src", p, Syntax::JPEGLossless);
             std::string bytes = readAll(p);
             const size_t soi = bytes.find("\xFF\xD8\xFF");
             ASSERT_NE(soi, std::string::npos);
             for (size_t i = soi + 2; i < soi + 40 && i < bytes.size(); ++i)
                 bytes[i] = static_cast<char>(0xFF - (i * 37) % 251);
             writeAll(p, bytes);
         },
         ""},
        // GDCM reads a four-byte length after an unknown VR: here 0x43544150
        // ("PATC"), far beyond the file.
        {"unknown_vr_with_a_long_length",
         [](const std::string& p) {
             writeImage(p, marked());
             patch(p, kMarkerElement, std::string("\x08\x00\x30\x10WS\x08\x00", 8) + kMarker);
         },
         kFailed},
        // Items and delimiters outside any sequence.
        {"stray_item_tags",
         [](const std::string& p) {
             writeImage(p, marked());
             patch(p, kMarkerElement,
                   std::string("\xFE\xFF\x00\xE0\x00\x00\x00\x40\xFE\xFF\xDD\xE0\x00\x00\x00\x00", 16));
         },
         kFailed},
        {"native_65535_squared",
         [](const std::string& p) {
             DicomImageSpec s = ct();
             s.rows = s.cols = 65535;
             s.pixelBytes.assign(512, 1);
             writeImage(p, s);
         },
         "is larger than its pixel data or the limit of 1024 MB!"},
        {"rle_claims_2_gb",
         [](const std::string& p) {
             writeImage(p + ".src", ct(16));
             reencode(p + ".src", p, Syntax::RLE);
             patch(p, std::string("\x28\x00\x10\x00US\x02\x00\x10\x00", 10),
                   std::string("\x28\x00\x10\x00US\x02\x00\xFF\x7F", 10));
             patch(p, std::string("\x28\x00\x11\x00US\x02\x00\x10\x00", 10),
                   std::string("\x28\x00\x11\x00US\x02\x00\xFF\x7F", 10));
         },
         "is larger than its pixel data or the limit of 1024 MB!"},
        {"rle_expands_beyond_64_times",
         [](const std::string& p) {
             writeImage(p + ".src", ct(16));
             reencode(p + ".src", p, Syntax::RLE);
             patch(p, std::string("\x28\x00\x10\x00US\x02\x00\x10\x00", 10),
                   std::string("\x28\x00\x10\x00US\x02\x00\x00\x10", 10));
         },
         "is larger than its pixel data or the limit of 1024 MB!"},
        // Three private elements of 1.5 GB of zeros, deflated to 4 MB.
        {"deflate_bomb", [](const std::string& p) { lumoTest::writeDeflateBomb(p, ct(), 3, 3u << 29); },
         "inflates beyond the limit of 1024 MB!"},
        {"diffusion_20000_squared",
         [](const std::string& p) {
             DicomDiffusionSpec d = makeDiffusionSpec(2, 2);
             d.image.rows = d.image.cols = 20000;
             d.image.pixelBytes.assign(64, 1);
             writeDiffusion(p, d);
         },
         "is larger than its pixel data or the limit of 1024 MB!"},
    };
}

std::vector<std::string> filesOf(const lumoDicomFolderScan& scan)
{
    std::vector<std::string> all;
    for (const auto& group : scan.groups)
        all.insert(all.end(), group.begin(), group.end());
    std::sort(all.begin(), all.end());
    return all;
}

const lumoDicomGrouper::TagList kScanTags{ gdcm::Tag(0x0010, 0x0010), gdcm::Tag(0x0020, 0x000D),
                                           gdcm::Tag(0x0008, 0x0060), gdcm::Tag(0x0008, 0x0008),
                                           gdcm::Tag(0x0020, 0x0037) };

} // namespace

TEST(ModelHostileDicom, EachFileEndsInAClearErrorAlone)
{
    const std::string dir = scratchDir("hostile_files");
    for (const HostileFile& c : hostileFiles()) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name + ".dcm";
        c.write(path);
        const std::string error = importError(path);
        if (c.error) {
            EXPECT_FALSE(error.empty()) << "imported";
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
}

TEST(ModelHostileDicom, AHostileLaterFileOfASeriesEndsTheImportOrIsLeftOut)
{
    // Each kind replaces the third of five slices: the import either names
    // an error or opens the readable slices; the scan groups the others.
    for (const HostileFile& c : hostileFiles()) {
        SCOPED_TRACE(c.name);
        const std::string dir = scratchDir(std::string("hostile_series_") + c.name);
        std::vector<DicomImageSpec> specs = makeSeries("CT", 5);
        writeSeries(dir, specs);
        c.write(dir + "/img0002.dcm");
        ::unlink((dir + "/img0002.dcm.src").c_str());

        std::string error;
        std::unique_ptr<lumoAcquisitionAbstract> record;
        try {
            record.reset(importAcquisition(dir));
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        if (record) {
            auto* scalar = dynamic_cast<lumoAcquisition*>(record.get());
            ASSERT_NE(scalar, nullptr);
            EXPECT_EQ(scalar->getDimensions(2), c.error ? 4 : 5);
        } else {
            EXPECT_FALSE(error.empty());
        }

        const lumoDicomFolderScan scan = scanDicomFolder(dir, kScanTags);
        const std::vector<std::string> grouped = filesOf(scan);
        for (int i : { 0, 1, 3, 4 })
            EXPECT_TRUE(std::binary_search(grouped.begin(), grouped.end(),
                                           dir + "/img000" + std::to_string(i) + ".dcm"));
        EXPECT_EQ(scan.groups.size(), scan.table.size());
        // A file in no row is told: not read, with its reason, or counted
        // by the grouping tag it lacks.
        const std::string hostile = dir + "/img0002.dcm";
        if (!std::binary_search(grouped.begin(), grouped.end(), hostile)) {
            const bool unread = scan.unread.size() == 1 && scan.unread[0].path == hostile;
            EXPECT_TRUE(unread || (scan.unread.empty() && !scan.leftOut.empty()));
        } else {
            EXPECT_TRUE(scan.unread.empty());
        }
    }
}

TEST(ModelHostileDicom, AFileThatStopsTheReaderIsLeftOutOfTheFolder)
{
    // The 8-byte file stops GDCM in the scanner: the series still opens.
    const std::string dir = scratchDir("hostile_left_out");
    writeSeries(dir, makeSeries("CT", 4));
    writeAll(dir + "/aaa.dcm", std::string("\x02\x00\x00\x10\x00\x00\x00\x00", 8));
    std::unique_ptr<lumoAcquisition> a = importScalar(dir);
    EXPECT_EQ(a->getDimensions(2), 4);
    EXPECT_EQ(words(*a), [] {
        std::vector<uint16_t> v;
        for (int i = 0; i < 4; ++i)
            for (int p = 0; p < 16; ++p)
                v.push_back(static_cast<uint16_t>(i * 100 + p));
        return v;
    }());
    const lumoDicomFolderScan scan = scanDicomFolder(dir, kScanTags);
    EXPECT_EQ(filesOf(scan).size(), 4u);
    ASSERT_EQ(scan.unread.size(), 1u);
    EXPECT_EQ(scan.unread[0].path, dir + "/aaa.dcm");
    EXPECT_EQ(scan.unread[0].reason, lumoUnreadFile::StoppedReader);
}

TEST(ModelHostileDicom, LinksToFoldersAreNotFollowedAndBrokenLinksSkipped)
{
    const std::string dir = scratchDir("hostile_links");
    writeSeries(dir + "/series", makeSeries("CT", 6));
    ASSERT_EQ(::symlink("..", (dir + "/series/up").c_str()), 0);
    ASSERT_EQ(::symlink(".", (dir + "/series/self").c_str()), 0);
    ASSERT_EQ(::symlink((dir + "/nowhere").c_str(), (dir + "/series/img0000_broken.dcm").c_str()), 0);
    ASSERT_EQ(::symlink((dir + "/series/img0005.dcm").c_str(), (dir + "/img_link.dcm").c_str()), 0);

    const std::vector<std::string> listed = listFolderFiles(dir + "/series");
    EXPECT_EQ(listed.size(), 6u);
    EXPECT_EQ(listFolderFiles(dir).size(), 7u); // the link to a file is listed

    std::unique_ptr<lumoAcquisition> a = importScalar(dir + "/series");
    EXPECT_EQ(a->getDimensions(2), 6);
    EXPECT_EQ(filesOf(scanDicomFolder(dir + "/series", kScanTags)).size(), 6u);
}

TEST(ModelHostileDicom, UnevenSlicePositionsAreReported)
{
    // Slices 2 mm apart; a distance off by more than 1 % of it is a gap.
    struct Case
    {
        const char* name;
        std::vector<int> removed;
        size_t gaps;
        double shift = 0.0; // of slice 10's position along z, in mm
    };
    for (const Case& c : { Case{ "even", {}, 0 }, Case{ "five_missing", { 7, 8, 9, 10, 11 }, 1 },
                           Case{ "two_holes", { 3, 9 }, 2 }, Case{ "shifted_by_half_a_percent", {}, 0, 0.01 },
                           Case{ "shifted_by_five_percent", {}, 2, 0.1 } }) {
        SCOPED_TRACE(c.name);
        const std::string dir = scratchDir(std::string("hostile_gaps_") + c.name);
        std::vector<DicomImageSpec> all = makeSeries("CT", 20), kept;
        (*all[10].position)[2] += c.shift;
        for (int i = 0; i < 20; ++i)
            if (std::find(c.removed.begin(), c.removed.end(), i) == c.removed.end())
                kept.push_back(all[i]);
        writeSeries(dir, kept);
        std::vector<lumoSliceGap> gaps;
        std::unique_ptr<lumoAcquisitionAbstract> record(importAcquisition(dir, &gaps));
        ASSERT_EQ(gaps.size(), c.gaps);
        if (c.name == std::string("five_missing")) {
            EXPECT_EQ(gaps[0].after, 6u);
            EXPECT_DOUBLE_EQ(gaps[0].distance, 12.0);
            EXPECT_DOUBLE_EQ(gaps[0].expected, 2.0);
        }
        if (c.name == std::string("shifted_by_five_percent")) {
            EXPECT_EQ(gaps[0].after, 9u);
            EXPECT_NEAR(gaps[0].distance, 2.1, 1e-9);
            EXPECT_NEAR(gaps[1].distance, 1.9, 1e-9);
        }
    }
}

namespace {

// Environment variables for the reading children of one test.
class ScopedEnv
{
public:
    ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> vars)
    {
        for (const auto& v : vars) {
            m_names.push_back(v.first);
            ::setenv(v.first, v.second, 1);
        }
    }
    ~ScopedEnv()
    {
        for (const char* n : m_names)
            ::unsetenv(n);
    }

private:
    std::vector<const char*> m_names;
};

} // namespace

TEST(ModelHostileDicom, AReaderThatHangsOrCrashesIsStoppedAndTheUserToldWhereAndHow)
{
    // The worker hangs or crashes on "img0002.dcm" (test-only switches), as
    // GDCM looping or failing on a hostile file would. A hung one says
    // nothing more and is stopped after the allowed silence. Either way the
    // error names the file and what became of the reader; a folder scan
    // lists the file with that reason, and the folder opened after it (the
    // pre-processing dialog's "Open Image") hands the file to no child again.
    struct Case
    {
        const char* variable;
        const char* how;
        lumoUnreadFile::Reason reason;
    };
    for (const Case& c : {Case{"LUMO_DICOM_WORKER_HANG", "it stopped answering.", lumoUnreadFile::HungReader},
                          Case{"LUMO_DICOM_WORKER_CRASH", "it crashed.", lumoUnreadFile::StoppedReader}}) {
        SCOPED_TRACE(c.variable);
        const std::string dir = scratchDir(std::string("hostile_stops_") + c.variable);
        writeSeries(dir, makeSeries("CT", 5));
        const std::string file = dir + "/img0002.dcm";
        const std::string told = std::string("The reader stopped on img0002.dcm: ") + c.how;
        // The sentence after the names of the functions.
        auto sentence = [](const std::string& error) { return error.substr(error.rfind("-> ") + 3); };
        int calls = 0;
        setDicomWaitHook([&calls] { ++calls; });
        lumoDicomFolderScan scan;
        {
            const ScopedEnv env{{c.variable, "img0002.dcm"}, {"LUMO_DICOM_WORKER_SILENCE", "1"}};
            EXPECT_EQ(sentence(importError(file)), told);
            // The program waited in slices, calling the hook (a window keeps
            // painting), not in one blocking read.
            EXPECT_GE(calls, c.reason == lumoUnreadFile::HungReader ? 10 : 0);
            // A folder whose member stops the reader fails on that member.
            EXPECT_EQ(sentence(importError(dir)), told);
            // Files the child does not stop on read as before.
            EXPECT_TRUE(importError(dir + "/img0001.dcm").empty());
            scan = scanDicomFolder(dir, kScanTags);
        }
        setDicomWaitHook(nullptr);
        EXPECT_EQ(filesOf(scan).size(), 4u);
        ASSERT_EQ(scan.unread.size(), 1u);
        EXPECT_EQ(scan.unread[0].path, file);
        EXPECT_EQ(scan.unread[0].reason, c.reason);
        // The switch is off: read again, the file would open.
        EXPECT_EQ(sentence(importError(dir)), told);
        EXPECT_EQ(sentence(importError(file)), told);
        // Once changed, it is read again.
        std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(1));
        EXPECT_EQ(importScalar(dir)->getDimensions(2), 5);
    }
}

namespace {

// Children of this process, as the system lists them.
std::vector<pid_t> childProcesses()
{
    std::vector<pid_t> pids;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "children");
        pid_t pid = 0;
        while (in >> pid)
            pids.push_back(pid);
    }
    return pids;
}

char processState(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

// The most memory (KiB resident) any child of this process alive now has
// held.
long peakOfLiveChildren()
{
    long peak = 0;
    for (pid_t pid : childProcesses()) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("VmHWM:", 0) == 0)
                peak = std::max(peak, std::atol(line.c_str() + 6));
    }
    return peak;
}

} // namespace

TEST(ModelHostileDicom, ADeflateBombIsInflatedToTheLimitByOneChildAndNeverAgain)
{
    // 24 slices and a 25th of 5 MB whose three private elements inflate to
    // 1.5 GB of zeros each, four times the limit of 1 GB (a scanner reading
    // it holds them whole). Inflating stops at the limit, in small pieces:
    // the child stays far below it; the file is listed once with its
    // reason, no later child of the scan reads it (a file of another series
    // crashes the first two), nor the import after the scan (the
    // pre-processing dialog's "Open Image" on the one row).
    const std::string dir = scratchDir("hostile_deflate_bomb");
    const std::vector<DicomImageSpec> specs = makeSeries("CT", 25);
    writeSeries(dir, std::vector<DicomImageSpec>(specs.begin(), specs.begin() + 24));
    const std::string bomb = dir + "/img0024.dcm";
    lumoTest::writeDeflateBomb(bomb, specs[24], 3, 3u << 29);
    DicomImageSpec other = specs[0];
    other.seriesUID = "1.2.826.0.1.3680043.9.7539.2";
    writeImage(dir + "/other.dcm", other);
    // Every open of the file, by any process (with the closes, so that
    // opens one after the other are not merged into one event).
    const int opens = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(opens, 0);
    ASSERT_GE(::inotify_add_watch(opens, bomb.c_str(), IN_OPEN | IN_CLOSE_NOWRITE), 0);
    rusage reaped{};
    ::getrusage(RUSAGE_CHILDREN, &reaped);
    const long reapedBefore = reaped.ru_maxrss;
    long peak = 0; // KiB
    setDicomWaitHook([&peak] { peak = std::max(peak, peakOfLiveChildren()); });
    lumoDicomFolderScan scan;
    {
        const ScopedEnv env{{"LUMO_DICOM_WORKER_CRASH", "other.dcm"}};
        scan = scanDicomFolder(dir, kScanTags);
    }
    std::string error;
    std::unique_ptr<lumoAcquisitionAbstract> opened;
    try {
        opened.reset(importAcquisition(dir));
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    const std::string alone = importError(bomb);
    setDicomWaitHook(nullptr);
    peak = std::max(peak, peakOfLiveChildren());
    ::getrusage(RUSAGE_CHILDREN, &reaped);
    if (reaped.ru_maxrss > reapedBefore)
        peak = std::max(peak, reaped.ru_maxrss);

    EXPECT_LT(peak * 1024, static_cast<long>(lumoMaxPixelDataBytes / 2)) << peak << " KiB";
    ASSERT_EQ(scan.groups.size(), 1u);
    EXPECT_EQ(scan.groups[0].size(), 24u);
    ASSERT_EQ(scan.unread.size(), 2u);
    EXPECT_EQ(scan.unread[0].path, bomb);
    EXPECT_EQ(scan.unread[0].reason, lumoUnreadFile::Overinflated);
    EXPECT_EQ(scan.unread[1].path, dir + "/other.dcm");
    EXPECT_EQ(scan.unread[1].reason, lumoUnreadFile::StoppedReader);
    auto* volume = dynamic_cast<lumoAcquisition*>(opened.get());
    ASSERT_NE(volume, nullptr) << error;
    EXPECT_EQ(volume->getDimensions(2), 24);
    EXPECT_EQ(alone,
              "lumoDicomReader::importDicomImage -> The file " + bomb + " inflates beyond the limit of 1024 MB!");
    int openCount = 0;
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = ::read(opens, events, sizeof events)) > 0;)
        for (char* e = events; e < events + n; e += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(e)->len)
            openCount += (reinterpret_cast<inotify_event*>(e)->mask & IN_OPEN) ? 1 : 0;
    ::close(opens);
    EXPECT_EQ(openCount, 1);
}

TEST(ModelReadingChild, AChildStartedAheadOnlyServesWhereItWasStarted)
{
    const std::string dir = scratchDir("child_ahead");
    writeSeries(dir, makeSeries("CT", 4));
    std::unique_ptr<lumoAcquisitionAbstract> here(importAcquisitionInProcess(dir));
    const std::vector<uint16_t> expected = words(dynamic_cast<lumoAcquisition&>(*here));

    // The same volume as read in this process.
    prepareDicomWorker();
    EXPECT_EQ(words(*importScalar(dir)), expected);

    // A relative name is looked up where the program is now, not where the
    // waiting child was started.
    prepareDicomWorker();
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    const std::string relative = importError("img0001.dcm");
    ASSERT_EQ(::chdir(previous), 0);
    EXPECT_EQ(relative, "");

    // Switches set after it started take effect.
    prepareDicomWorker();
    {
        const ScopedEnv env{ { "LUMO_DICOM_WORKER_HANG", "*" }, { "LUMO_DICOM_WORKER_SILENCE", "1" } };
        EXPECT_NE(importError(dir + "/img0001.dcm").find("The reader stopped on img0001.dcm: it stopped answering."),
                  std::string::npos);
    }

    // Its listing goes where this process's output goes now.
    prepareDicomWorker();
    EXPECT_NE(captureStdout([&] { importScalar(dir); }).find("The directory " + dir + " is being processed"),
              std::string::npos);
}

TEST(ModelReadingChild, AChildStartedAheadThatWasKilledIsReplaced)
{
    const std::string dir = scratchDir("child_killed");
    writeSeries(dir, makeSeries("CT", 3));
    for (bool reaped : { false, true }) {
        prepareDicomWorker();
        const std::vector<pid_t> waiting = childProcesses();
        ASSERT_FALSE(waiting.empty());
        for (pid_t pid : waiting) {
            ::kill(pid, SIGKILL);
            if (reaped) {
                // Reaped by someone else: no longer a child of this process.
                ::waitpid(pid, nullptr, 0);
            } else {
                for (int i = 0; i < 500 && processState(pid) != 'Z'; ++i)
                    ::usleep(2000);
            }
        }
        EXPECT_EQ(importScalar(dir)->getDimensions(2), 3) << (reaped ? "reaped" : "zombie");
    }
}

TEST(ModelReadingChild, AChildStartedAheadHoldsNoOtherDescriptorOpen)
{
    const std::string dir = scratchDir("child_descriptors");
    writeSeries(dir, makeSeries("CT", 2));
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0); // inherited by children unless they close it
    // Above the numbers a child's own descriptors take.
    const int write = ::fcntl(ends[1], F_DUPFD, 20);
    ASSERT_GE(write, 20);
    ::close(ends[1]);
    ends[1] = write;
    importScalar(dir);          // starts the next waiting child meanwhile
    ::close(ends[1]);
    pollfd p{ ends[0], POLLIN, 0 };
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    char c = 0;
    EXPECT_EQ(::read(ends[0], &c, 1), 0) << "the write end is still open elsewhere";
    ::close(ends[0]);
}
