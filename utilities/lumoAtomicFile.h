#ifndef LUMO_ATOMIC_FILE_H
#define LUMO_ATOMIC_FILE_H

// Writes a file so that the old one is never lost: the bytes go to a
// temporary file beside the target, which is flushed to disk and renamed over
// the target only once it is complete. On any failure the temporary file is
// removed and the target is left as it was.

#include <cstddef>
#include <string>

enum class lumoLinkPolicy {
    // A symbolic link is written through: its target gets the new content.
    Follow,
    // A symbolic link is refused (files with fixed names in the working
    // folder, which a link could send elsewhere).
    Refuse
};

class lumoAtomicFile {
public:
    lumoAtomicFile() = default;
    ~lumoAtomicFile();
    lumoAtomicFile(const lumoAtomicFile &) = delete;
    lumoAtomicFile &operator=(const lumoAtomicFile &) = delete;

    // Makes the temporary file beside the target (named after it, or short
    // when that name would not fit the folder); false (with error(), which
    // says why) when the target is not a regular file, is a refused link,
    // has a name its folder cannot take, or the file cannot be made there.
    bool open(const std::string &path, lumoLinkPolicy links = lumoLinkPolicy::Follow);
    bool write(const char *data, std::size_t size);
    bool write(const std::string &data) { return write(data.data(), data.size()); }
    // Flushes, closes and renames over the target. After a failure of any
    // step the temporary file is gone and the target unchanged.
    bool commit();
    // Drops the temporary file; the target stays as it was.
    void discard();

    bool isOpen() const { return m_fd >= 0; }
    // The file that commit() replaces (a followed link's target).
    const std::string &target() const { return m_target; }
    // Why the last step failed, in one sentence.
    const std::string &error() const { return m_error; }

private:
    bool fail(const std::string &what, int code);

    int m_fd = -1;
    std::string m_target;
    std::string m_temporary;
    std::string m_error;
    bool m_failed = false;
};

// The whole of data written with lumoAtomicFile; error, when given, gets the
// reason of a failure.
bool lumoWriteFileAtomically(const std::string &path, const std::string &data, std::string *error = nullptr,
                             lumoLinkPolicy links = lumoLinkPolicy::Follow);

#endif // LUMO_ATOMIC_FILE_H
