#ifndef LUMO_ICP_BRIDGE_INTERFACE_H
#define LUMO_ICP_BRIDGE_INTERFACE_H

// The one entry into the calibration mathematics: reads "config.txt" from the
// working directory (or the built-in default when that file does not exist),
// runs the globally optimal ICP search that brings the data points onto the
// model points and returns the rigid motion as a matrix:
//     result * (x, y, z, 1) = (R * (x, y, z) + t, 1),   model ~ R * data + t.
// It also writes "calibration_output.txt" into the working directory.
//
// A calibration that cannot be made (missing points, degenerate points, a bad
// or unreadable configuration, no memory, ...) throws lumoCalibrationError
// whose what() is a one-line message for the user; nothing is written then.
// One bridge serves one calibration.

#include "icp/lumoGlobalICP.h"

#include <QList>
#include <glm/glm.hpp>

#include <stdexcept>
#include <string>
#include <vector>

class lumoDenseMatrix;

class lumoCalibrationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class bridgeInterface {
public:
    bridgeInterface();

    // The whole calibration run. model: points picked on the volume; data:
    // the tracker's points in the same units. N > 0 uses only the first N
    // data points (N must not exceed the data count); N <= 0 uses all.
    // Throws lumoCalibrationError when the calibration is refused.
    glm::mat4 registerPoints(int N, QList<glm::vec3> model, QList<glm::vec3> data);

    // Lines of the last run that the caller may want to show besides the
    // result (built-in configuration used, result file not written, search
    // ended at its node limit). Empty after a plain run.
    const std::vector<std::string> &notices() const { return m_notices; }

    // After the search: the root mean square distance of the kept data
    // points, moved by the result, to their exact nearest model points (in
    // the points' units), and how many points were kept after trimming.
    double residual() const { return m_residual; }
    int keptPoints() const { return m_keptPoints; }
    // The same over every data point taking part, and their number.
    double residualOverAll() const { return m_residualAll; }
    int totalPoints() const { return int(m_distances.size()); }
    // Each data point's distance, in data order.
    const std::vector<double> &pointDistances() const { return m_distances; }
    // A data point by its number in the list, counted from 1, with a distance.
    struct NumberedPoint
    {
        int number;
        double distance;
    };
    using DroppedPoint = NumberedPoint;
    // The points that the trimming leaves out (the largest distances), in
    // the order of their numbers.
    const std::vector<DroppedPoint> &droppedPoints() const { return m_dropped; }

    // Data point i against model point i, the order the user gave, moved by
    // the result: each distance in data order, the root mean square over
    // every point and over the kept ones, the worst point and the worst kept
    // point. Only when both lists hold the same number of points (otherwise
    // hasPairs() is false and nothing is paired or checked).
    bool hasPairs() const { return !m_paired.empty(); }
    const std::vector<double> &pairedPointDistances() const { return m_paired; }
    double pairedResidualOverAll() const { return m_pairedAll; }
    double pairedResidual() const { return m_pairedKept; }
    NumberedPoint worstPairedPoint() const { return m_worstPaired; }
    NumberedPoint worstKeptPoint() const { return m_worstKept; }

    // How well a layout of points fixes the pose: the expected error at the
    // points' farthest extent for touches a unit off (root mean square, a
    // ratio without units), the root mean square distance of the points from
    // their main axis and their length along it.
    struct Layout
    {
        double errorPerTouchError;
        double offAxis;
        double length;
    };
    static Layout layoutOf(const std::vector<lumoICPPoint> &points, int count);
    // A layout whose expected error exceeds this many times the touch error
    // is refused: 5 mm for touches 1 mm off.
    static constexpr double kLayoutLimit = 5;
    // The layout of the points kept by the fit.
    double layoutErrorPerTouchError() const { return m_layoutError; }

