/*
 * Hands out the lines of a file or of a text in memory under a byte bound and a line bound, and
 * words the reason when one of them refuses. The constructor opens and checks the file and settles
 * a status; next() then takes lines from a buffer that fill() tops up. A status other than Ok is
 * final, because next() returns false at once from then on, and message() words it from the errno
 * or counts saved at the failure. The in-memory splitter applies the same line rules without a
 * reader, so a change to one belongs in the other.
 */
#include "utilities/lumoTextFileReader.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr std::size_t kChunk = 64 * 1024;
}

std::string lumoByteCountText(std::uint64_t bytes)
{
    const char *units[] = {"bytes", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    // Stops at the last unit, so 2048 TB stays in TB instead of running past the table.
    while (value >= 1024.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    char text[64];
    // 1536 prints as "1.5 KB" and 1024 as "1 KB"; from 10 up the fraction is rounded away, so
    // 13000 prints as "13 KB".
    if (unit == 0)
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    else if (value < 10.0 && value != static_cast<int>(value))
        std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    else
        std::snprintf(text, sizeof text, "%.0f %s", value, units[unit]);
    return text;
}

namespace {

// "1,048,577": a count with its thousands grouped.
std::string groupedCount(std::uint64_t n)
{
    std::string digits = std::to_string(n);
    // Works from the right, so an insertion does not shift the places still to come: 1048577 gets
    // commas at 4 and then at 1.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

// The bytes a rounded count such as "1.0 MB" stands for.
double shownBytes(const std::string &text)
{
    const char *units[] = {"bytes", "KB", "MB", "GB", "TB"};
    char *end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    const std::string unit = end ? std::string(end + (*end == ' ' ? 1 : 0)) : std::string();
    // Multiplies by 1024 for each unit passed before the match: "1.5 KB" gives 1536.
    for (const char *u : units) {
        if (unit == u)
            break;
        value *= 1024.0;
    }
    return value;
}

} // namespace

std::string lumoTooLargeText(std::uint64_t size, std::uint64_t limit)
{
    const std::string shownSize = lumoByteCountText(size);
    const std::string shownLimit = lumoByteCountText(limit);
    // Rounded figures that read as no larger than the limit ("1.0 MB" against
    // "1 MB") give way to the exact counts.
    if (shownBytes(shownSize) <= shownBytes(shownLimit))
        return "The file is too large: " + groupedCount(size) + " bytes; the limit is " + groupedCount(limit) +
               " bytes (" + shownLimit + ").";
    return "The file is too large: " + shownSize + "; the limit is " + shownLimit + ".";
}

lumoTextFileReader::lumoTextFileReader(const std::string &path, lumoTextLimits limits) : m_limits(limits)
{
    // O_NONBLOCK keeps the open itself from waiting, as it would on a pipe without a writer,
    // before the type check can refuse it.
    m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        m_errno = errno;
        m_status = NotOpen;
        return;
    }
    struct stat info;
    if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        m_status = NotRegular;
        return;
    }
    // A regular file never blocks; reads go on as plain reads.
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
    m_size = static_cast<std::uint64_t>(info.st_size);
    if (m_size == 0)
        m_status = Empty;
    else if (m_size > m_limits.maxFileBytes)
        m_status = TooLarge;
}

lumoTextFileReader::~lumoTextFileReader()
{
    // Also closes files the constructor refused after opening them; a failed open leaves a
    // negative descriptor.
    if (m_fd >= 0)
        ::close(m_fd);
}

// Drops the consumed bytes and appends up to kChunk new ones. False means end of file, a read
// error or a broken byte bound; next() tells them apart by m_status.
bool lumoTextFileReader::fill()
{
    if (m_pos > 0) {
        m_buffer.erase(0, m_pos);
        m_pos = 0;
    }
    const std::size_t old = m_buffer.size();
    m_buffer.resize(old + kChunk);
    ssize_t n;
    // A signal can interrupt the read before any data arrives; that is a retry, not an error.
    do
        n = ::read(m_fd, &m_buffer[old], kChunk);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        m_errno = errno;
        m_buffer.resize(old);
        m_status = ReadError;
        return false;
    }
    m_buffer.resize(old + static_cast<std::size_t>(n));
    // A short read is not the end; a read of zero bytes is.
    m_eof = n == 0;
    // A file that grows while it is read is held to the same bound.
    m_read += static_cast<std::uint64_t>(n);
    if (m_read > m_limits.maxFileBytes) {
        // message() reports m_size, so it takes the count that broke the bound in place of the
        // size seen at opening.
        m_size = m_read;
        m_status = TooLarge;
        return false;
    }
    return n > 0;
}

