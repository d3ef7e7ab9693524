// The leveled logger: thresholds, destinations, failures and the log file
// that each start of the program empties.
#include "utilities/lumoLogger.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Reads log.txt from the working folder in binary, so that line ends are compared byte for byte. A
// file that cannot be opened gives an empty string, the same as an empty file.
std::string logText()
{
    std::ifstream in("log.txt", std::ios::binary);
    std::ostringstream os;
    os << in.rdbuf();
    return os.str();
}

// The sizes are compared first: s.size() - tail.size() is unsigned and would wrap round for a tail
// longer than s.
bool endsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Thresholds back to their start values after each test.
class Logger : public testing::Test {
protected:
    // The logger is one instance for the whole process, so a threshold left at 5 by one test would
    // silence the tests that run after it.
    void TearDown() override
    {
        lumoLogger::getInstance().setConsoleLevel(lumoLogLevel::TRACE);
        lumoLogger::getInstance().setFileLevel(lumoLogLevel::TRACE);
    }
    lumoLogger& log = lumoLogger::getInstance();
};

// Runs this test program again, in folder cwd, with only the tests of filter;
// returns its exit code.
int runChild(const std::string& filter, const std::string& cwd)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // log.txt is named relative to the working folder, so the folder must change before the
        // program starts anew. The codes 97 and 98 tell a failed chdir from a failed execl, and
        // _exit ends the forked copy without running the parent's exit handlers.
        if (chdir(cwd.c_str()) != 0)
            _exit(97);
        setenv("LUMO_LOGGER_CHILD", "1", 1);
        const std::string arg = "--gtest_filter=" + filter;
        // On Linux this link names the running executable. execl returns only on failure, so the
        // line after it is reached only then.
        execl("/proc/self/exe", "test_logger", arg.c_str(), static_cast<char*>(nullptr));
        _exit(98);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    // A child ended by a signal has no exit code and gives -1, as do a failed fork or wait, so 0
    // means a normal end with no failed test.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The LoggerChild tests use this to skip themselves when the whole program is run, since they
// depend on a folder that the parent test has prepared.
bool isChild()
{
    return std::getenv("LUMO_LOGGER_CHILD") != nullptr;
}

} // namespace

TEST_F(Logger, StartsWithBothThresholdsAtTraceAndTheFileInPlace)
{
    EXPECT_EQ(log.getConsoleLevel(), 0);
    EXPECT_EQ(log.getFileLevel(), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file("log.txt"));
    EXPECT_EQ(&log, &lumoLogger::getInstance());
}

TEST_F(Logger, MessagesReachTheDestinationsWhoseThresholdTheyMeet)
{
    // A message goes to a destination when its level is at least that threshold: ERROR is 3 and
    // passes a threshold of 3 but not 4, while DEBUG is 1 and is stopped by the console's 3 yet
    // passes the file's 0.
    struct Case {
        int console, file, level;
        const char* message;
        bool toConsole, toFile;
    } cases[] = {
        {0, 0, lumoLogLevel::WARNING, "disk nearly full", true, true},
        {3, 0, lumoLogLevel::DEBUG, "debug to file only", false, true},
        {0, 3, lumoLogLevel::TRACE, "trace to console only", true, false},
        {3, 3, lumoLogLevel::ERROR, "error at both thresholds", true, true},
        {4, 4, lumoLogLevel::ERROR, "below both", false, false},
        {0, 0, -1, "negative level below both", false, false},
    };
    const char* names[] = {"TRACE", "DEBUG", "WARNING", "ERROR", "FATAL"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        log.setConsoleLevel(c.console);
        log.setFileLevel(c.file);
        // The whole file is later compared with this copy plus at most one line, so earlier
        // entries must survive and the new one must be readable as soon as log() returns.
        const std::string before = logText();
        testing::internal::CaptureStderr();
        EXPECT_NO_THROW(log.log(c.level, c.message));
        const std::string console = testing::internal::GetCapturedStderr();
        // A negative level has no entry in names, and no output is expected of it: -1 lies below
        // both thresholds of 0 and is dropped without an exception.
        const std::string line =
            c.level >= 0 ? std::string(names[c.level]) + " " + c.message + "\n" : std::string();
        EXPECT_EQ(console, c.toConsole ? line : "");
        EXPECT_EQ(logText(), before + (c.toFile ? line : ""));
    }
}

