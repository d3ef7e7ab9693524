// A registration of the sample study's CT (reference) and MR (floating) as
// the program runs it: both series read from their DICOM files, each
// volume's background cleared from the sides as the depth-map masking
// clears it (from the first slice and from both y faces up to the first
// sample above the volume's smallest), then the driver with its defaults.
//
//   bench_registration_sample FOLDER [--rounds N] [--against BINARY]
//
// writes the sample study into FOLDER when it is missing, and runs the
// registration N times (3 by default), each in a fresh process; with
// --against, the other build's bench_registration_sample in turn with this
// one (the order swapped every round), and prints both medians and their
// ratio. --once (used for the child runs) runs one registration and prints
// "seconds overlap metric start" on its last line.
#include "model/lumoAcquisition.h"
#include "model/lumoDicomReader.h"
#include "registration/Registration.h"
#include "registration/RegistrationParameters.h"
#include "samples/lumoSampleStudy.h"

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

RegistrationVolume maskedVolume(const lumoAcquisition &a)
{
    RegistrationVolume v;
    std::size_t count = 1;
    for (unsigned short i = 0; i < 3; ++i) {
        v.m_dimensions[i] = a.getDimensions(i);
        v.m_spacing[i] = a.getPixelSpacing(i);
        v.m_origin[i] = a.getOrigin(i);
        count *= v.m_dimensions[i];
        for (unsigned short j = 0; j < 3; ++j)
            v.m_dirCos[3 * i + j] = a.getDirCos(i, j);
    }
    v.m_bitsAllocated = 16;
    v.m_voxelCopy = new std::uint16_t[count];
    std::memcpy(v.m_voxelCopy, a.getImageBuffer(), count * sizeof(std::uint16_t));
    const int nx = v.m_dimensions[0], ny = v.m_dimensions[1], nz = v.m_dimensions[2];
    std::uint16_t *c = v.m_voxelCopy;
    const std::uint16_t lowest = *std::min_element(c, c + count);
    auto at = [&](int x, int y, int z) -> std::uint16_t & {
        return c[(static_cast<std::size_t>(z) * ny + y) * nx + x];
    };
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x)
            for (int z = 0; z < nz && at(x, y, z) <= lowest; ++z)
                at(x, y, z) = 0;
    for (int z = 0; z < nz; ++z)
        for (int x = 0; x < nx; ++x) {
            for (int y = 0; y < ny && at(x, y, z) <= lowest; ++y)
                at(x, y, z) = 0;
            for (int y = ny - 1; y >= 0 && at(x, y, z) <= lowest; --y)
                at(x, y, z) = 0;
        }
    return v;
}

int once(const std::string &folder)
{
    std::unique_ptr<lumoAcquisitionAbstract> ct(importAcquisitionInProcess(folder + "/CT"));
    std::unique_ptr<lumoAcquisitionAbstract> mr(importAcquisitionInProcess(folder + "/MR"));
    const lumoAcquisition *reference = dynamic_cast<const lumoAcquisition *>(ct.get());
    const lumoAcquisition *floating = dynamic_cast<const lumoAcquisition *>(mr.get());
    if (!reference || !floating) {
        std::cerr << "bench_registration_sample: cannot read " << folder << std::endl;
        return 1;
    }
    RegistrationVolume r = maskedVolume(*reference);
    RegistrationVolume f = maskedVolume(*floating);
    RegistrationParameters parameters;
    parameters.setOutputFileName("bench_registration_output.txt");
    RegistrationOptions options;
    options.m_parameters = &parameters;
    double forward[16], inverse[16];
    const auto begin = std::chrono::steady_clock::now();
    const RegistrationResult result = Registration().registerVolumes(r, f, forward, inverse, nullptr, &options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const RegistrationQuality &q = result.quality;
    std::printf("%.3f %.4f %.4f %.4f\n", seconds, q.overlapFraction, q.finalMetric, q.startMetric);
    return 0;
}

// Runs `binary FOLDER --once` and reads the figures of its last line.
bool child(const std::string &binary, const std::string &folder, double figures[4])
{
    const std::string command = "'" + binary + "' '" + folder + "' --once 2>/dev/null";
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return false;
    char line[512];
    std::string last;
    while (std::fgets(line, sizeof line, pipe))
        last = line;
    const int status = ::pclose(pipe);
    return status == 0 &&
           std::sscanf(last.c_str(), "%lf %lf %lf %lf", &figures[0], &figures[1], &figures[2], &figures[3]) == 4;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

} // namespace

int main(int argc, char **argv)
{
    std::setlocale(LC_NUMERIC, "C");
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [--rounds N] [--against BINARY]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    int rounds = 3;
    std::string against;
    bool single = false;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--once")
            single = true;
        else if (a == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--against" && i + 1 < argc)
            against = argv[++i];
    }
    if (single)
        return once(folder);
    struct stat info;
    if (::stat((folder + "/CT").c_str(), &info) != 0 || ::stat((folder + "/MR").c_str(), &info) != 0)
        lumoSampleStudy::write(folder, lumoSampleStudy::Detail::Realistic);

    const std::string self = argv[0];
    std::vector<double> mine, theirs;
    std::printf("bench_registration_sample: %s, %d rounds%s\n", folder.c_str(), rounds,
                against.empty() ? "" : (", against " + against).c_str());
    std::printf("%-6s %-6s %9s %8s %8s %8s\n", "round", "build", "seconds", "overlap", "metric", "start");
    for (int round = 0; round < rounds; ++round) {
        const bool selfFirst = round % 2 == 0 || against.empty();
        for (int turn = 0; turn < (against.empty() ? 1 : 2); ++turn) {
            const bool isSelf = (turn == 0) == selfFirst;
            double figures[4];
            if (!child(isSelf ? self : against, folder, figures)) {
                std::fprintf(stderr, "bench_registration_sample: a run of %s failed\n",
                             (isSelf ? self : against).c_str());
                return 1;
            }
            (isSelf ? mine : theirs).push_back(figures[0]);
            std::printf("%-6d %-6s %9.2f %7.1f%% %8.4f %8.4f\n", round + 1, isSelf ? "this" : "other", figures[0],
                        100.0 * figures[1], figures[2], figures[3]);
            std::fflush(stdout);
        }
    }
    std::printf("median seconds: this %.2f", median(mine));
    if (!theirs.empty())
        std::printf(", other %.2f, this / other %.2f", median(theirs), median(mine) / median(theirs));
    std::printf("\n");
    return 0;
}
