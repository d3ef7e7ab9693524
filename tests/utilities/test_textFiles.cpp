// Bounded line reading and writes that never lose the old file.
#include "utilities/lumoAtomicFile.h"
#include "utilities/lumoTextFileReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// At most 1 MiB for a file or text and 16 bytes for a line, the line end not counted.
const lumoTextLimits kLimits{1 << 20, 16};

// Gives a path at which nothing exists: whatever an earlier run left there is removed, folders
// with their contents. Only the parent folder is created, so a test that wants a folder of this
// name makes it itself.
std::string scratch(const std::string &name)
{
    const char *root = std::getenv("LUMO_TEST_TMP");
    fs::path dir = fs::path(root ? root : fs::temp_directory_path().string()) / "text_files";
    fs::create_directories(dir);
    const fs::path path = dir / name;
    fs::remove_all(path);
    return path.string();
}

// Binary mode keeps CR and LF as given. The unnamed stream closes at the end of the statement, so
// the bytes can be read back at once.
void put(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string get(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream os;
    os << in.rdbuf();
    return os.str();
}

// Collects the lines the file reader delivers before it ends or refuses, and checks that they are
// numbered 1, 2, 3 without a gap. The outcome goes to status and message, so a test can look at
// the lines of a refused file too.
std::vector<std::string> lines(const std::string &path, lumoTextFileReader::Status &status, std::string &message,
                               lumoTextLimits limits = kLimits)
{
    std::vector<std::string> out;
    status = lumoReadTextLines(path, limits, [&](const std::string &line, int number) {
        EXPECT_EQ(number, static_cast<int>(out.size()) + 1);
        out.push_back(line);
        return true;
    }, &message);
    return out;
}

// Files in folder other than the expected ones (temporary files left over).
std::vector<std::string> others(const std::string &folder, const std::vector<std::string> &expected)
{
    std::vector<std::string> found;
    // The iterator leaves out the entries for the folder itself and its parent. An expected name
    // that is absent is not reported, so an empty result means nothing extra rather than
    // everything present.
    for (const auto &entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::find(expected.begin(), expected.end(), name) == expected.end())
            found.push_back(name);
    }
    return found;
}

struct SplitCase {
    const char *name;
    std::string text;
    std::vector<std::string> lines;
};

} // namespace

