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
#include <set>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Arguments of a child: the job, the path, the batch mode, the tags, then the
// files to leave out.
std::vector<std::string> childArgs(const char* job, const std::string& path, bool fileByFile,
                                   const lumoDicomGrouper::TagList& tags, const std::set<std::string>& excluded)
{
    std::vector<std::string> args{ job, path, fileByFile ? "1" : "0", std::to_string(tags.size()) };
    for (const gdcm::Tag& t : tags)
        args.push_back(std::to_string(t.GetElementTag()));
    args.insert(args.end(), excluded.begin(), excluded.end());
    return args;
}

// How often a folder is looked at again, leaving out a file each time.
const int kMaxRuns = 64;

} // namespace

lumoAcquisitionAbstract* importAcquisition(std::string path, std::vector<lumoSliceGap>* gaps)
{
    const std::string failed = "lumoDicomReader::importDicomImage -> Failed to read: ";
    // A single file cut short or oversized is refused here already: the walk
    // is ours, and no child is needed to find that.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        requireCompleteDicomFile(path, "lumoDicomReader::importDicomImage -> ");
    std::set<std::string> excluded;
    bool fileByFile = false;
    for (int i = 0; i < kMaxRuns; ++i) {
        lumoDicomRun run = runDicomJob(childArgs("import", path, fileByFile, {}, excluded));
        if (run.unallocated > 0)
            throw std::runtime_error("lumoDicomReader::importDicomImage -> " +
                                     lumoNotEnoughMemoryText(run.unallocated));
        if (run.ended && run.failed)
            throw std::runtime_error(run.error);
        if (run.ended && run.record) {
            if (gaps)
                *gaps = run.gaps;
            return run.record.release();
        }
        if (run.ended)
            throw std::runtime_error(failed + path);
        // The child died.
        if (run.step == lumoDicomStep::Listed && !run.file.empty() && !excluded.count(run.file)) {
            std::cerr << failed << run.file << std::endl;
            excluded.insert(run.file);
        } else if (run.step == lumoDicomStep::Batch && !fileByFile) {
            fileByFile = true;
        } else {
            throw std::runtime_error(failed + (run.file.empty() ? path : run.file));
        }
    }
    throw std::runtime_error(failed + path);
}

lumoDicomFolderScan scanDicomFolder(const std::string& folder, const lumoDicomGrouper::TagList& tags)
{
    std::set<std::string> excluded;
    bool fileByFile = false;
    for (int i = 0; i < kMaxRuns; ++i) {
        lumoDicomRun run;
        try {
            run = runDicomJob(childArgs("scan", folder, fileByFile, tags, excluded));
        } catch (const std::runtime_error& e) {
            std::cerr << e.what() << std::endl;
            return lumoDicomFolderScan();
        }
        if (run.ended) {
            // The files that stopped a child are not read either.
            for (const std::string& file : excluded)
                run.scan.unread.push_back({file, lumoUnreadFile::StoppedReader});
            std::sort(run.scan.unread.begin(), run.scan.unread.end(),
                      [](const lumoUnreadFile& a, const lumoUnreadFile& b) { return a.path < b.path; });
            return std::move(run.scan);
        }
        if (run.step == lumoDicomStep::Listed && !run.file.empty() && !excluded.count(run.file)) {
            std::cerr << "Failed to read: " << run.file << std::endl;
            excluded.insert(run.file);
        } else if (run.step == lumoDicomStep::Batch && !fileByFile) {
            fileByFile = true;
        } else {
            break;
        }
    }
    std::cerr << "Failed to read: " << folder << std::endl;
    return lumoDicomFolderScan();
}
