#ifndef LUMO_REGISTRATION_RESULT_H
#define LUMO_REGISTRATION_RESULT_H

#include "registration/RegistrationLevel.h"
#include "registration/RegistrationQuality.h"

#include <glm/glm.hpp>

#include <string>
#include <vector>

class lumoAcquisition;

// How a registration run ended.
struct lumoRegistrationOutcome
{
    enum Kind { NotRun, Completed, Cancelled, BuiltIn, Failed };
    Kind kind = NotRun;
    // The report written (empty when none).
    std::string reportPath;
    // What went wrong: the engine's error, or the report that could not be
    // written (the matrices are kept then).
    std::string error;
    // How each level of the engine's run ended (empty without a run).
    std::vector<RegistrationLevel> levels;
    // The search over starts before the levels.
    RegistrationSearch search;
    // Foreground overlap and metric of a completed engine run.
    RegistrationQuality quality;
    // A completed run whose result is far off: it gives way to the next run
    // as a cancelled one does.
    bool isDoubtful() const { return kind == Completed && ::isDoubtful(quality); }
};

// What a registration run leaves behind, without OpenGL: the noise
// thresholds of the masking, the report file, the built-in matrices and the
// matrices the ordinary views follow.
namespace lumoRegistrationResult {

// Equalised lower threshold of a volume in [0, 1]: T[t] / (2^bits - 1) with
// the low 16 bits of t, kept inside the table; 0 without a table.
float noiseThreshold(const lumoAcquisition *acquisition);

// Report file name: patient ID, reference and floating modality and ".reg".
// Control characters and those a file name cannot hold (folder separators
// included) become "_"; the name is cut to 255 bytes, keeping ".reg".
std::string reportFileName(const std::string &patientId, const std::string &referenceModality,
                           const std::string &floatingModality);

// A double as a default-formatted stream writes it (six significant digits).
std::string formatNumber(double value);

// The report's lines, each ending in "\r\n": 14 lines of matrices, then a
// line saying that the run was cancelled (when it was), a line on the
// search over starts (when it ran), one line per pyramid level saying how
// it ended ("Level 1 used its whole evaluation budget (300
// evaluations)."), then, for a measured run, the foreground overlap, the metric at the
// end and at the start, the best other optimum the search found, and a
// line saying why the result is doubtful when it is.
std::string reportText(const std::string &patientId, const std::string &referenceModality,
                       const std::string &floatingModality, int referenceThreshold, int floatingThreshold,
                       const double forward[16], const double inverse[16], bool cancelled,
                       const std::vector<RegistrationLevel> &levels = {},
                       const RegistrationQuality &quality = RegistrationQuality(),
                       const RegistrationSearch &search = RegistrationSearch());

// What a doubtful result asks for.
extern const char *const kLandmarksNeeded;

// The report's sentence on a doubtful result, naming its figure and saying
// that landmarks are needed; empty for a sound one.
std::string doubtfulSentence(const RegistrationQuality &quality);

// What the program says once a run has ended, from its outcome alone:
// `status`, the status bar's line, starts with the volumes' roles and says
// how the run ended in a few words; `details`, the line's tooltip, is the
// whole account (how each level and the search ended, the figures, the
// report's name); `alert`, for a doubtful result only, the warning shown.
struct EndOfRunText
{
    std::string status;
    std::string details;
    std::string alert;
};
EndOfRunText endOfRunText(const lumoRegistrationOutcome &outcome, const std::string &roles);

// Replaces the file at path with text once the new text is complete, but
// only a regular file: never through a symbolic link, onto a device, a pipe
// or a folder. False with a reason on failure (the old file is kept then).
bool writeReportFile(const std::string &path, const std::string &text, std::string &error);

// Matrices for a run with reference dimensions n_ref and spacing s_ref and
// floating dimensions n_flt, from the row-major forward and inverse matrices.
struct Published
{
    glm::mat4 forward{1.0f};       // the forward matrix (column-major)
    glm::mat4 inverse{1.0f};       // the inverse matrix (column-major)
    glm::vec3 referenceScale{1.0f}; // g
    glm::mat4 textureMap{1.0f};    // reference texture to floating texture coordinates
    glm::mat4 cubeMap{1.0f};       // floating cube [-1, 1]^3 to reference model coordinates
    glm::mat4 inverseCubeMap{1.0f};
};
// Row-major doubles as a column-major matrix (each element rounded to float).
glm::mat4 fromRowMajor(const double m[16]);
Published publish(const double forward[16], const double inverse[16], const glm::ivec3 &referenceDimensions,
                  const glm::dvec3 &referenceSpacing, const glm::ivec3 &floatingDimensions);

// Built-in matrices of one reference patient ID, used instead of a run when
// the reference modality is "MR-T1" and the floating one "PT". The list is
// empty as shipped.
struct BuiltIn
{
    std::string patientId;
    double forward[16];
    double inverse[16];
};
std::vector<BuiltIn> &builtInTable();
// The entry for these texts, or null.
const BuiltIn *findBuiltIn(const std::string &referenceModality, const std::string &floatingModality,
                           const std::string &patientId);

// Landmark in millimetres from the volume's first corner along its voxel
// axes, for a cursor point c in model coordinates (axis k spans [-s_k, s_k]).
glm::vec3 landmarkFromCursor(const glm::vec3 &cursor, const lumoAcquisition *acquisition);

// Zeroes the voxels of one masking pass in a 16-bit copy (x fastest) from the
// counts of its depth map (width x height, row j from the bottom). Pass 1
// runs along z from z = 0 (map x mirrored), pass 2 along y from the far y
// face (map x mirrored), pass 3 along y from y = 0.
void clearColumns(unsigned short *copy, const glm::ivec3 &dimensions, int pass, const std::vector<int> &counts);
// Count of a map pixel from its depth: (int)(D x depth), at most D.
int depthCount(float depth, int dimension);

} // namespace lumoRegistrationResult

#endif // LUMO_REGISTRATION_RESULT_H