TEST(TextFileReader, SplitsLinesAsWrittenOnEitherSystem)
{
    // A line feed ends a line rather than starting another: the four in the empty lines case give
    // four lines, not five. One CR before the line feed or at the end of the text is dropped,
    // while one inside a line is kept. The text with a null byte carries its length, as a plain
    // literal would stop at the null.
    const std::vector<SplitCase> cases = {
        {"lf", "a\nbb\n", {"a", "bb"}},
        {"crlf", "a\r\nbb\r\n", {"a", "bb"}},
        {"no final line feed", "a\nbb", {"a", "bb"}},
        {"no final line feed, crlf", "a\r\nbb\r", {"a", "bb"}},
        {"empty lines", "\n\nx\n\n", {"", "", "x", ""}},
        {"cr inside a line", "a\rb\n", {"a\rb"}},
        {"nul bytes", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
        {"exactly the line bound", std::string(16, 'x') + "\r\n" + std::string(16, 'y'),
         {std::string(16, 'x'), std::string(16, 'y')}},
    };
    for (const SplitCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch("split.txt");
        put(path, c.text);
        lumoTextFileReader::Status status;
        std::string message;
        EXPECT_EQ(lines(path, status, message), c.lines);
        EXPECT_EQ(status, lumoTextFileReader::Ok);
        EXPECT_EQ(message, "");

        std::vector<std::string> fromText;
        EXPECT_EQ(lumoSplitTextLines(c.text, kLimits, [&](const std::string &line, int) {
                      fromText.push_back(line);
                      return true;
                  }),
                  lumoTextFileReader::Ok);
        EXPECT_EQ(fromText, c.lines);
    }
}

TEST(TextFileReader, LongLinesAcrossReadChunksAreWhole)
{
    const std::string path = scratch("chunks.txt");
    std::string text;
    std::vector<std::string> expected;
    // Lengths run from 5000 to 5000 + 997 * 39 = 43,883 bytes, under the bound of 50,000, and add
    // up to about 978,000, many times a 64 KiB read. Differing lengths and letters make a lost or
    // repeated piece show.
    for (int i = 0; i < 40; ++i) {
        expected.push_back(std::string(5000 + 997 * i, static_cast<char>('a' + i % 26)));
        text += expected.back() + (i % 2 ? "\r\n" : "\n");
    }
    put(path, text);
    lumoTextFileReader::Status status;
    std::string message;
    EXPECT_EQ(lines(path, status, message, {1 << 24, 50000}), expected);
    EXPECT_EQ(status, lumoTextFileReader::Ok);
}

TEST(TextFileReader, StopsAtEachBoundAndSaysWhich)
{
    const std::string folder = scratch("bounds");
    fs::create_directories(folder);

    const std::string empty = folder + "/empty.txt";
    put(empty, "");
    const std::string longLine = folder + "/long.txt";
    // 10 MiB stays below the 64 MB used for the table, so it is the line bound that stops the
    // reader, after two good lines. Under kLimits, with 1 MiB, the file would be refused for its
    // size.
    put(longLine, "ok\nfine\n" + std::string(10 * 1024 * 1024, '\0'));
    const std::string huge = folder + "/huge.txt";
    put(huge, "");
    fs::resize_file(huge, 3ull << 30); // sparse: nothing on disk
    const std::string fifo = folder + "/fifo";
    // Opening a FIFO for reading normally blocks until something opens it for writing. Nothing
    // does here, so a reader that opened it that way would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        std::string path;
        lumoTextFileReader::Status status;
        std::string message;
        std::size_t linesRead;
    };
    const std::vector<Case> cases = {
        {empty, lumoTextFileReader::Empty, "The file is empty.", 0},
        {longLine, lumoTextFileReader::LineTooLong, "Line 3 is longer than 16 characters.", 2},
        {huge, lumoTextFileReader::TooLarge, "The file is too large: 3 GB; the limit is 64 MB.", 0},
        {folder + "/missing.txt", lumoTextFileReader::NotOpen,
         "The file could not be opened: No such file or directory.", 0},
        {folder, lumoTextFileReader::NotRegular, "The file is not a regular file.", 0},
        {fifo, lumoTextFileReader::NotRegular, "The file is not a regular file.", 0},
        {"/dev/zero", lumoTextFileReader::NotRegular, "The file is not a regular file.", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        lumoTextFileReader::Status status;
        std::string message;
        EXPECT_EQ(lines(c.path, status, message, {64 << 20, 16}).size(), c.linesRead);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(message, c.message);
    }
    // The size is available even from a reader whose file is over the limit.
    lumoTextFileReader reader(huge, kLimits);
    EXPECT_EQ(reader.fileSize(), 3ull << 30);

    std::string message;
    EXPECT_EQ(lumoSplitTextLines(std::string(40, 'x'), kLimits, [](const std::string &, int) { return true; },
                                 &message),
              lumoTextFileReader::LineTooLong);
    EXPECT_EQ(message, "Line 1 is longer than 16 characters.");
}

// A line of exactly the bound is read and one byte longer is refused, with
// LF or CR LF, followed by a line or last, and as a last line without a line
// feed. The file reader reads 64 KiB at a time: under the larger bound the
// line spans two reads, and the CR of a bound-long CR LF line is the last
// byte of the second.
TEST(TextFileReader, ALineOfTheBoundIsReadAndOneBytePastItIsRefused)
{
    const std::string first = "first\r\n";
    const struct
    {
        const char *name;
        const char *ending;
        bool followed;
    } endings[] = {
        {"lf, then a line", "\n", true}, {"crlf, then a line", "\r\n", true}, {"lf, last", "\n", false},
        {"crlf, last", "\r\n", false},   {"no line end, last", "", false},    {"cr without lf, last", "\r", false},
    };
    // The larger bound is 131,072 - 7 - 1 = 131,064. The line starts at offset 7, after the first
    // line, and ends at 131,070; its CR is at 131,071, the last byte of the second 64 KiB, and the
    // LF opens the third.
    for (const std::size_t bound : {std::size_t(16), std::size_t(2 * 64 * 1024) - first.size() - 1}) {
        const lumoTextLimits limits{1 << 20, bound};
        for (const auto &e : endings) {
            for (const std::size_t length : {bound, bound + 1}) {
                SCOPED_TRACE(testing::Message() << "bound " << bound << ", line of " << length << ", " << e.name);
                const std::string line(length, 'x');
                const std::string text = first + line + e.ending + (e.followed ? "last\n" : "");
                const bool fits = length <= bound;
                // A refused line ends the reading: the first line has been delivered by then, the
                // long one and what follows it are not.
                std::vector<std::string> expected = {"first"};
                if (fits)
                    expected.push_back(line);
                if (fits && e.followed)
                    expected.push_back("last");
                const lumoTextFileReader::Status status =
                    fits ? lumoTextFileReader::Ok : lumoTextFileReader::LineTooLong;
                const std::string message =
                    fits ? std::string() : "Line 2 is longer than " + std::to_string(bound) + " characters.";

                const std::string path = scratch("bound.txt");
                put(path, text);
                lumoTextFileReader::Status got;
                std::string said;
                EXPECT_EQ(lines(path, got, said, limits), expected);
                EXPECT_EQ(got, status);
                EXPECT_EQ(said, message);

                std::vector<std::string> fromText;
                EXPECT_EQ(lumoSplitTextLines(
                              text, limits,
                              [&](const std::string &l, int number) {
                                  EXPECT_EQ(number, static_cast<int>(fromText.size()) + 1);
                                  fromText.push_back(l);
                                  return true;
                              },
                              &said),
                          status);
                EXPECT_EQ(fromText, expected);
                EXPECT_EQ(said, message);
            }
        }
    }
}

// A refused size reads as larger than the limit: rounded figures that would
// read as equal give way to exact ones.
TEST(TextFileReader, ASizeRefusalReadsAsOverTheLimit)
{
    constexpr std::uint64_t MB = 1024 * 1024;
    // 1.25 MB against 1 MB is clear enough when rounded, as 1.2 MB. MB + MB / 25 is 1.04 MB and
    // would round to the limit's own 1 MB, so both figures are given in bytes; so are 64.29 MB
    // against 64 MB.
    const struct
    {
        std::uint64_t size, limit;
        const char *message;
    } cases[] = {
        {3ull << 30, 64 * MB, "The file is too large: 3 GB; the limit is 64 MB."},
        {MB + MB / 4, MB, "The file is too large: 1.2 MB; the limit is 1 MB."},
        {MB + 1, MB, "The file is too large: 1,048,577 bytes; the limit is 1,048,576 bytes (1 MB)."},
        {MB + MB / 25, MB, "The file is too large: 1,090,519 bytes; the limit is 1,048,576 bytes (1 MB)."},
        {64 * MB + 300 * 1024, 64 * MB,
         "The file is too large: 67,416,064 bytes; the limit is 67,108,864 bytes (64 MB)."},
        {1001, 1000, "The file is too large: 1001 bytes; the limit is 1000 bytes."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(lumoTooLargeText(c.size, c.limit), c.message);
    }
    // Both readers say it so.
    const std::string path = scratch("just_over.txt");
    put(path, std::string(MB + 1, 'x'));
    lumoTextFileReader::Status status;
    std::string message;
    lines(path, status, message, {MB, 16});
    EXPECT_EQ(status, lumoTextFileReader::TooLarge);
    // Entry 2 of the table is the case of MB + 1 bytes against MB, so the order of the table
    // matters here.
    EXPECT_EQ(message, cases[2].message);
    EXPECT_EQ(lumoSplitTextLines(
                  std::string(MB + 1, 'x'), {MB, 16}, [](const std::string &, int) { return true; }, &message),
              lumoTextFileReader::TooLarge);
    EXPECT_EQ(message, cases[2].message);
}

TEST(AtomicFile, WritesNewFilesAndReplacesOldOnesKeepingTheirMode)
{
    const std::string folder = scratch("writes");
    fs::create_directories(folder);
    const std::string path = folder + "/out.txt";

    std::string error;
    ASSERT_TRUE(lumoWriteFileAtomically(path, "first\n", &error)) << error;
    EXPECT_EQ(get(path), "first\n");

    // The replacement must take over the old file's mode; under the common umask of 022 a newly
    // created file would have 0644 at most.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(lumoWriteFileAtomically(path, "second\n", &error)) << error;
    EXPECT_EQ(get(path), "second\n");
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(others(folder, {"out.txt"}), std::vector<std::string>());

    {
        // Leaves its scope after nothing but open and write: the old content must stay and the
        // unfinished temporary file must go.
        lumoAtomicFile dropped;
        ASSERT_TRUE(dropped.open(path));
        ASSERT_TRUE(dropped.write("never\n"));
    }
    EXPECT_EQ(get(path), "second\n");
    EXPECT_EQ(others(folder, {"out.txt"}), std::vector<std::string>());
}

TEST(AtomicFile, AFailedWriteLeavesTheOldFileAndNoPartialOne)
{
    const std::string folder = scratch("full");
    fs::create_directories(folder);
    const std::string path = folder + "/old.txt";
    const std::string old(3000, 'o');
    put(path, old);

    // Writes past the size limit fail with EFBIG, as on a full disk.
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process; with the signal ignored, the write fails
    // with an error instead.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, so the process may raise it again without privileges. The
    // new 5000 bytes do not fit in 1000, while the old 3000 were written before the limit applied.
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    const bool ok = lumoWriteFileAtomically(path, std::string(5000, 'n'), &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Limit and signal action hold for the whole process, so both are put back before the checks,
    // whose own output may go to a file.
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(ok);
    EXPECT_NE(error.find("could not be written"), std::string::npos) << error;
    EXPECT_EQ(get(path), old);
    EXPECT_EQ(others(folder, {"old.txt"}), std::vector<std::string>());
}

TEST(AtomicFile, LinksAreFollowedOrRefusedAsAsked)
{
    const std::string folder = scratch("links");
    fs::create_directories(folder);
    const std::string target = folder + "/target.txt";
    const std::string link = folder + "/link.txt";
    put(target, "target\n");
    fs::create_symlink("target.txt", link);

    std::string error;
    EXPECT_FALSE(lumoWriteFileAtomically(link, "refused\n", &error, lumoLinkPolicy::Refuse));
    EXPECT_EQ(error, "The file " + link + " is a symbolic link and is not written through.");
    EXPECT_EQ(get(target), "target\n");

    ASSERT_TRUE(lumoWriteFileAtomically(link, "followed\n", &error, lumoLinkPolicy::Follow)) << error;
    // Renaming a temporary file over the link's path would have replaced the link; the new content
    // must arrive at its target instead.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(get(target), "followed\n");

    EXPECT_FALSE(lumoWriteFileAtomically(folder, "x", &error));
    EXPECT_EQ(error, "The file " + folder + " is not a regular file.");
    EXPECT_FALSE(lumoWriteFileAtomically(folder + "/no/such/folder.txt", "x", &error));
    EXPECT_NE(error.find("cannot be written"), std::string::npos) << error;
    EXPECT_EQ(others(folder, {"target.txt", "link.txt"}), std::vector<std::string>());
}

// Every name the file system takes can be written, replaced and left with
// no temporary file beside it; a name it does not take is refused as such,
// not blamed on the folder.
TEST(AtomicFile, EveryNameTheFolderTakesIsWrittenAndTooLongOnesAreCalledSo)
{
    const std::string folder = scratch("long_names");
    fs::create_directories(folder);
    // The longest name in bytes that this folder takes, or -1 when no limit is given. The check
    // below also keeps limit - 8 positive.
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    ASSERT_GT(limit, 16);
    const std::string accent = "\xc3\xa9"; // two bytes
    std::vector<std::string> names;
    // With a limit of 255 these are 1, 247, 248, 254 and 255 bytes. A temporary name made by
    // adding to the longest of them would no longer fit, yet the write must succeed.
    for (long length : {1L, limit - 8, limit - 7, limit - 1, limit})
        names.push_back(std::string(static_cast<std::size_t>(length), 'n'));
    std::string accented;
    // The limit counts bytes, not characters: 255 allows 127 of these two-byte letters, 254 bytes
    // in all.
    while (accented.size() + accent.size() <= static_cast<std::size_t>(limit))
        accented += accent;
    names.push_back(accented);
    for (const std::string &name : names) {
        SCOPED_TRACE(std::to_string(name.size()) + " bytes");
        const std::string path = folder + "/" + name;
        std::string error;
        ASSERT_TRUE(lumoWriteFileAtomically(path, "first\n", &error)) << error;
        // The first write creates the file and this one replaces it, so both cases meet the long
        // name.
        ASSERT_TRUE(lumoWriteFileAtomically(path, "second\n", &error)) << error;
        EXPECT_EQ(get(path), "second\n");
        EXPECT_EQ(others(folder, {name}), std::vector<std::string>());
        // Removed so that the next name's check finds no file but its own.
        fs::remove(path);
    }

    std::string error;
    const std::string tooLong = folder + "/" + std::string(static_cast<std::size_t>(limit) + 1, 'n');
    EXPECT_FALSE(lumoWriteFileAtomically(tooLong, "x", &error));
    EXPECT_NE(error.find("too long"), std::string::npos) << error;
    EXPECT_EQ(error.find("folder"), std::string::npos) << error;
    // The loop removed its own files, so anything found here would come from the refused write.
    EXPECT_EQ(others(folder, {}), std::vector<std::string>());
}
