/*
 * Finds the rigid motion that carries touched data points onto model points, and returns it only
 * once it has passed every check. A run goes from registerPoints into calibrate, which reads the
 * limits and search settings, tests the points, runs the search held in m_search, then measures
 * the motion with report and judges it. The residuals, kept and dropped points and pair distances
 * are members that report fills and the later checks and the result file read, so that order is
 * fixed. Refusals leave as lumoCalibrationError, while lesser troubles are collected in m_notices.
 */
#include "icp/bridgeInterface.h"

#include "icp/lumoDefaultConfig.h"
#include "icp/lumoKeyValueFile.h"
#include "utilities/lumoAtomicFile.h"

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <chrono>
#include <limits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <new>
#include <sstream>

namespace {

// Being noreturn, it lets the checks run on without an else branch; registerPoints logs the
// message before passing it on.
[[noreturn]] void refuse(const std::string &message)
{
    throw lumoCalibrationError(message);
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool finite(const lumoICPPoint &p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// 0: all points at one position, 1: on one line, 2: spread in a plane or
// more, from the singular values of the centred scatter matrix.
int spread(const std::vector<lumoICPPoint> &points, int count)
{
    // Divides by count, so it needs at least one point; checkPoints calls it only with three or
    // more.
    double mean[3] = { 0, 0, 0 };
    for (int i = 0; i < count; ++i) {
        mean[0] += points[size_t(i)].x;
        mean[1] += points[size_t(i)].y;
        mean[2] += points[size_t(i)].z;
    }
    for (double &m : mean)
        m /= count;
    lumoDenseMatrix S(3, 3);
    for (int i = 0; i < count; ++i) {
        const double d[3] = { points[size_t(i)].x - mean[0], points[size_t(i)].y - mean[1],
                              points[size_t(i)].z - mean[2] };
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                S(r, c) += d[r] * d[c];
    }
    lumoDenseMatrix U, W, V;
    S.singularValueDecomposition(U, W, V);
    // The scatter holds squared lengths, so the ratio 1e-12 below is 1e-6 in distance: points
    // spread over 1 unit count as a line when they stray about a millionth from it. The test
    // relies on the largest singular value coming first, and its negated form also takes a NaN as
    // no spread.
    if (!(W(0, 0) > 0))
        return 0;
    // Singular values of the points themselves are the square roots.
    if (W(1, 0) <= 1e-12 * W(0, 0))
        return 1;
    return 2;
}

// Every key with its limits; values outside them, text that is no number
// and numbers with trailing text refuse the calibration.
struct KeyLimits {
    // Must match the spelling used when readConfiguration hands the values to the search.
    const char *key;
    // Both ends are allowed values.
    double lowest, highest;
    // Reads the text into an int instead of a double.
    bool integer;
};

// A missing key reads as 0 and must still lie within its limits. So rotMinX or trimFraction may be
// left out, but a missing rotWidth is refused because 0 is below 0.001.
const KeyLimits kKeys[] = {
    { "MSEThresh", 1e-6, 0.01, false },      { "rotMinX", -3.1416, 3.1416, false },
    { "rotMinY", -3.1416, 3.1416, false },   { "rotMinZ", -3.1416, 3.1416, false },
    { "rotWidth", 0.001, 6.2832, false },    { "transMinX", -100, 100, false },
    { "transMinY", -100, 100, false },       { "transMinZ", -100, 100, false },
    { "transWidth", 0.001, 200, false },     { "trimFraction", 0, 0.5, false },
    { "distTransSize", 16, 256, true },      { "distTransExpandFactor", 1, 5, false },
};

template <class... Values> std::string formatted(const char *format, Values... values)
{
    // The first call only measures, without the closing null. A negative result, an encoding
    // error, gives an empty text. The second call is told one byte more than the size so that the
    // null lands on the string's own terminator.
    const int n = std::snprintf(nullptr, 0, format, values...);
    std::string text(size_t(std::max(n, 0)), '\0');
    std::snprintf(text.data(), text.size() + 1, format, values...);
    return text;
}

// R * d + t.
void moved(const lumoDenseMatrix &R, const lumoDenseMatrix &t, const lumoICPPoint &d, double p[3])
{
    for (int r = 0; r < 3; ++r)
        p[r] = R(r, 0) * d.x + R(r, 1) * d.y + R(r, 2) * d.z + t(r, 0);
}

// Left squared so that the nearest point can be picked without a root for each candidate.
double squaredDistance(const double p[3], const lumoICPPoint &m)
{
    const double dx = p[0] - m.x, dy = p[1] - m.y, dz = p[2] - m.z;
    return dx * dx + dy * dy + dz * dz;
}

// For each of the first count data points, moved by R and t, the root of
// squared(index, moved point).
template <class Squared>
std::vector<double> movedDistances(const std::vector<lumoICPPoint> &data, int count, const lumoDenseMatrix &R,
                                   const lumoDenseMatrix &t, Squared squared)
{
    // The index goes to squared along with the moved point: pairedDistances uses it to pick the
    // model point, nearestDistances ignores it.
    std::vector<double> distances;
    distances.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        double p[3];
        moved(R, t, data[size_t(i)], p);
        distances.push_back(std::sqrt(squared(i, p)));
    }
    return distances;
}

// A stream drops trailing zeros, so a limit of 6.2832 reads "6.2832" in a message where
// std::to_string would give "6.283200".
std::string numberText(double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

} // namespace

bridgeInterface::bridgeInterface()
{
    std::cout << "constructor bridgeInterface" << std::endl;
    // A relative name, so it resolves against the working directory of the process.
    m_configPath = "config.txt";
}

// Reads and tests every value before the first one is handed to m_search, so a refused
// configuration leaves the earlier search settings as they were.
void bridgeInterface::readConfiguration(std::string path)
{
    std::error_code ec;
    // The error_code form does not throw. Only a path that does not exist falls back to the
    // defaults; a directory, or a path whose state cannot be read, is refused, so that a user's
    // own settings are not silently replaced.
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    std::unique_ptr<lumoKeyValueFile> file;
    if (status.type() == std::filesystem::file_type::not_found) {
        const std::string notice =
            "Configuration file '" + path + "' not found: using the built-in default configuration";
        std::cout << notice << std::endl;
        m_notices.push_back(notice);
        // The built-in text passes through the same parsing and limits as a file.
        file = std::make_unique<lumoKeyValueFile>(lumoKeyValueFile::fromText(lumoDefaultCalibrationConfig()));
    } else if (status.type() != std::filesystem::file_type::regular) {
        refuse("Unable to open config file '" + path + "'");
    } else {
        // Turns a reading error into the calibration's own exception type, keeping its text.
        try {
            file = std::make_unique<lumoKeyValueFile>(path);
        } catch (const std::runtime_error &e) {
            refuse(e.what());
        }
    }

    // A missing key reads as 0; the echo lists it with an empty value.
    for (const KeyLimits &k : kKeys)
        if (!file->contains(k.key)) {
            std::cout << "Configuration key '" << k.key << "' is missing: it reads as 0" << std::endl;
            file->getString(k.key);
        }
    std::cout << "CONFIG:" << std::endl;
    file->print();
    std::cout << std::endl;


    const std::string where = "Invalid configuration in '" + path + "': ";
    // Stops at the first such line, since refuse throws. It runs after the echo, so the log
    // already shows what was read.
    for (const lumoKeyValueFile::OverlongLine &line : file->overlongLines())
        refuse(where + "line " + std::to_string(line.line) + " for " + line.key +
               " holds more than a key and a value");
    std::map<std::string, double> values;
    for (const KeyLimits &k : kKeys) {
        double v = 0;
        // An empty value takes the same road as a missing key: 0, which the limits then accept or
        // refuse.
        if (file->getString(k.key).empty()) {
            v = 0;
        } else if (k.integer) {
            int i = 0;
            if (!file->getNumber(k.key, i))
                refuse(where + k.key + " must be a whole number, not '" + file->getString(k.key) + "'");
            v = i;
        } else if (!file->getNumber(k.key, v) || !std::isfinite(v)) {
            refuse(where + k.key + " must be a number, not '" + file->getString(k.key) + "'");
        }
        if (!(v >= k.lowest && v <= k.highest))
            refuse(where + k.key + " " + numberText(v) + " must lie between " + numberText(k.lowest) + " and " +
                   numberText(k.highest));
        values[k.key] = v;
    }

    // The values are looked up by name, and operator[] would quietly insert 0 for a name that is
    // not in kKeys, past all limits. A key renamed there must be renamed here too.
    m_search.setMSEThreshold(float(values["MSEThresh"]));
    m_search.setRotationDomain(float(values["rotMinX"]), float(values["rotMinY"]), float(values["rotMinZ"]),
                               float(values["rotWidth"]));
    m_search.setTranslationDomain(float(values["transMinX"]), float(values["transMinY"]),
                                  float(values["transMinZ"]), float(values["transWidth"]));
    m_search.setTrimFraction(float(values["trimFraction"]));
    // Trimming starts at a fraction of 0.001: 0.0005 leaves it off, 0.1 turns it on. The fraction
    // is read back from the search, so this must follow setTrimFraction.
    m_search.setTrimming(!(0.001 > double(m_search.trimFraction())));
    m_search.distanceTransform().setGridSize(int(values["distTransSize"]));
    m_search.distanceTransform().setExpandFactor(values["distTransExpandFactor"]);
}

// Needs the configuration and both point lists in m_search already. The order of the tests
// matters: dataCount is held to the list's length before the data is indexed, and positions are
// known to be finite before any spread is computed from them.
void bridgeInterface::checkPoints(int dataCount) const
{
    const std::vector<lumoICPPoint> &model = m_search.model();
    const std::vector<lumoICPPoint> &data = m_search.data();
    if (model.empty())
        refuse("The calibration has no model points (points on the volume)");
    if (data.empty())
        refuse("The calibration has no data points (points on the patient)");
    if (dataCount > int(data.size())) {
        std::ostringstream s;
        s << "The calibration asks for " << dataCount << " data points but only " << data.size() << " were given";
        refuse(s.str());
    }
    for (size_t i = 0; i < model.size(); ++i)
        if (!finite(model[i]))
            refuse("Model point " + std::to_string(i + 1) + " is not a finite position");
    // Only the first dataCount points take part, so a bad position after them is not refused.
    // Messages count points from 1.
    for (int i = 0; i < dataCount; ++i)
        if (!finite(data[size_t(i)]))
            refuse("Data point " + std::to_string(i + 1) + " is not a finite position");
    if (model.size() < 3)
        refuse("The calibration needs at least 3 model points, " + std::to_string(model.size()) + " were given");
    if (dataCount < 3)
        refuse("The calibration needs at least 3 data points, " + std::to_string(dataCount) + " were given");
    // Three points are the fewest that can fix a rotation, so the number left after trimming has
    // to reach that as well, not just the number touched.
    const int kept = m_search.inlierCount(dataCount);
    if (kept < 3) {
        std::ostringstream s;
        s << "Invalid configuration in '" << m_configPath << "': trimFraction " << m_search.trimFraction()
          << " keeps " << kept << " of the " << dataCount << " data points; at least 3 are needed";
        refuse(s.str());
    }
    // Catches only points that are on one line to within rounding, with a plain message;
    // checkLayout below grades those that are merely close to it.
    const int modelSpread = spread(model, int(model.size()));
    if (modelSpread == 0)
        refuse("The model points all lie at one position");
    if (modelSpread == 1)
        refuse("The model points all lie on one line: the rotation about it is undetermined");
    const int dataSpread = spread(data, dataCount);
    if (dataSpread == 0)
        refuse("The data points all lie at one position");
    if (dataSpread == 1)
        refuse("The data points all lie on one line: the rotation about it is undetermined");
    checkLayout(model, int(model.size()), "The model points");
    checkLayout(data, dataCount, "The data points");
}

// Estimates how much a layout magnifies touch errors: the spreads along its principal axes give
// the lever arms that hold the rotation, and the farthest point gives the distance at which an
// error in it shows most.
bridgeInterface::Layout bridgeInterface::layoutOf(const std::vector<lumoICPPoint> &points, int count)
{
    // Starts with an infinite error, so both early returns below give a layout that fails any
    // finite limit.
    Layout layout{std::numeric_limits<double>::infinity(), 0, 0};
    if (count < 1)
        return layout;
    std::vector<Eigen::Vector3d> p;
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    for (int i = 0; i < count; ++i) {
        p.emplace_back(points[size_t(i)].x, points[size_t(i)].y, points[size_t(i)].z);
        mean += p.back();
    }
    mean /= count;
    Eigen::Matrix3d C = Eigen::Matrix3d::Zero();
    for (Eigen::Vector3d &d : p) {
        d -= mean;
        C += d * d.transpose();
    }
    C /= count;
    // The solver returns eigenvalues in increasing order, on which column 2 as the main axis
    // depends. Rounding can make a zero eigenvalue slightly negative, hence the clamp before the
    // roots are taken.
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eigen(C);
    // Spreads along the principal axes, smallest first; the last is the main axis.
    const Eigen::Vector3d l = eigen.eigenvalues().cwiseMax(0.0);
    const Eigen::Vector3d axis = eigen.eigenvectors().col(2);
    // high is initialised from the low declared just before it, so the two cannot change places.
    double reach = 0, low = std::numeric_limits<double>::infinity(), high = -low;
    for (const Eigen::Vector3d &d : p) {
        reach = std::max(reach, d.norm());
        low = std::min(low, d.dot(axis));
        high = std::max(high, d.dot(axis));
    }
    // The two smaller variances add up to the mean squared distance from the main axis, so the
    // root is an RMS distance from that line.
    layout.offAxis = std::sqrt(l[0] + l[1]);
    layout.length = high - low;
    // To first order, the mean squared error at a target per squared touch
    // error is (1 + sum over the axes k of d_k^2 / (3 f_k^2)) / n, with f_k^2
    // the points' mean squared distance from axis k and d_k the target's.
    // At the distance `reach` from the centre it is worst across the thinnest
    // direction, where d_k = reach for the two other axes.
    const double aroundMain = l[0] + l[1], aroundMiddle = l[0] + l[2];
    // One test guards both divisions: l[2] is at least l[1], so aroundMiddle is never smaller than
    // aroundMain.
    if (!(aroundMain > 0))
        return layout;
    // For four points at (±1, ±1, 0) the variances are 0, 1 and 1 and reach squared is 2, so sum
    // is 2 * (1 + 1) = 4 and the result sqrt((1 + 4/3) / 4), about 0.76. Stretched to (±10, ±1,
    // 0), sum is 101 * (1 + 0.01) = 102.01 and the result about 2.96: a long thin layout is much
    // weaker.
    const double sum = reach * reach * (1 / aroundMain + 1 / aroundMiddle);
    layout.errorPerTouchError = std::sqrt((1 + sum / 3) / count);
    return layout;
}

// Used twice in a run: on all points before the search, and on those the fit kept after it.
void bridgeInterface::checkLayout(const std::vector<lumoICPPoint> &points, int count, const std::string &which) const
{
    const Layout l = layoutOf(points, count);
    if (l.errorPerTouchError <= kLayoutLimit)
        return;
    const double mm = millimetresPerUnit();
    // The error is a ratio, and touches 1 mm off make it a figure in millimetres, so it is not
    // multiplied by mm as the two lengths are.
    refuse(formatted("%s lie too close to one line to fix the rotation about it (%.2f mm RMS from a line %.1f mm "
                     "long): with touches 1 mm off, the expected error at their far extent is %.1f mm, above the "
                     "limit of %.0f mm. Spread the points over the head.",
                     which.c_str(), l.offAxis * mm, l.length * mm, l.errorPerTouchError, kLayoutLimit));
}

// Takes both values or neither: a scale that is zero, negative or not finite, or an offset that is
// not finite, leaves the earlier pair in place without a message.
void bridgeInterface::setTrackerMapping(double scale, double offset)
{
    if (std::isfinite(scale) && scale > 0 && std::isfinite(offset)) {
        m_trackerScale = scale;
        m_trackerOffset = offset;
    }
}

// calibrate calls this after each long step, before it uses what the step produced, so a
// half-finished transform or search never becomes a result.
void bridgeInterface::stopWhenCancelled() const
{
    if (m_search.cancelled())
        refuse("The calibration was cancelled");
}

// Clears the figures of the last run first, so an early refusal cannot show old ones. A refusal
// after report leaves the figures of the refused motion readable.
glm::mat4 bridgeInterface::registerPoints(int N, QList<glm::vec3> model, QList<glm::vec3> data)
{
    m_notices.clear();
    m_residual = m_residualAll = 0;
    m_keptPoints = 0;
    m_distances.clear();
    m_dropped.clear();
    m_paired.clear();
    m_pairedAll = m_pairedKept = 0;
    // Points are numbered from 1, so number 0 means that no worst point has been found yet.
    m_worstPaired = m_worstKept = NumberedPoint{0, 0};
    m_kept.clear();
    m_layoutError = 0;
    // The order of the handlers matters: a refusal passes on with its own text, running out of
    // memory gets a plain message, and other standard exceptions are wrapped, so callers need to
    // catch just one type for all of these.
    try {
        return calibrate(N, model, data);
    } catch (const lumoCalibrationError &e) {
        std::cerr << "Calibration refused: " << e.what() << std::endl;
        throw;
    } catch (const std::bad_alloc &) {
        std::cerr << "Calibration refused: out of memory" << std::endl;
        throw lumoCalibrationError("Not enough memory for the calibration");
    } catch (const std::exception &e) {
        std::cerr << "Calibration refused: " << e.what() << std::endl;
        throw lumoCalibrationError(std::string("The calibration failed: ") + e.what());
    }
}

glm::mat4 bridgeInterface::calibrate(int N, const QList<glm::vec3> &model, const QList<glm::vec3> &data)
{
    stopWhenCancelled();
    readConfiguration(getConfigPath());
    stopWhenCancelled();

    // checkPoints and the transform read the points from m_search, so both lists have to be in
    // place first.
    m_search.setModel(toPointArray(model));
    m_search.setData(toPointArray(data));
    // N counts from the start of the list: with 8 points, 5 uses the first five, while 0 or a
    // negative number uses all 8.
    const int dataCount = N > 0 ? N : data.size();
    checkPoints(dataCount);
    stopWhenCancelled();

    std::cout << "Building Distance Transform..." << std::flush;
    auto start = std::chrono::steady_clock::now();
    // Comes after readConfiguration, which sets the grid size and expansion, and after setModel.
    m_search.buildDistanceTransform();
    // Only finishes the open log line before stopWhenCancelled throws.
    if (m_search.cancelled()) {
        std::cout << "cancelled" << std::endl;
        stopWhenCancelled();
    }
    std::cout << secondsSince(start) << "s" << std::endl;

    m_search.setDataCount(dataCount);

    std::cout << "Registering..." << std::endl;
    start = std::chrono::steady_clock::now();
    m_search.run();
    const double seconds = secondsSince(start);
    stopWhenCancelled();

    const lumoDenseMatrix &R = m_search.bestRotation();
    const lumoDenseMatrix &t = m_search.bestTranslation();
    // Stops NaN or infinite entries before they spread into the distances, the sort in report and
    // the returned matrix.
    for (int i = 0; i < 3; ++i) {
        bool ok = std::isfinite(t(i, 0));
        for (int j = 0; j < 3; ++j)
            ok = ok && std::isfinite(R(i, j));
        if (!ok)
            refuse("The calibration found no valid motion");
    }
    // Reaching a limit is no refusal in itself: the motion found so far still has to pass the same
    // residual, pair and layout checks.
    const lumoGlobalICP::Statistics &stats = m_search.statistics();
    if (stats.rotationLimitReached || stats.translationLimitReached || stats.workLimitReached)
        m_notices.push_back("The search reached its node limit and ended with the best motion found so far");

    // Has to come first: it fills the residual, m_kept and the pair distances that the checks
    // below read.
    report(dataCount);
    // Written as a negated comparison so that a NaN residual is refused too.
    if (!(m_residual <= m_acceptanceBound)) {
        std::ostringstream s;
        s << "The calibration found no motion that fits: the residual " << m_residual
          << " (root mean square distance of the " << m_keptPoints << " best of " << dataCount
          << " points to the volume points) exceeds the acceptance bound " << m_acceptanceBound;
        refuse(s.str());
    }
    checkPairs();
    // The layout is tested again because trimming can drop the very point that gave it width: four
    // touches along a line and one beside it pass as five, but without the fifth only the line is
    // left.
    std::vector<lumoICPPoint> kept;
    for (int i : m_kept)
        kept.push_back(m_search.data()[size_t(i)]);
    checkLayout(kept, int(kept.size()), "The points kept by the fit");
    m_layoutError = layoutOf(kept, int(kept.size())).errorPerTouchError;

    std::cout << "Optimal Rotation Matrix:" << std::endl << R << std::endl;
    std::cout << "Optimal Translation Vector:" << std::endl << t << std::endl;
    std::cout << "Finished in " << seconds << std::endl;

    // Reached only after every check, so a refused calibration leaves an earlier result file
    // alone.
    writeResult(seconds);
    return rigidMatrix(R, t);
}

// The search works on grid distances; the motion is judged on the real
// ones, to the exact nearest volume point: over the points the trimming
// keeps (the residual) and over all, with the points it leaves out named.
void bridgeInterface::report(int dataCount)
{
    const lumoDenseMatrix &R = m_search.bestRotation();
    const lumoDenseMatrix &t = m_search.bestTranslation();
    m_distances = nearestDistances(m_search.model(), m_search.data(), dataCount, R, t);
    // At least one point is kept, so the division for the residual is never by zero.
    m_keptPoints = std::clamp(m_search.inlierCount(dataCount), 1, dataCount);
    // Kept: the smallest distances, the earlier point first among equals.
    std::vector<int> order(static_cast<size_t>(dataCount));
    for (int i = 0; i < dataCount; ++i)
        order[size_t(i)] = i;
    std::stable_sort(order.begin(), order.end(),
                     [this](int a, int b) { return m_distances[size_t(a)] < m_distances[size_t(b)]; });
    // Distances 1, 2 and 5 with two kept give sqrt((1 + 4) / 2), about 1.58, as the residual and
    // sqrt(30 / 3), about 3.16, over all: the outlier shows only in the second.
    double kept = 0, all = 0;
    for (int k = 0; k < dataCount; ++k) {
        const double d = m_distances[size_t(order[size_t(k)])];
        all += d * d;
        if (k < m_keptPoints)
            kept += d * d;
    }
    m_residual = std::sqrt(kept / m_keptPoints);
    m_residualAll = std::sqrt(all / dataCount);
    // Put back into touch order after the sort by distance. m_kept holds indices from 0 for use in
    // the lists, while m_dropped holds numbers from 1 for people.
    m_kept.assign(order.begin(), order.begin() + m_keptPoints);
    std::sort(m_kept.begin(), m_kept.end());
    std::vector<int> dropped(order.begin() + m_keptPoints, order.end());
    std::sort(dropped.begin(), dropped.end());
    for (int i : dropped)
        m_dropped.push_back(DroppedPoint{ i + 1, m_distances[size_t(i)] });

    std::cout << "Residual: " << m_residual << " over " << m_keptPoints << " of " << dataCount << " points, "
              << m_residualAll << " over all" << std::endl;
    for (const DroppedPoint &p : m_dropped)
        std::cout << "Dropped point " << p.number << ": " << p.distance << std::endl;

    // The order pairs data point i with model point i.
    if (m_search.model().size() != m_search.data().size())
        return;
    // The lists are equally long here and dataCount is within the data, so each index also has a
    // model point. With unequal lists the return above leaves the paired figures at their cleared
    // values.
    m_paired = pairedDistances(m_search.model(), m_search.data(), dataCount, R, t);
    double pairedAll = 0, pairedKept = 0;
    for (int i = 0; i < dataCount; ++i) {
        const double d = m_paired[size_t(i)];
        pairedAll += d * d;
        // The test for number 0 takes the first point even at distance 0, so a perfect fit still
        // names a point.
        if (d > m_worstPaired.distance || m_worstPaired.number == 0)
            m_worstPaired = NumberedPoint{i + 1, d};
    }
    for (int i : m_kept) {
        const double d = m_paired[size_t(i)];
        pairedKept += d * d;
        if (d > m_worstKept.distance || m_worstKept.number == 0)
            m_worstKept = NumberedPoint{i + 1, d};
    }
    m_pairedAll = std::sqrt(pairedAll / dataCount);
    m_pairedKept = std::sqrt(pairedKept / m_keptPoints);
    std::cout << "Point by point: " << m_pairedAll << " over all, worst point " << m_worstPaired.number << " at "
              << m_worstPaired.distance << "; " << m_pairedKept << " over the kept, worst kept point "
              << m_worstKept.number << " at " << m_worstKept.distance << std::endl;
}

// The search pairs points by nearness; the user gave them in order. A kept
// point far from its own model point, or kept points that are by number far
// worse than by nearness, mean that the motion brings them onto other model
// points (a layout that a turn maps onto itself, a touch kept though off).
// Dropped points are far either way and are named already.
void bridgeInterface::checkPairs() const
{
    if (!hasPairs())
        return;
    // Four touches on a square, entered one corner round, can fit with a residual of 0 while each
    // lies a full side from its own point. When only one kept point is over the bound it must be
    // m_worstKept, which is why the message can name that one.
    int far = 0;
    for (int i : m_kept)
        if (m_paired[size_t(i)] > m_acceptanceBound)
            ++far;
    // The floor of a quarter of the bound matters for very good fits: with a residual near 0, a
    // multiple of it would condemn harmless pair distances.
    const bool worse = m_pairedKept > std::max(kPairedToResidual * m_residual, m_acceptanceBound / 4);
    if (far == 0 && !worse)
        return;
    // Distances are kept in the units of the points and converted only for the text.
    const double mm = millimetresPerUnit();
    std::string text = "The points do not fit in the order given: ";
    if (far == 1)
        text += formatted("point %d, kept by the fit, lies %.2f mm from volume point %d, above the limit of %.2f mm.",
                          m_worstKept.number, m_worstKept.distance * mm, m_worstKept.number, m_acceptanceBound * mm);
    else if (far > 1)
        text += formatted("%d of the %d points kept by the fit lie farther than %.2f mm from their own volume "
                          "points, point %d at %.2f mm.",
                          far, m_keptPoints, m_acceptanceBound * mm, m_worstKept.number, m_worstKept.distance * mm);
    else
        text += formatted("the %d points kept by the fit lie %.2f mm RMS from their own volume points, against "
                          "%.2f mm from the nearest ones.",
                          m_keptPoints, m_pairedKept * mm, m_residual * mm);
    text += formatted(" Point by point: %.2f mm RMS over all %d, worst point %d at %.2f mm; residual %.2f mm to "
                      "the nearest volume points over the %d kept. ",
                      m_pairedAll * mm, totalPoints(), m_worstPaired.number, m_worstPaired.distance * mm,
                      m_residual * mm, m_keptPoints);
    // A single far point suggests one bad touch; several, or a poor RMS with none far, point to
    // the order or a symmetric layout.
    text += far == 1 ? "Touch point " + std::to_string(m_worstKept.number) + " again."
                     : std::string("Check the order of the touches; a layout that a turn of the head maps onto "
                                   "itself needs a point that breaks the symmetry.");
    refuse(text);
}

// Takes data point i with model point i, so the model must hold at least count points.
std::vector<double> bridgeInterface::pairedDistances(const std::vector<lumoICPPoint> &model,
                                                     const std::vector<lumoICPPoint> &data, int count,
                                                     const lumoDenseMatrix &R, const lumoDenseMatrix &t)
{
    return movedDistances(data, count, R, t,
                          [&model](int i, const double p[3]) { return squaredDistance(p, model[size_t(i)]); });
}

// Compares every moved point with every model point, which is exact but costs count times the
// model's size. An empty model gives infinite distances.
std::vector<double> bridgeInterface::nearestDistances(const std::vector<lumoICPPoint> &model,
                                                      const std::vector<lumoICPPoint> &data, int count,
                                                      const lumoDenseMatrix &R, const lumoDenseMatrix &t)
{
    return movedDistances(data, count, R, t, [&model](int, const double p[3]) {
        double best = std::numeric_limits<double>::infinity();
        for (const lumoICPPoint &m : model)
            best = std::min(best, squaredDistance(p, m));
        return best;
    });
}

double bridgeInterface::trimmedResidual(const std::vector<lumoICPPoint> &model, const std::vector<lumoICPPoint> &data,
                                        int count, int kept, const lumoDenseMatrix &R, const lumoDenseMatrix &t)
{
    // Needs count to be at least 1, since the clamp below has no valid range otherwise.
    std::vector<double> squared = nearestDistances(model, data, count, R, t);
    for (double &d : squared)
        d *= d;
    kept = std::clamp(kept, 1, count);
    // Afterwards the first kept entries are the smallest, in no set order, which is all a sum
    // needs; a full sort would be wasted.
    std::nth_element(squared.begin(), squared.begin() + (kept - 1), squared.end());
    double sum = 0;
    for (int i = 0; i < kept; ++i)
        sum += squared[size_t(i)];
    return std::sqrt(sum / kept);
}

glm::mat4 bridgeInterface::rigidMatrix(const lumoDenseMatrix &R, const lumoDenseMatrix &t)
{
    // GLM stores columns, so T[3] is the translation. With T on the left a point is rotated first
    // and then shifted: R * p + t.
    glm::mat4 T(1.0f);
    T[3] = glm::vec4(toVec3(t), 1.0f);
    return T * rotationToMat4(R);
}

// Writes the seconds, three rows of R and three of t, then named values one to a line. The figures
// come from report and checkLayout, so it must run after them.
void bridgeInterface::writeResult(double seconds)
{
    const lumoDenseMatrix &R = m_search.bestRotation();
    const lumoDenseMatrix &t = m_search.bestTranslation();
    std::ostringstream text;
    text << seconds << '\n';
    char buffer[32];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Twelve characters with seven decimals: -0.5 becomes "  -0.5000000 ", which keeps the
            // columns aligned.
            std::snprintf(buffer, sizeof buffer, "%12.7f ", R(i, j));
            text << buffer;
        }
        text << '\n';
    }
    for (int i = 0; i < 3; ++i) {
        std::snprintf(buffer, sizeof buffer, "%12.7f ", t(i, 0));
        text << buffer << '\n';
    }
    // How good the motion is, and how to use it on raw tracker points.
    const double mm = millimetresPerUnit();
    // Cuts a line at 159 characters instead of overrunning the buffer.
    auto line = [&text](const char *format, auto... values) {
        char out[160];
        std::snprintf(out, sizeof out, format, values...);
        text << out << '\n';
    };
    line("residualKeptMm %.4f", m_residual * mm);
    line("residualAllMm %.4f", m_residualAll * mm);
    line("pointsKept %d", m_keptPoints);
    line("pointsTotal %d", totalPoints());
    for (const DroppedPoint &p : m_dropped)
        line("droppedPoint %d %.4f", p.number, p.distance * mm);
    text << "# volume point = R * (trackerScale * tracker point in cm + trackerOffset) + t\n";
    line("trackerScale %.9g", m_trackerScale);
    line("trackerOffset %.9g", m_trackerOffset);
    if (hasPairs()) {
        line("pairedRmsAllMm %.4f", m_pairedAll * mm);
        line("pairedRmsKeptMm %.4f", m_pairedKept * mm);
        line("pairedWorstPoint %d %.4f", m_worstPaired.number, m_worstPaired.distance * mm);
        line("worstKeptPoint %d %.4f", m_worstKept.number, m_worstKept.distance * mm);
    }
    // Already in millimetres for touches 1 mm off, so it takes no factor, unlike the distances
    // above.
    line("layoutErrorMm %.4f", m_layoutError);
    std::string error;
    // A failed write does not undo the calibration: the motion is still returned, with a notice
    // for the user and the cause on the error stream.
    if (!lumoWriteFileAtomically(resultFileName(), text.str(), &error, lumoLinkPolicy::Refuse)) {
        const std::string notice = std::string("The result file '") + resultFileName() + "' could not be written";
        std::cerr << notice << ": " << error << std::endl;
        m_notices.push_back(notice);
    }
}

