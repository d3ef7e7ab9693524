// The requests of the program: an import or a folder scan run in a reading
// child, again without the files that stopped an earlier one.
#include "model/lumoDicomChild.h"

#include "model/lumoDicomChildProcess.h"
#include "model/lumoDicomFileCheck.h"
#include "model/lumoDicomGrouper.h"
#include "model/lumoDicomReader.h"

#include <gdcmTag.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// The files a job leaves out: those that stopped an earlier child, and how,
// and those refused unread.
struct LeftOut
{
    std::map<std::string, lumoReaderStop> stopped;
    std::set<std::string> refused;
};

// Arguments of a child: the job, the path, the batch mode, the tags, then the
// files to leave out.
std::vector<std::string> childArgs(const char* job, const std::string& path, bool fileByFile,
                                   const lumoDicomGrouper::TagList& tags, const LeftOut& left)
{
    std::vector<std::string> args{ job, path, fileByFile ? "1" : "0", std::to_string(tags.size()) };
    for (const gdcm::Tag& t : tags)
        args.push_back(std::to_string(t.GetElementTag()));
    for (const auto& file : left.stopped)
        args.push_back(
            (file.second == lumoReaderStop::Hung ? lumoDicomWire::kLeftOutHung : lumoDicomWire::kLeftOutCrashed) +
            file.first);
    for (const std::string& file : left.refused)
        args.push_back(lumoDicomWire::kLeftOutRefused + file);
    return args;
}

// How often a folder is looked at again, leaving out a file each time.
const int kMaxRuns = 64;

lumoReaderStop howStopped(const lumoDicomRun& run)
{
    return run.hung ? lumoReaderStop::Hung : lumoReaderStop::Crashed;
}

// "/a//b/./" as "/a/b": the same folder for a prefix test.
std::string plainPath(const std::string& path)
{
    std::string plain;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '/' && !plain.empty() && plain.back() == '/')
            continue;
        if (path[i] == '.' && (plain.empty() || plain.back() == '/') && (i + 1 == path.size() || path[i + 1] == '/')) {
            ++i;
            continue;
        }
        plain += path[i];
    }
    while (plain.size() > 1 && plain.back() == '/')
        plain.pop_back();
    return plain;
}

// The files the last folder scan found that no child is to read again: those
// that stopped a child and those refused unread, each as it was then (a file
// changed since is read again).
struct Remembered
{
    lumoUnreadFile::Reason reason = lumoUnreadFile::StoppedReader;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{}, changed{};
};

struct Memory
{
    std::mutex lock;
    std::map<std::string, Remembered> files; // by plainPath
};

Memory& memory()
{
    static Memory* m = new Memory; // lives until the program ends
    return *m;
}

bool remembersFile(lumoUnreadFile::Reason reason)
{
    return reason == lumoUnreadFile::StoppedReader || reason == lumoUnreadFile::HungReader ||
           reason == lumoUnreadFile::Overinflated;
}

void rememberScan(const std::vector<lumoUnreadFile>& unread)
{
    std::map<std::string, Remembered> files;
    for (const lumoUnreadFile& file : unread) {
        struct stat st;
        if (!remembersFile(file.reason) || ::stat(file.path.c_str(), &st) != 0)
            continue;
        Remembered r;
        r.reason = file.reason;
        r.device = st.st_dev;
        r.inode = st.st_ino;
        r.size = st.st_size;
        r.modified = st.st_mtim;
        r.changed = st.st_ctim;
        files[plainPath(file.path)] = r;
    }
    Memory& m = memory();
    std::lock_guard<std::mutex> guard(m.lock);
    m.files.swap(files);
}

bool unchanged(const Remembered& r, const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && r.device == st.st_dev && r.inode == st.st_ino && r.size == st.st_size &&
           r.modified.tv_sec == st.st_mtim.tv_sec && r.modified.tv_nsec == st.st_mtim.tv_nsec &&
           r.changed.tv_sec == st.st_ctim.tv_sec && r.changed.tv_nsec == st.st_ctim.tv_nsec;
}

// The reason the last scan left `file` out, while it is as it was then.
std::optional<lumoUnreadFile::Reason> rememberedFile(const std::string& file)
{
    Memory& m = memory();
    std::lock_guard<std::mutex> guard(m.lock);
    const auto found = m.files.find(plainPath(file));
    if (found == m.files.end() || !unchanged(found->second, file))
        return std::nullopt;
    return found->second.reason;
}

// The remembered files below `folder`, named as a listing of `folder` names
// them.
LeftOut rememberedBelow(const std::string& folder)
{
    LeftOut left;
    const std::string below = plainPath(folder) + "/";
    const std::string prefix = (!folder.empty() && folder.back() == '/') ? folder : folder + "/";
    Memory& m = memory();
    std::lock_guard<std::mutex> guard(m.lock);
    for (auto f = m.files.lower_bound(below); f != m.files.end() && f->first.compare(0, below.size(), below) == 0;
         ++f) {
        const std::string file = prefix + f->first.substr(below.size());
        if (!unchanged(f->second, file))
            continue;
        if (f->second.reason == lumoUnreadFile::Overinflated)
            left.refused.insert(file);
        else
            left.stopped[file] =
                f->second.reason == lumoUnreadFile::HungReader ? lumoReaderStop::Hung : lumoReaderStop::Crashed;
    }
    return left;
}

