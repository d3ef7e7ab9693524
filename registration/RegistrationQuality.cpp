/*
 * Judges a measured registration result and words the verdict. doubtfulReason tests overlap, then
 * metric against start, then rival, and returns the first failure only; an unmeasured result gives
 * empty text and so does not count as doubtful.
 */
#include "registration/RegistrationQuality.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

std::string percent(double fraction)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.0f%%", 100.0 * fraction);
    return buffer;
}

// Three significant digits: 1.2481 becomes "1.25".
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
    // Written as a negated >= so that a NaN overlap also counts as doubtful.
    if (!(q.overlapFraction >= kDoubtfulOverlap))
        return "the foregrounds overlap by only " + percent(q.overlapFraction) +
               " of the smaller one (under " + percent(kDoubtfulOverlap) + ")";
    if (q.finalMetric < q.startMetric)
        return "the metric (" + number(q.finalMetric) + ") is lower than at the start (" + number(q.startMetric) + ")";
    const double smaller = std::min(q.referenceForeground, q.floatingForeground);
    const double larger = std::max(q.referenceForeground, q.floatingForeground);
    const double margin = 2.0 * smaller < larger && !q.fromLandmarks ? kPartialViewRivalMargin : kRivalMargin;
    // fabs keeps the limit below the result for a negative metric too. With 1.25 and the narrow
    // margin the limit is 1.246875, so a rival of 1.248 is reported.
    if (q.rival && q.rivalMetric >= q.finalMetric - margin * std::fabs(q.finalMetric))
        return "another optimum scores almost as high (" + number(q.rivalMetric) + " against " + number(q.finalMetric) +
               ")";
    return std::string();
}

std::string describeQuality(const RegistrationQuality &q)
{
    if (!q.measured)
        return std::string();
    return "foreground overlap " + percent(q.overlapFraction) + " of the smaller volume; metric " +
           number(q.finalMetric) + " (" + number(q.startMetric) + " at the start)";
}
