#include "utilities/lumoLogger.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const char* const kLogFile = "log.txt";
}

lumoLogger::lumoLogger()
{
    // Create or empty the file, then keep it open for appending, so that
    // lines other writers add to "log.txt" are never overwritten. The name
    // is fixed in the working folder: a link of that name, or anything but
    // a regular file, is left alone and the log goes to the console only.
    m_fd = ::open(kLogFile, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        const int code = errno;
        std::cerr << "The log file " << kLogFile
                  << (code == ELOOP ? " is a symbolic link and is not written through"
                                    : " cannot be opened: " + std::string(std::strerror(code)))
                  << "; the log goes to the console only." << std::endl;
        return;
    }
    struct stat info;
    if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        std::cerr << "The log file " << kLogFile << " is not a regular file and is not written; the log goes to "
                  << "the console only." << std::endl;
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
    if (::ftruncate(m_fd, 0) != 0)
        std::cerr << "The log file " << kLogFile << " could not be emptied: " << std::strerror(errno) << std::endl;
}

lumoLogger::~lumoLogger()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

lumoLogger& lumoLogger::getInstance()
{
    static lumoLogger instance;
    return instance;
}

void lumoLogger::setFileLevel(int level)
{
    m_fileLevel = level;
}

void lumoLogger::setConsoleLevel(int level)
{
    m_consoleLevel = level;
}

const char* lumoLogger::levelName(int level)
{
    switch (level) {
    case lumoLogLevel::TRACE: return "TRACE";
    case lumoLogLevel::DEBUG: return "DEBUG";
    case lumoLogLevel::WARNING: return "WARNING";
    case lumoLogLevel::ERROR: return "ERROR";
    case lumoLogLevel::FATAL: return "FATAL";
    default: throw std::invalid_argument("wrong loglevel used!");
    }
}

void lumoLogger::log(int level, const char* message)
{
    const char* text = message ? message : "";
    if (level >= m_consoleLevel)
        std::cerr << levelName(level) << ' ' << text << std::endl;
    if (level >= m_fileLevel && m_fd >= 0) {
        // One write per line; a failed write loses the line only.
        const std::string line = std::string(levelName(level)) + ' ' + text + '\n';
        std::size_t done = 0;
        while (done < line.size()) {
            const ssize_t n = ::write(m_fd, line.data() + done, line.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
    }
    if (level > lumoLogLevel::ERROR)
        throw std::runtime_error(text);
}

void lumoLogger::log(int level, const std::string& message)
{
    log(level, message.c_str());
}

namespace {
// Made during static initialisation: "log.txt" is created or emptied at start.
lumoLogger& s_logger = lumoLogger::getInstance();
} // namespace