bool lumoTextFileReader::next(std::string &line)
{
    if (m_status != Ok)
        return false;
    std::size_t searched = m_pos;
    for (;;) {
        const std::size_t end = m_buffer.find('\n', searched);
        const std::size_t available = (end == std::string::npos ? m_buffer.size() : end) - m_pos;
        // A CR that ends what is there may end the line: it does not count.
        std::size_t length = available;
        if (length > 0 && m_buffer[m_pos + length - 1] == '\r')
            --length;
        // Tested even before a line feed is found, so a line without an end is refused early
        // instead of filling the buffer.
        if (length > m_limits.maxLineBytes) {
            // Counts the refused line too, so that message() names it.
            m_line += 1;
            m_status = LineTooLong;
            m_buffer.clear();
            m_pos = 0;
            return false;
        }
        if (end != std::string::npos) {
            line.assign(m_buffer, m_pos, length);
            m_pos = end + 1;
            ++m_line;
            return true;
        }
        if (m_eof || !fill()) {
            // With the status still Ok, fill() has met the end of the file; otherwise the partial
            // line is withheld.
            if (m_status != Ok)
                return false;
            if (m_pos >= m_buffer.size())
                return false;
            // The last line, without a line feed.
            line.assign(m_buffer, m_pos, std::string::npos);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            m_pos = m_buffer.size();
            ++m_line;
            return true;
        }
        // fill() has moved the unread text to the front, so the search goes on at the first new
        // byte instead of scanning a long line again for each chunk.
        searched = m_pos + available;
    }
}

std::string lumoTextFileReader::message() const
{
    switch (m_status) {
    case Ok:
        return std::string();
    case NotOpen:
        return std::string("The file could not be opened: ") + std::strerror(m_errno) + ".";
    case NotRegular:
        return "The file is not a regular file.";
    case Empty:
        return "The file is empty.";
    case TooLarge: return lumoTooLargeText(m_size, m_limits.maxFileBytes);
    case LineTooLong:
        return "Line " + std::to_string(m_line) + " is longer than " + std::to_string(m_limits.maxLineBytes) +
               " characters.";
    case ReadError:
        return std::string("The file could not be read: ") + std::strerror(m_errno) + ".";
    }
    return std::string();
}

lumoTextFileReader::Status lumoReadTextLines(const std::string &path, lumoTextLimits limits,
                                             const std::function<bool(const std::string &, int)> &visit,
                                             std::string *message)
{
    lumoTextFileReader reader(path, limits);
    std::string line;
    // A stop asked for by visit leaves the status Ok, just as reading to the end does.
    while (reader.next(line))
        if (!visit(line, reader.lineNumber()))
            break;
    if (message)
        *message = reader.message();
    return reader.status();
}

lumoTextFileReader::Status lumoSplitTextLines(const std::string &text, lumoTextLimits limits,
                                              const std::function<bool(const std::string &, int)> &visit,
                                              std::string *message)
{
    auto report = [&](lumoTextFileReader::Status status, const std::string &what) {
        if (message)
            *message = what;
        return status;
    };
    if (text.empty())
        return report(lumoTextFileReader::Empty, "The file is empty.");
    if (text.size() > limits.maxFileBytes)
        return report(lumoTextFileReader::TooLarge, lumoTooLargeText(text.size(), limits.maxFileBytes));
    std::size_t start = 0;
    int number = 0;
    // A text ending in a line feed brings start to text.size() here, so no empty line follows it.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string::npos;
        if (last)
            end = text.size();
        std::size_t length = end - start;
        if (length > 0 && text[end - 1] == '\r')
            --length;
        ++number;
        if (length > limits.maxLineBytes)
            return report(lumoTextFileReader::LineTooLong, "Line " + std::to_string(number) + " is longer than " +
                                                               std::to_string(limits.maxLineBytes) +
                                                               " characters.");
        if (!visit(text.substr(start, length), number))
            break;
        // On the last line end is text.size(), so this steps past it and ends the loop.
        start = end + 1;
    }
    return report(lumoTextFileReader::Ok, std::string());
}
