#include "registration/RegistrationQuality.h"

#include <cmath>
#include <cstdio>

namespace {

std::string percent(double fraction)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.0f%%", 100.0 * fraction);
    return buffer;
}

std::string number(double value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3g", value);
    return buffer;
}

} // namespace

std::string doubtfulReason(const RegistrationQuality &q)
{
    if (!q.measured)
        return std::string();
    if (!(q.overlapFraction >= kDoubtfulOverlap))
        return "the foregrounds overlap by only " + percent(q.overlapFraction) +
               " of the smaller one (under " + percent(kDoubtfulOverlap) + ")";
    if (!(q.finalMetric > q.startMetric))
        return "the metric (" + number(q.finalMetric) + ") is no better than at the start (" +
               number(q.startMetric) + ")";
    return std::string();
}

std::string describeQuality(const RegistrationQuality &q)
{
    if (!q.measured)
        return std::string();
    return "foreground overlap " + percent(q.overlapFraction) + " of the smaller volume; metric " +
           number(q.finalMetric) + " (" + number(q.startMetric) + " at the start)";
}
