#ifndef LUMO_TEXT_FILE_READER_H
#define LUMO_TEXT_FILE_READER_H

// Reads a text file line by line within two bounds: the file's size and
// each line's length. Memory stays within one read buffer and one line,
// whatever the file holds. A line ends at LF; a CR before the LF is dropped;
// a final LF starts no line. Devices, pipes and folders are refused, so a
// read never blocks.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct lumoTextLimits {
    std::uint64_t maxFileBytes;
    std::size_t maxLineBytes;
};

class lumoTextFileReader {
public:
    enum Status { Ok, NotOpen, NotRegular, Empty, TooLarge, LineTooLong, ReadError };

    lumoTextFileReader(const std::string &path, lumoTextLimits limits);
    ~lumoTextFileReader();
    lumoTextFileReader(const lumoTextFileReader &) = delete;
    lumoTextFileReader &operator=(const lumoTextFileReader &) = delete;

    // The next line into line; false at the end of the file or when a bound
    // or an error stops the read (status() then says which).
    bool next(std::string &line);

    Status status() const { return m_status; }
    bool failed() const { return m_status != Ok; }
    // Number, from 1, of the last line returned (or of the line that broke
    // the length bound).
    int lineNumber() const { return m_line; }
    std::uint64_t fileSize() const { return m_size; }
    const lumoTextLimits &limits() const { return m_limits; }

    // One sentence on why the read stopped; empty while status() is Ok.
    std::string message() const;

private:
    bool fill();

    lumoTextLimits m_limits;
    int m_fd = -1;
    Status m_status = Ok;
    int m_errno = 0;
    std::uint64_t m_size = 0;
    std::uint64_t m_read = 0;
    int m_line = 0;
    std::string m_buffer;
    std::size_t m_pos = 0;
    bool m_eof = false;
};

// Reads the whole file through a reader: visit(line, number) for each line
// until it returns false. Returns the reader's final status; message, when
// given, gets its message.
lumoTextFileReader::Status lumoReadTextLines(const std::string &path, lumoTextLimits limits,
                                             const std::function<bool(const std::string &, int)> &visit,
                                             std::string *message = nullptr);

// The same splitting for a text already in memory (compiled-in resources),
// within the same line bound; a text longer than maxFileBytes is refused.
lumoTextFileReader::Status lumoSplitTextLines(const std::string &text, lumoTextLimits limits,
                                              const std::function<bool(const std::string &, int)> &visit,
                                              std::string *message = nullptr);

// "12 MB", "1.5 GB": a byte count as a reader's message gives it.
std::string lumoByteCountText(std::uint64_t bytes);
// "The file is too large: 3 GB; the limit is 64 MB.", with the exact byte
// counts where the rounded ones would read as no larger than the limit.
std::string lumoTooLargeText(std::uint64_t size, std::uint64_t limit);

#endif // LUMO_TEXT_FILE_READER_H
