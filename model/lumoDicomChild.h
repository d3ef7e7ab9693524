#ifndef LUMO_DICOM_CHILD_H
#define LUMO_DICOM_CHILD_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// GDCM ends the process on some malformed files (failed assertions, which
// no catch can stop). Imports and folder scans therefore run in a child
// process - the helper "lumo-dicom-worker" beside the program, started ahead
// and serving job after job while the program's surroundings stay the same,
// or a fork of the program when the helper cannot be started - that hands
// its result back through a pipe. A child that dies, or sends nothing for
// two minutes once started (hung), is stopped and reported, and the program
// keeps running; a child ends with the program.
//
// A request goes down one way and its answer comes back up the same way:
// importAcquisition / scanDicomFolder (lumoDicomChild.cpp) -> a child taken
// or started (lumoDicomChildProcess) -> the job handed over and the child's
// messages read to its end (lumoDicomWire::runJob) -> the child's side
// (lumoDicomWorkerSide.cpp). The child decodes a volume into memory on large
// pages and tells its size at the first member, so that the program makes
// the record's memory ready while the child reads the rest; the program then
// copies the samples straight out of the child's memory (process_vm_readv);
// where the system refuses that, they come through the pipe.

// Called every few tens of milliseconds while the program waits for a child
// (e.g. to keep a window painted); empty: none. Set it on the thread that
// imports.
void setDicomWaitHook(std::function<void()> hook);

// The volume a reading child reads, as it tells it as soon as it knows it
// (at the first file of a series, before the samples): columns, rows,
// slices and bytes a sample, as the file stores them.
struct lumoVolumeShape
{
    uint32_t columns = 0, rows = 0, slices = 0, bytesPerSample = 0;
};
// Called on the importing thread when the child tells the volume's shape,
// while it goes on reading (e.g. to make the volume's texture meanwhile);
// empty: none. Not called for an import in this process.
void setDicomVolumeShapeHook(std::function<void(const lumoVolumeShape&)> hook);

// Starts a reading child ahead, which waits for the next import or scan: the
// DICOM library's start-up is then paid before the user asks. Imports and
// scans start the next one themselves; no-op when one waits already.
void prepareDicomWorker();

// What the child is about to hand to GDCM, told to the parent first: if the
// child dies there, the parent knows which file and what to do about it.
enum class lumoDicomStep : unsigned char {
    Listed = 0, // a file of a folder listing: left out of the listing next time
    Member = 1, // a file that must be read: the import fails on it
    Batch = 2,  // a batch of files (the scanner): looked at one by one next time
    Clear = 3,  // nothing at risk
    Refused = 4 // a file refused unread (its data inflate beyond the limit):
                // no later child of the scan looks at it; the step at risk
                // stays the one announced before
};

// No-op outside a child.
void announceDicomStep(lumoDicomStep step, const std::string& file = std::string());
// A file of the batch announced last, about to be read on any thread: the
// parent is told nothing (a child that dies in a batch is followed by one
// that reads file by file).
void announceDicomBatchFile(const std::string& file);

// How a reading child stopped on a file.
enum class lumoReaderStop : unsigned char {
    Crashed, // it died
    Hung     // it sent nothing for too long and was stopped
};
// "The reader stopped on dwi.dcm: it crashed." (or "...: it stopped
// answering."): `file` named below the folder `read` (the file or folder
// the program was asked to read), else by its name.
std::string dicomReaderStoppedText(const std::string& file, const std::string& read, lumoReaderStop how);
// True in a child asked to read file by file: an earlier one died in a
// batch.
bool dicomFilesOneByOne();
class lumoAcquisition;
// Gives `acquisition` a buffer of at least `words` words for its volume,
// with the first `keep` bytes of its present samples (which it frees) and
// the last word zero. The buffer is asked for on large pages.
void takeVolumeWords(lumoAcquisition& acquisition, size_t words, size_t keep);

namespace gdcm {
class Scanner;
class Tag;
}
// scanner.Scan(names) for `tags` (added to the scanner), announced as a
// batch; when asked, each file is first scanned alone, announced as Listed.
bool scanAnnounced(gdcm::Scanner& scanner, const std::vector<std::string>& names, const std::vector<gdcm::Tag>& tags);

// listFolderFiles without the files that stopped an earlier child or that
// an earlier folder scan refused unread.
std::vector<std::string> listDicomFolder(const std::string& folder);
// The files that stopped an earlier child, and how (empty outside a child).
const std::map<std::string, lumoReaderStop>& leftOutDicomFiles();

// The child's work: `args` as the parent passes them, the result written to
// `fd`, the parent's answers read from `replyFd` (-1: none; the samples then
// go through `fd` too); args {"--wait-for-job"}: a child started ahead, which
// first reads them from `replyFd`. Returns the exit code.
int runDicomWorker(int fd, const std::vector<std::string>& args, int replyFd = -1);

#endif
