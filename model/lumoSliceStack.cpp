#include "model/lumoSliceStack.h"

#include "model/lumoAcquisition.h"

#include <algorithm>
#include <cmath>

namespace {

// Distance of slice i + 1 from slice i along row Z (signed).
double stepAlong(const lumoAcquisition& a, const lumoSlicePositions& p, size_t i)
{
    double d = 0.0;
    for (unsigned short c = 0; c < 3; ++c)
        d += (p[i + 1][c] - p[i][c]) * a.getDirCos(2, c);
    return d;
}

// Degrees between the line from the first position to the last and row Z:
// the grid of a gantry-tilted CT is sheared by it. Below a fifth of a
// degree the positions count as along the normal.
double stackTilt(const lumoAcquisition& a, const lumoSlicePositions& p)
{
    if (p.size() < 2)
        return 0.0;
    double length = 0.0, normal = 0.0;
    for (unsigned short c = 0; c < 3; ++c) {
        const double step = p.back()[c] - p.front()[c];
        length += step * step;
        normal += step * a.getDirCos(2, c);
    }
    length = std::sqrt(length);
    if (!(length > 0.0) || !std::isfinite(length))
        return 0.0;
    const double angle = std::acos(std::min(1.0, std::fabs(normal) / length)) * 180.0 / M_PI;
    return angle >= 0.2 ? angle : 0.0;
}

} // namespace

std::vector<lumoSliceGap> lumoStackSlices(lumoAcquisition& acquisition, const lumoSlicePositions& positions)
{
    std::vector<lumoSliceGap> gaps;
    acquisition.setSliceTilt(stackTilt(acquisition, positions));
    if (positions.size() < 2)
        return gaps;

    // The slices are stacked in increasing position; row Z (the cross
    // product of the image rows) may point the other way, e.g. for sagittal
    // stacks: it is turned when every step between slices that lie apart
    // runs against it.
    std::vector<double> steps;
    bool against = false, along = false;
    for (size_t i = 0; i + 1 < positions.size(); ++i) {
        const double step = stepAlong(acquisition, positions, i);
        steps.push_back(std::fabs(step));
        if (!lumoSliceGap::samePosition(steps.back()))
            (step < 0.0 ? against : along) = true;
    }
    if (against && !along)
        for (unsigned short c = 0; c < 3; ++c)
            acquisition.setDirCos(2, c, -acquisition.getDirCos(2, c));

    // The usual step: the middle one of the steps between slices that lie
    // apart, so that a repeated or a missing slice does not decide it.
    std::vector<double> apart;
    for (double s : steps)
        if (!lumoSliceGap::samePosition(s) && std::isfinite(s))
            apart.push_back(s);
    if (!apart.empty()) {
        std::nth_element(apart.begin(), apart.begin() + (apart.size() - 1) / 2, apart.end());
        acquisition.setPixelSpacing(2, apart[(apart.size() - 1) / 2]);
    }

    const double expected = acquisition.getPixelSpacing(2);
    for (size_t i = 0; i < steps.size(); ++i) {
        if (std::fabs(steps[i] - expected) > std::max(0.01, 0.01 * expected)) {
            lumoSliceGap gap;
            gap.after = static_cast<unsigned int>(i);
            gap.distance = steps[i];
            gap.expected = expected;
            gaps.push_back(gap);
        }
    }
    return gaps;
}