TEST_F(Logger, StringMessagesArePassedOn)
{
    testing::internal::CaptureStderr();
    log.log(lumoLogLevel::ERROR, std::string("from a string"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR from a string\n");
    EXPECT_TRUE(endsWith(logText(), "ERROR from a string\n"));
}

TEST_F(Logger, FatalIsWrittenToBothThenThrown)
{
    testing::internal::CaptureStderr();
    try {
        log.log(lumoLogLevel::FATAL, "cannot go on");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cannot go on");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "FATAL cannot go on\n");
    EXPECT_TRUE(endsWith(logText(), "FATAL cannot go on\n"));

    // Thrown even when both destinations filter it out.
    log.setConsoleLevel(5);
    log.setFileLevel(5);
    const std::string before = logText();
    EXPECT_THROW(log.log(lumoLogLevel::FATAL, "quiet"), std::runtime_error);
    EXPECT_EQ(logText(), before);
}

TEST_F(Logger, UnknownLevelsAreRejectedBeforeAnythingIsWritten)
{
    for (int level : {5, -1, 100}) {
        SCOPED_TRACE(level);
        try {
            lumoLogger::levelName(level);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "wrong loglevel used!");
        }
    }
    EXPECT_STREQ(lumoLogger::levelName(lumoLogLevel::WARNING), "WARNING");

    // Each level here gets past at least one threshold: 7 fails the console's 10 but meets the
    // file's 0, and -1 meets -5. The same -1 at thresholds of 0 is dropped without an exception.
    struct { int console, file, level; } cases[] = {{0, 0, 5}, {10, 0, 7}, {-5, -5, -1}};
    for (const auto& c : cases) {
        log.setConsoleLevel(c.console);
        log.setFileLevel(c.file);
        const std::string before = logText();
        testing::internal::CaptureStderr();
        EXPECT_THROW(log.log(c.level, "never written"), std::invalid_argument);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(logText(), before);
    }
}

// A new start of the program empties the file; this process's logger keeps
// adding at the file's end afterwards.
TEST_F(Logger, EachStartEmptiesTheFile)
{
    log.log(lumoLogLevel::WARNING, "from an earlier run");
    ASSERT_TRUE(endsWith(logText(), "WARNING from an earlier run\n"));
    testing::internal::CaptureStderr();
    const int code = runChild("LoggerChild.FileIsEmptyAtStart", std::filesystem::current_path().string());
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(code, 0);
    EXPECT_EQ(logText(), "WARNING child\n");

    log.log(lumoLogLevel::WARNING, "parent again");
    // Exact equality also rules out a gap: a write at the parent's old offset, past the new end,
    // would leave null bytes between the two lines.
    EXPECT_EQ(logText(), "WARNING child\nWARNING parent again\n");
}

TEST_F(Logger, AFileThatCannotBeCreatedLosesOnlyTheFilePart)
{
    const char* tmp = std::getenv("LUMO_TEST_TMP");
    const std::filesystem::path dir =
        std::filesystem::path(tmp && *tmp ? tmp : "/tmp/lumo_logger_test") / "blocked";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "log.txt");   // a folder in the file's place
    // The capture redirects the stderr descriptor itself, which the child inherits, so the child's
    // output lands in childErr.
    testing::internal::CaptureStderr();
    const int code = runChild("LoggerChild.ConsoleWorksWithoutFile", dir.string());
    const std::string childErr = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0);
    EXPECT_NE(childErr.find("ERROR still on the console\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "log.txt"));
}

// "log.txt" has a fixed name in the working folder: a symbolic link of that
// name, to a file or to nothing, is neither emptied nor written through; the
// start says so on the standard error stream and the console still works.
TEST_F(Logger, ALinkInTheFilesPlaceIsLeftAlone)
{
    const char* tmp = std::getenv("LUMO_TEST_TMP");
    const std::filesystem::path base = std::filesystem::path(tmp && *tmp ? tmp : "/tmp/lumo_logger_test");
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "link to nothing" : "link to a file");
        const std::filesystem::path dir = base / "linked";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        const std::filesystem::path target = dir / "elsewhere.txt";
        if (!dangling)
            std::ofstream(target) << "kept\n";
        std::filesystem::create_symlink(target, dir / "log.txt");
        testing::internal::CaptureStderr();
        const int code = runChild("LoggerChild.ConsoleWorksWithoutFile", dir.string());
        const std::string childErr = testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, 0);
        EXPECT_NE(childErr.find("log.txt is a symbolic link and is not written through"), std::string::npos)
            << childErr;
        EXPECT_NE(childErr.find("ERROR still on the console\n"), std::string::npos);
        // is_symlink looks at the link and not at its target, so this fails if the link was
        // replaced by a regular file.
        EXPECT_TRUE(std::filesystem::is_symlink(dir / "log.txt"));
        if (dangling) {
            // Opening the link for writing with creation would have made the target appear.
            EXPECT_FALSE(std::filesystem::exists(target));
        } else {
            std::ifstream in(target);
            std::ostringstream os;
            os << in.rdbuf();
            EXPECT_EQ(os.str(), "kept\n");
        }
    }
}

TEST(LoggerChild, FileIsEmptyAtStart)
{
    if (!isChild())
        GTEST_SKIP() << "runs in a child process";
    // Read before this test first asks for the logger, so the emptying must already have happened
    // while the program started.
    EXPECT_EQ(logText(), "");
    lumoLogger::getInstance().log(lumoLogLevel::WARNING, "child");
}

TEST(LoggerChild, ConsoleWorksWithoutFile)
{
    if (!isChild())
        GTEST_SKIP() << "runs in a child process";
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(lumoLogger::getInstance().log(lumoLogLevel::ERROR, "still on the console"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "ERROR still on the console\n");
    // The capture above swallowed the line, so it is sent on to the real stream, where the parent
    // test looks for it.
    std::cerr << err;
}
