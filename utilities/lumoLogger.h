#ifndef LUMO_LOGGER_H
#define LUMO_LOGGER_H

#include <string>

// Message levels, lowest first.
namespace lumoLogLevel {
constexpr int TRACE = 0;
constexpr int DEBUG = 1;
constexpr int WARNING = 2;
constexpr int ERROR = 3;
constexpr int FATAL = 4;
} // namespace lumoLogLevel

// Leveled logger writing to the standard error stream and to "log.txt" in the
// working directory, each with its own threshold. The one instance is made
// during static initialisation of any program that links this file; making it
// creates or empties "log.txt" (a symbolic link or anything but a regular file
// of that name is left alone, said on the standard error stream, and the file
// part of the log is off). A FATAL message is thrown as
// std::runtime_error after it has been written.
class lumoLogger
{
public:
    static lumoLogger& getInstance();

    void setFileLevel(int level);
    void setConsoleLevel(int level);
    int getFileLevel() const { return m_fileLevel; }
    int getConsoleLevel() const { return m_consoleLevel; }

    void log(int level, const char* message);
    void log(int level, const std::string& message);

    // "TRACE" ... "FATAL"; throws std::invalid_argument for any other level.
    static const char* levelName(int level);

    lumoLogger(const lumoLogger&) = delete;
    lumoLogger& operator=(const lumoLogger&) = delete;

private:
    lumoLogger();
    ~lumoLogger();

    int m_fileLevel = lumoLogLevel::TRACE;
    int m_consoleLevel = lumoLogLevel::TRACE;
    int m_fd = -1;
};

#endif
