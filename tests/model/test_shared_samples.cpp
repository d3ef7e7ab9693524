// Memory files a reading child decodes a volume into, and what the program
// accepts of them.
#include "model/lumoSharedSamples.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

const std::size_t kBytes = std::size_t(3) << 20;

} // namespace

TEST(SharedSamples, TheProgramMapsTheFileOnceNobodyCanWriteToItAndKeepsItsWritesToItself)
{
    const std::size_t before = lumoMappedSampleBytes();
    lumoSharedSamples child = lumoCreateSharedSamples(kBytes);
    ASSERT_NE(child.data, nullptr);
    ASSERT_GE(child.fd, 0);
    EXPECT_EQ(lumoMappedSampleBytes(), before + kBytes);
    for (std::size_t i = 0; i < kBytes / 2; i += 997)
        child.data[i] = static_cast<unsigned short>(i);

    // While the child still maps the file for writing, the samples could
    // change under the program: refused.
    errno = 0;
    EXPECT_EQ(lumoAdoptSharedSamples(child.fd, kBytes), nullptr);
    EXPECT_EQ(errno, EBUSY);

    lumoFreeSamples(child.data);
    EXPECT_EQ(lumoMappedSampleBytes(), before);
    unsigned short* record = lumoAdoptSharedSamples(child.fd, kBytes);
    ASSERT_NE(record, nullptr);
    for (std::size_t i = 0; i < kBytes / 2; i += 997)
        ASSERT_EQ(record[i], static_cast<unsigned short>(i)) << i;
    // Nobody can map it for writing any more, nor write to it.
    EXPECT_EQ(::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_SHARED, child.fd, 0), MAP_FAILED);
    const char byte = 1;
    EXPECT_EQ(::pwrite(child.fd, &byte, 1, 0), -1);
    // The program's own writes stay in its record.
    record[0] = 777;
    unsigned short* again = lumoAdoptSharedSamples(child.fd, kBytes);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again[0], 0);
    EXPECT_EQ(record[0], 777);
    lumoFreeSamples(again);
    lumoFreeSamples(record);
    EXPECT_EQ(lumoMappedSampleBytes(), before);
    ::close(child.fd);
}

TEST(SharedSamples, FilesThatAreNotWhatTheChildToldAreRefused)
{
    lumoSharedSamples file = lumoCreateSharedSamples(kBytes);
    ASSERT_NE(file.data, nullptr);
    lumoFreeSamples(file.data);
    // A memory file whose size is not sealed: it could shrink under the
    // program's mapping.
    const int loose = ::memfd_create("lumo-volume", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    ASSERT_GE(loose, 0);
    ASSERT_EQ(::ftruncate(loose, static_cast<off_t>(kBytes)), 0);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    std::FILE* disk = std::tmpfile();
    ASSERT_NE(disk, nullptr);
    ASSERT_EQ(::ftruncate(::fileno(disk), static_cast<off_t>(kBytes)), 0);
    struct Case
    {
        const char* name;
        int fd;
        std::size_t bytes;
    } cases[] = {
        { "larger than told", file.fd, kBytes - 4096 },
        { "smaller than told", file.fd, kBytes + 4096 },
        { "no bytes", file.fd, 0 },
        { "size not sealed", loose, kBytes },
        { "a pipe", pipeEnds[0], kBytes },
        { "a file on disk", ::fileno(disk), kBytes },
        { "no file", -1, kBytes },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errno = 0;
        EXPECT_EQ(lumoAdoptSharedSamples(c.fd, c.bytes), nullptr);
        EXPECT_EQ(errno, EINVAL);
    }
    // The file told right is taken.
    unsigned short* record = lumoAdoptSharedSamples(file.fd, kBytes);
    EXPECT_NE(record, nullptr);
    lumoFreeSamples(record);
    ::close(file.fd);
    ::close(loose);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    std::fclose(disk);
}

TEST(SharedSamples, SamplesOfTheHeapAreFreedAsBefore)
{
    const std::size_t before = lumoMappedSampleBytes();
    lumoFreeSamples(new unsigned short[1000]);
    lumoFreeSamples(nullptr);
    EXPECT_EQ(lumoMappedSampleBytes(), before);
}