void bridgeInterface::printPoint(const lumoICPPoint &p)
{
    std::cout << p.x << " " << p.y << " " << p.z << std::endl;
}

// The array must hold at least count points; a count of 0 prints nothing.
void bridgeInterface::printPoints(const lumoICPPoint *points, int count)
{
    for (int i = 0; i < count; ++i)
        printPoint(points[i]);
}

namespace {

// GLM matrix whose element [column][row] is the dense matrix's (row, column).
template <class Mat, int N> Mat fromRows(const lumoDenseMatrix &m)
{
    double a[N * N];
    // The last two arguments are the last row and column, included in the copy, hence N - 1. The
    // values are read back row by row below.
    m.copyToArray(a, 0, 0, N - 1, N - 1);
    Mat r(1.0f);
    for (int row = 0; row < N; ++row)
        for (int col = 0; col < N; ++col)
            r[col][row] = float(a[row * N + col]);
    return r;
}

} // namespace

glm::mat3 bridgeInterface::toMat3(const lumoDenseMatrix &m)
{
    return fromRows<glm::mat3, 3>(m);
}

glm::mat4 bridgeInterface::rotationToMat4(const lumoDenseMatrix &m)
{
    // The 3 x 3 block, zeros around it and 1 in the corner.
    return glm::mat4(toMat3(m));
}

glm::mat4 bridgeInterface::toMat4(const lumoDenseMatrix &m)
{
    // Expects a full 4 x 4 matrix; a bare rotation goes through rotationToMat4.
    return fromRows<glm::mat4, 4>(m);
}

glm::vec3 bridgeInterface::toVec3(const lumoDenseMatrix &m)
{
    double a[3];
    // Rows 0 to 2 of column 0, so the matrix is read as a column vector.
    m.copyToArray(a, 0, 0, 2, 0);
    return glm::vec3(float(a[0]), float(a[1]), float(a[2]));
}

// Keeps the order of the list, on which the pairing by index and the point numbers in messages
// rest.
std::vector<lumoICPPoint> bridgeInterface::toPointArray(const QList<glm::vec3> &list)
{
    std::vector<lumoICPPoint> points;
    points.reserve(size_t(list.size()));
    for (const glm::vec3 &p : list)
        points.push_back(lumoICPPoint{ p.x, p.y, p.z });
    return points;
}
