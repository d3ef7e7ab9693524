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
    // The best other optimum the search found, carried on on the last
    // level's images (never better than the result, which is the best).
    bool rival = false;
    double rivalMetric = 0.0;
    std::string rivalName;
    // The run started from the user's landmarks.
    bool fromLandmarks = false;
};

// Below this share of the smaller foreground the volumes are far apart:
// sound pairs of CT, MR and PET overlap by 96% or more, blocks left beside
// the anatomy by 72% or less.
constexpr double kDoubtfulOverlap = 0.85;

// A rival within this share of the result's metric: the two optima cannot
// be told apart. A partial view (the smaller foreground under half the
// larger) fits in more places and takes the wider margin, unless landmarks
// placed it: on the sample head, rivals of sound results score 1.7% or more
// below them, those of partial views left far off 0.2 to 1.4%.
constexpr double kRivalMargin = 0.0025;
constexpr double kPartialViewRivalMargin = 0.03;

// Empty when the result looks sound; otherwise the figure that makes it
// doubtful, for example "the foregrounds overlap by only 12% of the smaller
// one", "the metric (0.31) is lower than at the start (0.35)" or "another
// optimum scores almost as high (1.24 against 1.25)".
std::string doubtfulReason(const RegistrationQuality &quality);
inline bool isDoubtful(const RegistrationQuality &quality) { return !doubtfulReason(quality).empty(); }

// "foreground overlap 93% of the smaller volume; metric 1.34 (0.41 at the
// start)"; empty when nothing was measured.
std::string describeQuality(const RegistrationQuality &quality);

#endif // LUMO_REGISTRATION_QUALITY_H
