// The 16-point calibration at three rotations, for several seeds: every
// scene's time (distance grid plus search), nodes taken out, largest queues,
// the rotation error and peak memory.
#include "icp/lumoGlobalICP.h"
#include "tests/icp/IcpTestSupport.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <vector>

namespace {

// Linux gives this figure in KiB. It is a high-water mark for the whole process, so it never falls
// from one row to the next and a row's value may stem from an earlier scene.
long peakKiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    // Optional: the number of seeds per rotation, default 5; then the
    // number of search threads (default: up to 8).
    const int scenes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // 0 means that no count was given, and the search then keeps its own default. Text that is not
    // a number reads as 0 in atoi and is raised to 1.
    const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 0;
    using namespace icptest;
    const struct {
        double degrees;
        glm::dvec3 axis, t;
    } cases[] = { { 30, { 1, 2, 3 }, { 0.3, -0.5, 0.7 } },
                  { 150, { -2, 1, 0.5 }, { -0.4, -0.6, 0.5 } },
                  { 170, { 0.3, -1, 2 }, { 0.1, 0.7, 0.2 } } };
    std::printf("%5s %4s %8s %9s %10s %10s %8s %12s %10s %11s %10s %10s\n", "scene", "seed", "degrees", "scene ms",
                "grid ms", "search ms", "nodes", "trans nodes", "rot queue", "trans queue", "error deg", "peak MiB");
    double worst = 0;
    std::vector<double> totals;
    // Each seed is used for all three rotations, so the default of 5 seeds gives 15 rows.
    for (int scene = 0; scene < scenes; ++scene)
    for (const auto &c : cases) {
        const Scene s = makeScene(16, c.axis, c.degrees, c.t, unsigned(7 + scene));
        // A new search for each scene, so that no state carries over between timings.
        lumoGlobalICP search;
        if (threads > 0)
            search.setThreads(threads);
        search.setModel(bridgeInterface::toPointArray(s.model));
        search.setData(bridgeInterface::toPointArray(s.data));
        search.setMSEThreshold(0.001f);
        search.setRotationDomain(-3.1415927f, -3.1415927f, -3.1415927f, 6.2831853f);
        search.setTranslationDomain(-2, -2, -2, 4);
        search.setTrimFraction(0.15f);
        search.distanceTransform().setGridSize(100);
        search.distanceTransform().setExpandFactor(2.0);

        std::ostringstream quiet;
        // Only std::cout is diverted; the table uses printf. The saved buffer has to be put back
        // before quiet goes out of scope at the end of the pass.
        std::streambuf *saved = std::cout.rdbuf(quiet.rdbuf());
        auto start = std::chrono::steady_clock::now();
        // The grid is built after all settings are made and before the search runs, and is timed
        // apart from it.
        search.buildDistanceTransform();
        const double gridMs = msSince(start);
        start = std::chrono::steady_clock::now();
        search.run();
        const double searchMs = msSince(start);
        std::cout.rdbuf(saved);

        // glm indexes by column first, so R[j][i] is row i, column j, matching (i, j) on the
        // right. Swapping them would give the transpose, which is the inverse rotation, and a
        // wrong error angle.
        glm::dmat3 R;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                R[j][i] = search.bestRotation()(i, j);
        const lumoGlobalICP::Statistics &st = search.statistics();
        // The time is added to totals only after this row, hence the + 1 for a scene number that
        // starts at 1.
        std::printf("%5zu %4d %8.0f %9.1f %10.1f %10.1f %8zu %12zu %10zu %11zu %10.3f %10.1f\n", totals.size() + 1,
                    7 + scene, c.degrees, gridMs + searchMs, gridMs, searchMs, st.nodesTakenOut, st.translationNodesTakenOut, st.largestRotationQueue, st.largestTranslationQueue, angleBetween(R, s.R),
                    double(peakKiB()) / 1024);
        worst = std::max(worst, gridMs + searchMs);
        totals.push_back(gridMs + searchMs);
    }
    std::sort(totals.begin(), totals.end());
    // At least one seed is run, so there are three or more times and the index is valid. With 15
    // times it picks the eighth; for an even count it is the upper of the two middle values.
    std::printf("calibrations: median %.1f ms, slowest %.1f ms (aim: at most 1000 ms)\n", totals[totals.size() / 2],
                worst);
    return 0;
}
