/*
 * Replaces a file in one step by writing a hidden temporary file in the same folder and renaming
 * it over the target. The order is open(), any number of write() calls, then commit(); the
 * descriptor and the temporary name carry the state between them. Each failing step goes through
 * fail(), which records the reason and calls discard(), so later calls return false and the first
 * reason stays. The destructor discards too, so an object dropped before commit() leaves the
 * target alone.
 */
#include "utilities/lumoAtomicFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string folderOf(const std::string &path)
{
    // "a.txt" gives ".", "/a.txt" gives "/" and "/data/a.txt" gives "/data".
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The longest file name the folder takes, in bytes.
std::size_t nameLimit(const std::string &folder)
{
    // pathconf gives -1 both on an error and when there is no limit; NAME_MAX stands in for
    // either.
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : static_cast<std::size_t>(NAME_MAX);
}

// Why the temporary file could not be made beside target.
std::string creationFailure(const std::string &target, int code)
{
    switch (code) {
    case ENAMETOOLONG: return "The name " + target + " is too long for the file system";
    case ENOSPC:
    case EDQUOT: return "There is no room on the disk for " + target;
    case EMFILE:
    case ENFILE: return "Too many files are open to write " + target;
    default: return "The folder of " + target + " cannot be written";
    }
}

mode_t currentUmask()
{
    // The mask can only be read by setting it, so it is set to 0 and put back at once. It belongs
    // to the whole process: a file another thread makes in between gets no mask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

} // namespace

lumoAtomicFile::~lumoAtomicFile()
{
    discard();
}

bool lumoAtomicFile::fail(const std::string &what, int code)
{
    // The message is built from the code passed in, before discard() makes system calls that may
    // change errno.
    m_error = code ? what + ": " + std::strerror(code) + "." : what + ".";
    m_failed = true;
    discard();
    return false;
}

bool lumoAtomicFile::open(const std::string &path, lumoLinkPolicy links)
{
    // A file still open from an earlier open() is dropped, so one object can write several files
    // in turn.
    discard();
    m_error.clear();
    m_failed = false;
    if (path.empty())
        return fail("No file name was given", 0);
    m_target = path;

    struct stat info;
    // Mode for a new file, as a plain open would give it: with umask 022, 0666 becomes 0644.
    mode_t mode = 0666 & ~currentUmask();
    // lstat looks at the link itself; stat would follow it and the refusal below could never
    // apply.
    if (::lstat(path.c_str(), &info) == 0) {
        if (S_ISLNK(info.st_mode)) {
            if (links == lumoLinkPolicy::Refuse)
                return fail("The file " + path + " is a symbolic link and is not written through", 0);
            char resolved[PATH_MAX];
            if (!::realpath(path.c_str(), resolved))
                return fail("The link " + path + " points to no file", errno);
            // The rename must hit the file behind the link, or it would replace the link. info is
            // read again so that the type check and the mode below concern that file.
            m_target = resolved;
            if (::stat(m_target.c_str(), &info) != 0)
                return fail("The file " + m_target + " cannot be reached", errno);
        }
        if (!S_ISREG(info.st_mode))
            return fail("The file " + m_target + " is not a regular file", 0);
        // An existing file hands its permission bits on to its replacement.
        mode = info.st_mode & 07777;
    } else if (errno == ENAMETOOLONG) {
        return fail(creationFailure(path, errno), errno);
    } else if (errno != ENOENT) {
        return fail("The file " + path + " cannot be reached", errno);
    }

    // The temporary file lies in the target's folder, so that the rename is
    // atomic, and is named after the target where that name fits the folder;
    // a target whose name is at the folder's limit gets a short one.
    const std::string folder = folderOf(m_target);
    const std::string base = nameOf(m_target);
    const std::size_t limit = nameLimit(folder);
    if (base.size() > limit)
        return fail("The name of " + m_target + " is " + std::to_string(base.size()) +
                        " bytes long; its folder takes names of at most " + std::to_string(limit) + " bytes",
                    0);
    // The added dot and suffix take 8 bytes: with a limit of 255, a base of up to 247 bytes keeps
    // its name here.
    std::string temporary = "." + base + ".XXXXXX";
    if (temporary.size() > limit)
        temporary = ".lumo-XXXXXX";
    const std::string pattern = folder + "/" + temporary;
    // mkostemp writes the chosen name over the X's, so it needs a writable, terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    m_fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (m_fd < 0) {
        // Saved first, since building the message may change errno.
        const int code = errno;
        return fail(creationFailure(m_target, code), code);
    }
    m_temporary = name.data();
    ::fchmod(m_fd, mode);
    return true;
}

bool lumoAtomicFile::write(const char *data, std::size_t size)
{
    // After a failure the first reason is kept; "not open" is reported only when nothing failed
    // before.
    if (m_fd < 0)
        return m_failed ? false : fail("The file is not open", 0);
    std::size_t done = 0;
    while (done < size) {
        // A write may take fewer bytes than asked, so the loop goes on from where it stopped.
        const ssize_t n = ::write(m_fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno and would loop for ever; it is reported as a full disk.
        if (n <= 0)
            return fail("The file " + m_target + " could not be written", n < 0 ? errno : ENOSPC);
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool lumoAtomicFile::commit()
{
    if (m_fd < 0)
        return m_failed ? false : fail("The file is not open", 0);
    // The data must be on disk before the rename, or a crash could leave the new name on
    // incomplete content.
    if (::fsync(m_fd) != 0)
        return fail("The file " + m_target + " could not be written", errno);
    const int fd = m_fd;
    // Cleared before close, so that discard() does not close the same descriptor again if close
    // reports an error.
    m_fd = -1;
    if (::close(fd) != 0)
        return fail("The file " + m_target + " could not be written", errno);
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        return fail("The file " + m_target + " could not be replaced", errno);
    // The temporary name no longer exists; clearing it keeps discard() from unlinking it later.
    m_temporary.clear();
    // The rename itself reaches the disk with its folder.
    const int folder = ::open(folderOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

void lumoAtomicFile::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}

bool lumoWriteFileAtomically(const std::string &path, const std::string &data, std::string *error,
                             lumoLinkPolicy links)
{
    lumoAtomicFile file;
    // Each step runs only if the one before succeeded; on failure the destructor finds nothing
    // left to remove.
    const bool ok = file.open(path, links) && file.write(data) && file.commit();
    if (!ok && error)
        *error = file.error();
    return ok;
}
