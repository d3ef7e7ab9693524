#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "renderer/tools/lumoLargestComponent.h"

// While armed, every allocation on a thread other than the caller's fails,
// and each of the caller's allocations waits a while for a helper to have
// tried one, so that the helpers surely work on a slab.
namespace {
std::atomic<bool> g_armed{false};
std::atomic<bool> g_helperFailed{false};
std::thread::id g_caller;

void *allocate(std::size_t size)
{
    if (g_armed.load()) {
        if (std::this_thread::get_id() != g_caller) {
            g_helperFailed = true;
            throw std::bad_alloc();
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (!g_helperFailed.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void *p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
} // namespace

void *operator new(std::size_t size) { return allocate(size); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace {
// Every other voxel of each row passes: many runs per slab.
std::vector<uint16_t> stripedVolume(int dim)
{
    std::vector<uint16_t> voxels(static_cast<size_t>(dim) * dim * dim);
    for (size_t i = 0; i < voxels.size(); ++i)
        voxels[i] = (i % 2 == 0) ? 100 : 0;
    return voxels;
}
} // namespace

TEST(LargestComponentWorkers, HelperOutOfMemoryReachesTheCaller)
{
    const int dim = 16;
    std::vector<uint16_t> voxels = stripedVolume(dim);
    const std::vector<uint16_t> before = voxels;

    g_caller = std::this_thread::get_id();
    g_helperFailed = false;
    g_armed = true;
    bool thrown = false;
    try {
        lumoKeepLargestComponentBetween(voxels.data(), voxels.size(), 50.0f, 150.0f, dim, dim, dim, 4);
    } catch (const std::bad_alloc &) {
        thrown = true;
    }
    g_armed = false;
    EXPECT_TRUE(g_helperFailed.load());
    EXPECT_TRUE(thrown);
    // Nothing was cleared before the failure.
    EXPECT_EQ(voxels, before);

    // The same call with memory to spare still works.
    const lumoComponentResult result =
        lumoKeepLargestComponentBetween(voxels.data(), voxels.size(), 50.0f, 150.0f, dim, dim, dim, 4);
    EXPECT_GE(result.components, 1u);
    EXPECT_GT(result.bestSize, 0u);
}
