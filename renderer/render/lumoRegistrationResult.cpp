/*
 * Turns a registration's matrices and outcome into what the user reads and the renderer needs. One
 * group of functions builds the report's file name and text and the status, alert and details
 * shown after a run; both texts draw on the same describing helpers, so their wording agrees.
 * publish() converts the row-major matrices into maps between cube, voxel and texture coordinates.
 * Smaller helpers compute a noise threshold, turn a cursor into a landmark and zero voxels along
 * columns. Apart from the shared table behind builtInTable(), nothing is remembered between calls.
 */
#include "renderer/render/lumoRegistrationResult.h"

#include "model/lumoAcquisition.h"
#include "renderer/render/lumoRender2DMath.h"
#include "utilities/lumoAtomicFile.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace lumoRegistrationResult {

// Has no closing full stop; the sentences built from it add their own.
const char *const kLandmarksNeeded = "Pick both landmarks (the same point on each volume), then press Register";

namespace {

constexpr std::size_t kMaxFileName = 255;
const char *const kSuffix = ".reg";

// Characters that a file name on either platform cannot hold.
bool forbidden(unsigned char c)
{
    // strchr also matches the terminating zero, but a zero byte is already caught by the first
    // test. Bytes above 0x7F pass, so UTF-8 letters survive.
    return c < 0x20 || c == 0x7F || std::strchr("<>:\"/\\|?*", c) != nullptr;
}

// Replaces byte for byte, so the length stays the same: "A/B:1" becomes "A_B_1".
std::string sanitised(const std::string &text)
{
    std::string out = text;
    for (char &c : out)
        if (forbidden(static_cast<unsigned char>(c)))
            c = '_';
    return out;
}

glm::ivec3 dimensionsOf(const lumoAcquisition *a)
{
    return glm::ivec3(a->getDimensions(0), a->getDimensions(1), a->getDimensions(2));
}

glm::dvec3 spacingOf(const lumoAcquisition *a)
{
    return glm::dvec3(a->getPixelSpacing(0), a->getPixelSpacing(1), a->getPixelSpacing(2));
}

std::string capitalised(std::string text)
{
    // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
    // first.
    if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

} // namespace

// Sends the acquisition's threshold through its equalization table and divides by the largest
// value its bit depth can hold: with 16 bits, a table entry of 13107 gives 13107 / 65535 = 0.2.
// Without an acquisition, a table or a positive bit depth the result is 0.
float noiseThreshold(const lumoAcquisition *acquisition)
{
    if (acquisition == nullptr)
        return 0.0f;
    const unsigned short *table = acquisition->getEqualizationTable();
    const double largest = std::ldexp(1.0, acquisition->getBitsAllocated()) - 1.0;
    if (table == nullptr || !(largest > 0.0))
        return 0.0f;
    // Only the low 16 bits count, so 70000 looks up entry 4464.
    unsigned short entry = static_cast<unsigned short>(acquisition->getThreshold() & 0xFFFF);
    // A size of 0 stands for 65536 entries.
    const unsigned short size = acquisition->getEqualizationTableSize();
    // An entry past the end uses the last one. With size 0 no clamp is needed, as a 16-bit index
    // cannot pass 65535.
    if (size > 0 && entry >= size)
        entry = static_cast<unsigned short>(size - 1);
    return static_cast<float>(static_cast<double>(table[entry]) / largest);
}

std::string reportFileName(const std::string &patientId, const std::string &referenceModality,
                           const std::string &floatingModality)
{
    std::string stem = sanitised(patientId) + sanitised(referenceModality) + sanitised(floatingModality);
    const std::size_t room = kMaxFileName - std::strlen(kSuffix);
    // The stem is cut, not the finished name, so the suffix survives: 300 bytes become 251 plus
    // the 4 of ".reg". The cut counts bytes, not characters.
    if (stem.size() > room)
        stem.resize(room);
    return stem + kSuffix;
}

std::string formatNumber(double value)
{
    std::ostringstream out;
    // The classic locale keeps the decimal point a '.' whatever the global locale is. The stream's
    // default of six significant digits applies, so 1234567 comes out as 1.23457e+06.
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

std::string reportText(const std::string &patientId, const std::string &referenceModality,
                       const std::string &floatingModality, int referenceThreshold, int floatingThreshold,
                       const double forward[16], const double inverse[16], bool cancelled,
                       const std::vector<RegistrationLevel> &levels, const RegistrationQuality &quality,
                       const RegistrationSearch &search)
{
    const char *const eol = "\r\n";
    std::ostringstream out;
    out.imbue(std::locale::classic());
    // The matrices are row-major: row r, column c is at m[4 * r + c], the layout fromRowMajor()
    // reads too.
    auto rows = [&](const double m[16]) {
        for (int r = 0; r < 4; ++r)
            out << formatNumber(m[4 * r]) << ' ' << formatNumber(m[4 * r + 1]) << ' ' << formatNumber(m[4 * r + 2])
                << ' ' << formatNumber(m[4 * r + 3]) << eol;
    };
    out << patientId << ':' << referenceModality << " and " << floatingModality << eol;
    out << eol;
    out << "Thresholds: " << referenceThreshold << " and " << floatingThreshold << eol;
    out << "Affine Transformation: " << eol;
    rows(forward);
    out << eol;
    out << "Inverse Transformation: " << eol;
    rows(inverse);
    if (cancelled)
        out << "The registration was cancelled: these are the matrices reached so far." << eol;
    const std::string searched = describeSearch(search);
    if (!searched.empty())
        out << capitalised(searched) << '.' << eol;
    for (std::size_t i = 0; i < levels.size(); ++i)
        out << capitalised(describeLevel(i, levels[i])) << '.' << eol;
    // Without a measurement the overlap, the metrics and the doubtful sentence are all left out.
    if (quality.measured) {
        char buffer[160];
        // Volumes are divided by 1000 to print millilitres, and a fraction of 0.45 prints as 45%.
        // As %.0f writes no decimals, the C locale's decimal sign cannot show up here.
        std::snprintf(buffer, sizeof buffer,
                      "Foreground overlap: %.0f%% of the smaller foreground (%.0f ml of %.0f ml and %.0f ml).",
                      100.0 * quality.overlapFraction, quality.overlap / 1000.0,
                      quality.referenceForeground / 1000.0, quality.floatingForeground / 1000.0);
        out << buffer << eol;
        out << "Metric: " << formatNumber(quality.finalMetric) << " at the end, "
            << formatNumber(quality.startMetric) << " at the start." << eol;
        if (quality.rival)
            out << "The best other optimum, from " << quality.rivalName << ", scores "
                << formatNumber(quality.rivalMetric) << '.' << eol;
        const std::string doubtful = doubtfulSentence(quality);
        if (!doubtful.empty())
            out << doubtful << eol;
    }
    return out.str();
}

// An empty result means there is no reason for doubt; reportText() tests for that before writing
// the line.
std::string doubtfulSentence(const RegistrationQuality &quality)
{
    const std::string reason = doubtfulReason(quality);
    if (reason.empty())
        return std::string();
    return "The result is doubtful: " + reason + ". A run without landmarks ends the same way. " + kLandmarksNeeded +
           ".";
}

// The kind of outcome picks the status, and the details repeat that status and append whichever
// lines have content. NotRun returns with all texts empty, while the alert is filled just for a
// completed but doubtful run.
EndOfRunText endOfRunText(const lumoRegistrationOutcome &outcome, const std::string &roles)
{
    EndOfRunText text;
    // Roles, when given, become a sentence of their own in front of the status; the alert goes
    // without them.
    const std::string head = roles.empty() ? std::string() : roles + ". ";
    const std::string figures = describeQuality(outcome.quality);
    const std::string reason = doubtfulReason(outcome.quality);
    switch (outcome.kind) {
    case lumoRegistrationOutcome::NotRun: return text;
    case lumoRegistrationOutcome::Failed: text.status = head + "Registration failed: no registration was made."; break;
    case lumoRegistrationOutcome::Cancelled:
        text.status = head + "Registration cancelled: the \"Reg\" tab holds a partial result. Press Register to run "
                             "it again.";
        break;
    case lumoRegistrationOutcome::BuiltIn:
        text.status = head + "Registration finished with the built-in matrices.";
        break;
    case lumoRegistrationOutcome::Completed:
        if (outcome.isDoubtful()) {
            text.status = head + "Registration doubtful: " + reason + ". " + kLandmarksNeeded + ".";
            text.alert = "The registration result is doubtful: " + reason +
                         ".\nA run without landmarks ends the same way. " + kLandmarksNeeded + ".";
        } else {
            text.status = head + "Registration finished: " + figures + ".";
        }
        break;
    }
    // The whole account, one sentence a line.
    std::string details = text.status;
    const std::string search = describeSearch(outcome.search);
    if (!search.empty())
        details += "\n" + capitalised(search) + ".";
    const std::string levels = describeLevels(outcome.levels);
    if (!levels.empty())
        details += "\n" + capitalised(levels) + ".";
    // Figures are held back for other kinds of outcome, so a cancelled or failed run shows no
    // quality as if it had finished.
    if (outcome.kind == lumoRegistrationOutcome::Completed && !figures.empty()) {
        details += "\n" + capitalised(figures) + ".";
        if (outcome.quality.rival)
            details += "\nThe best other optimum, from " + outcome.quality.rivalName + ", scores " +
                       formatNumber(outcome.quality.rivalMetric) + ".";
    }
    if (!outcome.error.empty())
        details += "\n" + outcome.error;
    if (!outcome.reportPath.empty())
        details += "\nThe report: " + outcome.reportPath + ".";
    text.details = details;
    return text;
}

bool writeReportFile(const std::string &path, const std::string &text, std::string &error)
{
    return lumoWriteFileAtomically(path, text, &error, lumoLinkPolicy::Refuse);
}

glm::mat4 fromRowMajor(const double m[16])
{
    glm::mat4 out(1.0f);
    // glm indexes the column first, so the indices swap: the translation at m[3], m[7] and m[11]
    // lands in out[3].
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[c][r] = static_cast<float>(m[4 * r + c]);
    return out;
}

// Expects `forward` to take floating voxels to reference voxels and `inverse` to go back. Both are
// used as given, cubeMap built from the first and textureMap from the second, so a pair that does
// not match would make the two maps disagree.
Published publish(const double forward[16], const double inverse[16], const glm::ivec3 &referenceDimensions,
                  const glm::dvec3 &referenceSpacing, const glm::ivec3 &floatingDimensions)
{
    Published p;
    p.forward = fromRowMajor(forward);
    p.inverse = fromRowMajor(inverse);
    p.referenceScale = glm::vec3(lumoSlice2D::scaleFactors(referenceDimensions, referenceSpacing));

    // The longest physical side of the reference becomes the unit of length: 256 voxels of 1 and
    // 100 voxels of 3 give sides of 256 and 300, so spacings are divided by 300.
    float largest = 0.0f;
    for (int i = 0; i < 3; ++i)
        largest = std::max(largest, static_cast<float>(referenceDimensions[i] * referenceSpacing[i]));
    glm::vec3 physical(1.0f);
    // If no side has a positive length the factors stay 1, which avoids a division by zero.
    if (largest > 0.0f)
        for (int i = 0; i < 3; ++i)
            physical[i] = static_cast<float>(referenceSpacing[i] / largest);

    const glm::mat4 identity(1.0f);
    const glm::vec3 nRef(referenceDimensions);
    const glm::vec3 nFlt(floatingDimensions);
    const glm::mat4 dFlt = glm::scale(identity, nFlt);
    const glm::mat4 dRef = glm::scale(identity, nRef);
    glm::vec3 invFlt(0.0f);
    for (int i = 0; i < 3; ++i)
        invFlt[i] = nFlt[i] != 0.0f ? 1.0f / nFlt[i] : 0.0f;

    // Read from right to left: a point of the [-1, 1] cube moves to [0, 1], then to floating
    // voxels (with 256 voxels, -1, 0 and 1 become 0, 128 and 256), through `forward` to reference
    // voxels, and on to lengths relative to the longest side. The last two steps subtract half the
    // reference scale and double the result. Matrix products do not commute, so the order must
    // stay.
    p.cubeMap = glm::scale(identity, glm::vec3(2.0f)) * glm::translate(identity, -p.referenceScale * 0.5f) *
                glm::scale(identity, physical) * p.forward * dFlt * glm::translate(identity, glm::vec3(0.5f)) *
                glm::scale(identity, glm::vec3(0.5f));
    // Inverted from the finished product instead of being built from `inverse`; this needs
    // non-zero floating dimensions and an invertible `forward`.
    p.inverseCubeMap = glm::inverse(p.cubeMap);
    // Goes from reference texture coordinates to reference voxels, through `inverse` to floating
    // voxels, and then to floating texture coordinates.
    p.textureMap = glm::scale(identity, invFlt) * p.inverse * dRef;
    return p;
}

std::vector<BuiltIn> &builtInTable()
{
    // Built empty on the first call and shared from then on; callers get a reference and can add
    // entries.
    static std::vector<BuiltIn> table;
    return table;
}

// Direction matters: MR-T1 must be the reference and PT the floating volume, and the swapped pair
// finds nothing. The first entry wins when a patient id occurs twice. The pointer leads into the
// shared vector, so adding entries to the table may invalidate it.
const BuiltIn *findBuiltIn(const std::string &referenceModality, const std::string &floatingModality,
                           const std::string &patientId)
{
    if (referenceModality != "MR-T1" || floatingModality != "PT")
        return nullptr;
    for (const BuiltIn &entry : builtInTable())
        if (entry.patientId == patientId)
            return &entry;
    return nullptr;
}

glm::vec3 landmarkFromCursor(const glm::vec3 &cursor, const lumoAcquisition *acquisition)
{
    if (acquisition == nullptr)
        return glm::vec3(0.0f);
    const glm::ivec3 n = dimensionsOf(acquisition);
    const glm::dvec3 spacing = spacingOf(acquisition);
    const glm::vec4 s = lumoSlice2D::scaleFactors(n, spacing);
    glm::vec3 landmark(0.0f);
    for (int k = 0; k < 3; ++k) {
        // Maps the cursor from [-s, s] to [0, 1], then to voxels and to a length: with 256 voxels
        // of 0.5, s = 1 and a cursor of 0.5, t is 0.75, which is voxel 192 and length 96. An axis
        // without a scale takes the middle. There is no clamp, so a cursor outside the volume
        // gives a landmark outside it.
        const float t = s[k] > 0.0f ? (cursor[k] / s[k] + 1.0f) * 0.5f : 0.5f;
        landmark[k] = static_cast<float>(static_cast<double>(static_cast<float>(n[k]) * t) * spacing[k]);
    }
    return landmark;
}

int depthCount(float depth, int dimension)
{
    // The fraction is dropped, so half of 101 is 50, and a depth above 1 is capped at the
    // dimension. A negative depth can give a negative count, which clearColumns() treats as
    // nothing to clear.
    const int c = static_cast<int>(static_cast<float>(dimension) * depth);
    return std::min(c, dimension);
}

// Zeroes, for column (i, j), the first counts[j * width + i] voxels inwards from one face of the
// volume. Pass 1 goes along z from z = 0 and pass 2 along y from the highest y, both with x
// mirrored; other values go along y from y = 0 with x as it is.
void clearColumns(unsigned short *copy, const glm::ivec3 &n, int pass, const std::vector<int> &counts)
{
    if (copy == nullptr)
        return;
    const int width = n.x;
    const int height = pass == 1 ? n.y : n.z;
    // Too few counts leave the volume untouched. The max keeps a negative height from turning into
    // a huge unsigned size.
    if (counts.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(std::max(height, 0)))
        return;
    auto at = [&](int x, int y, int z) -> unsigned short & {
        // x runs fastest, then y, then z: in a 4 x 3 x 2 volume, voxel (1, 2, 1) is element (1 * 3
        // + 2) * 4 + 1 = 21.
        return copy[(static_cast<std::size_t>(z) * n.y + static_cast<std::size_t>(y)) * n.x + x];
    };
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            // Capped at the length of the axis walked, so a count that is too large cannot write
            // outside the volume.
            const int c = std::min(counts[static_cast<std::size_t>(j) * width + i], pass == 1 ? n.z : n.y);
            for (int k = 0; k < c; ++k) {
                switch (pass) {
                case 1: at(n.x - 1 - i, j, k) = 0; break;
                // In that 4 x 3 x 2 volume, i = 0, j = 1 and a count of 2 clear (3, 2, 1) and (3,
                // 1, 1).
                case 2: at(n.x - 1 - i, n.y - 1 - k, j) = 0; break;
                default: at(i, k, j) = 0; break;
                }
            }
        }
    }
}

} // namespace lumoRegistrationResult
