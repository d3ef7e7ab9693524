#include "utilities/lumoLogger.h"

#include <iostream>
#include <stdexcept>

namespace {
const char* const kLogFile = "log.txt";
}

lumoLogger::lumoLogger()
{
    // Empty the file, then keep it open for appending, so that lines other
    // writers add to "log.txt" are never overwritten.
    std::ofstream(kLogFile, std::ios::out | std::ios::trunc);
    m_file.open(kLogFile, std::ios::out | std::ios::app);
}

lumoLogger::~lumoLogger() = default;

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
    if (level >= m_fileLevel)
        m_file << levelName(level) << ' ' << text << std::endl;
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