    // How the caller brought tracker centimetres p into the data's units:
    // data = scale * p + offset in each component (1 and 0 unless set). The
    // result file states it, and gives distances in mm through it.
    void setTrackerMapping(double scale, double offset);
    double trackerScale() const { return m_trackerScale; }
    double trackerOffset() const { return m_trackerOffset; }
    // Millimetres of one data unit.
    double millimetresPerUnit() const { return 10.0 / m_trackerScale; }
    // A motion whose residual, or whose distance of a kept point to its own
    // model point, exceeds this bound is refused (default 0.04, in the
    // points' units).
    void setAcceptanceBound(double bound) { m_acceptanceBound = bound; }
    double acceptanceBound() const { return m_acceptanceBound; }
    static constexpr double kDefaultAcceptanceBound = 0.04;
    // Kept points whose distances to their own model points are, as a root
    // mean square, more than this many times the residual (and above a
    // quarter of the bound) are refused.
    static constexpr double kPairedToResidual = 2;

    // Asks a running registerPoints, from another thread, to stop at the
    // stage it is in (configuration, distance grid, search); it then throws
    // lumoCalibrationError("The calibration was cancelled").
    void cancel() { m_search.cancel(); }

    static double trimmedResidual(const std::vector<lumoICPPoint> &model, const std::vector<lumoICPPoint> &data,
                                  int count, int kept, const lumoDenseMatrix &R, const lumoDenseMatrix &t);
    // Distance of each of the first count data points, moved by R and t, to
    // its nearest model point.
    static std::vector<double> nearestDistances(const std::vector<lumoICPPoint> &model,
                                                const std::vector<lumoICPPoint> &data, int count,
                                                const lumoDenseMatrix &R, const lumoDenseMatrix &t);

    // Distance of each of the first count data points, moved by R and t, to
    // the model point of the same number.
    static std::vector<double> pairedDistances(const std::vector<lumoICPPoint> &model,
                                               const std::vector<lumoICPPoint> &data, int count,
                                               const lumoDenseMatrix &R, const lumoDenseMatrix &t);

    // Reads and checks the configuration file into the search; throws
    // lumoCalibrationError for an unreadable file or a value out of its
    // limits. A file that does not exist selects the built-in default.
    void readConfiguration(std::string path);

    std::string getConfigPath() const { return m_configPath; }
    void setConfigPath(std::string path) { m_configPath = std::move(path); }

    // Name of the result file, relative to the working directory.
    static const char *resultFileName() { return "calibration_output.txt"; }

    lumoGlobalICP &search() { return m_search; }
    const lumoGlobalICP &search() const { return m_search; }

    static void printPoint(const lumoICPPoint &p);
    static void printPoints(const lumoICPPoint *points, int count);

    static glm::mat3 toMat3(const lumoDenseMatrix &m);
    static glm::mat4 rotationToMat4(const lumoDenseMatrix &m);
    static glm::mat4 toMat4(const lumoDenseMatrix &m);
    static glm::vec3 toVec3(const lumoDenseMatrix &m);
    // The rigid motion (3 x 3 R, 3 x 1 t) as one matrix: (x, 1) -> (R x + t, 1).
    static glm::mat4 rigidMatrix(const lumoDenseMatrix &R, const lumoDenseMatrix &t);
    static std::vector<lumoICPPoint> toPointArray(const QList<glm::vec3> &list);

private:
    glm::mat4 calibrate(int N, const QList<glm::vec3> &model, const QList<glm::vec3> &data);
    void checkPoints(int dataCount) const;
    void stopWhenCancelled() const;
    void report(int dataCount);
    void checkPairs() const;
    void checkLayout(const std::vector<lumoICPPoint> &points, int count, const std::string &which) const;
    void writeResult(double seconds);

    lumoGlobalICP m_search;
    std::string m_configPath;
    std::vector<std::string> m_notices;
    double m_residual = 0;
    double m_residualAll = 0;
    int m_keptPoints = 0;
    std::vector<double> m_distances;
    std::vector<DroppedPoint> m_dropped;
    std::vector<double> m_paired;
    double m_pairedAll = 0;
    double m_pairedKept = 0;
    NumberedPoint m_worstPaired{0, 0};
    NumberedPoint m_worstKept{0, 0};
    std::vector<int> m_kept;
    double m_layoutError = 0;
    double m_trackerScale = 1;
    double m_trackerOffset = 0;
    double m_acceptanceBound = kDefaultAcceptanceBound;
};

#endif // LUMO_ICP_BRIDGE_INTERFACE_H