// The files a scan's children stopped on or refused, as the scan lists them.
void addLeftOut(std::vector<lumoUnreadFile>& unread, const LeftOut& left)
{
    std::set<std::string> listed;
    for (const lumoUnreadFile& file : unread)
        listed.insert(file.path);
    for (const auto& file : left.stopped)
        if (listed.insert(file.first).second)
            unread.push_back({file.first, file.second == lumoReaderStop::Hung ? lumoUnreadFile::HungReader
                                                                              : lumoUnreadFile::StoppedReader});
    for (const std::string& file : left.refused)
        if (listed.insert(file).second)
            unread.push_back({file, lumoUnreadFile::Overinflated});
    std::sort(unread.begin(), unread.end(),
              [](const lumoUnreadFile& a, const lumoUnreadFile& b) { return a.path < b.path; });
}

} // namespace

std::string dicomReaderStoppedText(const std::string& file, const std::string& read, lumoReaderStop how)
{
    const std::string folder = plainPath(read) + "/";
    const std::string plain = plainPath(file);
    const std::string name = plain.size() > folder.size() && plain.compare(0, folder.size(), folder) == 0
                                 ? plain.substr(folder.size())
                                 : plain.substr(plain.find_last_of('/') + 1);
    return "The reader stopped on " + name + ": " +
           (how == lumoReaderStop::Hung ? "it stopped answering." : "it crashed.");
}

lumoAcquisitionAbstract* importAcquisition(std::string path, std::vector<lumoSliceGap>* gaps)
{
    const std::string who = "lumoDicomReader::importDicomImage -> ";
    const std::string failed = who + "Failed to read: ";
    struct stat st;
    const bool file = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    LeftOut left;
    if (file) {
        // A file the last folder scan left out is not read again.
        if (const std::optional<lumoUnreadFile::Reason> reason = rememberedFile(path))
            throw std::runtime_error(
                who + (*reason == lumoUnreadFile::Overinflated
                           ? lumoOverinflatedText(path)
                           : dicomReaderStoppedText(path, path,
                                                    *reason == lumoUnreadFile::HungReader ? lumoReaderStop::Hung
                                                                                          : lumoReaderStop::Crashed)));
        // A single file cut short or oversized is refused here already: the
        // walk is ours, and no child is needed to find that. A deflated one
        // is inflated to be walked: the child does that, once.
        if (!dicomFileIsDeflated(path))
            requireCompleteDicomFile(path, who);
    } else {
        left = rememberedBelow(path);
    }
    bool fileByFile = false;
    for (int i = 0; i < kMaxRuns; ++i) {
        lumoDicomRun run = runDicomJob(childArgs("import", path, fileByFile, {}, left));
        if (run.unallocated > 0)
            throw std::runtime_error(who + lumoNotEnoughMemoryText(run.unallocated));
        if (run.ended && run.failed)
            throw std::runtime_error(run.error);
        if (run.ended && run.record) {
            if (gaps)
                *gaps = run.gaps;
            return run.record.release();
        }
        if (run.ended)
            throw std::runtime_error(failed + path);
        // The child died, or was stopped.
        const lumoReaderStop how = howStopped(run);
        if (run.step == lumoDicomStep::Listed && !run.file.empty() && !left.stopped.count(run.file)) {
            std::cerr << who << dicomReaderStoppedText(run.file, path, how) << std::endl;
            left.stopped[run.file] = how;
        } else if (run.step == lumoDicomStep::Batch && !fileByFile) {
            fileByFile = true;
        } else {
            throw std::runtime_error(who + dicomReaderStoppedText(run.file.empty() ? path : run.file, path, how));
        }
    }
    throw std::runtime_error(failed + path);
}

lumoDicomFolderScan scanDicomFolder(const std::string& folder, const lumoDicomGrouper::TagList& tags)
{
    // What stopped a child or was refused unread is handed to no later one.
    LeftOut left;
    bool fileByFile = false;
    for (int i = 0; i < kMaxRuns; ++i) {
        lumoDicomRun run;
        try {
            run = runDicomJob(childArgs("scan", folder, fileByFile, tags, left));
        } catch (const std::runtime_error& e) {
            std::cerr << e.what() << std::endl;
            return lumoDicomFolderScan();
        }
        left.refused.insert(run.refused.begin(), run.refused.end());
        if (run.ended) {
            addLeftOut(run.scan.unread, left);
            rememberScan(run.scan.unread);
            return std::move(run.scan);
        }
        const lumoReaderStop how = howStopped(run);
        if (run.step == lumoDicomStep::Listed && !run.file.empty() && !left.stopped.count(run.file)) {
            std::cerr << dicomReaderStoppedText(run.file, folder, how) << std::endl;
            left.stopped[run.file] = how;
        } else if (run.step == lumoDicomStep::Batch && !fileByFile) {
            fileByFile = true;
        } else {
            break;
        }
    }
    std::cerr << "Failed to read: " << folder << std::endl;
    lumoDicomFolderScan scan;
    addLeftOut(scan.unread, left);
    rememberScan(scan.unread);
    return scan;
}
