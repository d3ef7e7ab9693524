#ifndef LUMO_REGISTRATION_QUALITY_H
#define LUMO_REGISTRATION_QUALITY_H

#include <string>

// What a finished run can tell about its own result: how much of the two
// volumes' foregrounds (samples above each volume's background threshold)
// overlap under the result, and the metric at the end against its value at
// the start, both on the last level's images.
struct RegistrationQuality
{
    bool measured = false;
    double referenceForeground = 0.0; // mm^3
    double floatingForeground = 0.0;  // mm^3
    double overlap = 0.0;             // mm^3 of floating foreground on reference foreground
    double overlapFraction = 0.0;     // overlap / the smaller foreground, 0 .. 1
    double startMetric = 0.0;
    double finalMetric = 0.0;
};

// Below this share of the smaller foreground the volumes are far apart:
// sound pairs of CT, MR and PET overlap by 96% or more, blocks left beside
// the anatomy by 72% or less.
constexpr double kDoubtfulOverlap = 0.85;

// Empty when the result looks sound; otherwise the figure that makes it
// doubtful, for example "the foregrounds overlap by only 12% of the smaller
// one" or "the metric (0.31) is no better than at the start (0.35)".
std::string doubtfulReason(const RegistrationQuality &quality);
inline bool isDoubtful(const RegistrationQuality &quality) { return !doubtfulReason(quality).empty(); }

// "foreground overlap 93% of the smaller volume; metric 1.34 (0.41 at the
// start)"; empty when nothing was measured.
std::string describeQuality(const RegistrationQuality &quality);

#endif // LUMO_REGISTRATION_QUALITY_H
