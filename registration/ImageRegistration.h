#ifndef LUMO_REGISTRATION_IMAGE_REGISTRATION_H
#define LUMO_REGISTRATION_IMAGE_REGISTRATION_H

#include "registration/Optimizer.h"
#include "registration/RegistrationForeground.h"
#include "registration/RegistrationImage.h"
#include "registration/RegistrationLevel.h"
#include "registration/RegistrationQuality.h"

#include <cstdint>
#include <string>
#include <vector>

class Metric;
class RegistrationListener;
class RegistrationParameters;
class RigidTransform;
class Transform;

// Axis order and mirroring that bring the floating volume's axes onto the
// reference volume's. perm[i] (0..2) is the floating axis that becomes axis
// i; flip[i] tells that it is mirrored. Of the six orders the one with the
// largest sum of |cosines| between matched axes wins (the first on ties).
// Cosines are nine values, row r the direction of axis r.
void matchFloatingAxes(const double *referenceCosines, const double *floatingCosines, int perm[3],
                       bool flip[3]);

// Rigid multi-level registration of a floating volume onto a reference.
class ImageRegistration : public CostFunction
{
public:
    explicit ImageRegistration(const RegistrationParameters &parameters);
    ImageRegistration();
    ~ImageRegistration() override;
    ImageRegistration(const ImageRegistration &) = delete;
    ImageRegistration &operator=(const ImageRegistration &) = delete;

    void setParameters(const RegistrationParameters &parameters);
    void setListener(RegistrationListener *listener) { m_listener = listener; }
    // Samples at or below these values never count as each volume's
    // foreground (0 by default); set before setImages.
    void setForegroundThresholds(int reference, int floating)
    {
        m_referenceForegroundThreshold = reference;
        m_floatingForegroundThreshold = floating;
    }

    // Copies the samples (8 or 16 bits, x fastest), reorders and mirrors the
    // floating image onto the reference axes, sets the rotation centre
    // (reference voxel indices), prepares the images and level 0. Throws
    // std::runtime_error for volumes that cannot be registered.
    void setImages(std::uint16_t referenceBits, const std::uint16_t *referenceDimensions,
                   const double *referenceSpacing, const double *referenceCosines, double centerX,
                   double centerY, double centerZ, const void *referenceVoxels,
                   std::uint16_t floatingBits, const std::uint16_t *floatingDimensions,
                   const double *floatingSpacing, const double *floatingCosines,
                   const void *floatingVoxels);

    // The foregrounds' centroids, mm along the reference axes and along the
    // reordered floating axes (after setImages).
    void getReferenceCentroid(double *centre) const;
    void getFloatingCentroid(double *centre) const;
    // Every transform turns about this point (reference mm).
    void setRotationCenter(double x, double y, double z);
    // The start comes from landmarks (the reference one at x, y, z mm): the
    // transforms turn about it, and the user's match of the two volumes
    // holds a partial view in place (see kPartialViewRivalMargin).
    void setLandmarkStart(double x, double y, double z)
    {
        setRotationCenter(x, y, z);
        m_landmarkStart = true;
    }
    // Sets the translation of the pre-alignment so that it carries the
    // floating foreground's centroid onto the reference one's, and turns
    // about the reference centroid.
    void alignCentroids(std::vector<double> &preAlignment);

    // Runs every level from the pre-alignment (16 values, row by row, in
    // mm of the reordered floating image) and writes the enabled outputs.
    // With StartSearch on, a search over starts turned and shifted about the
    // pre-alignment comes first, on images of about SearchSpacing mm; the
    // levels go on from its best. A cancel from the listener ends it with
    // the best point recorded.
    void run(const std::vector<double> &preAlignment);
    bool isCancelled() const { return m_cancelled; }

    double costFunction(int n, double *p) override;

    void getForwardMatrix(double *matrix) const;
    void getInverseMatrix(double *matrix) const;

    void writeOutputFile();
    void writeLogFile();

    const std::string &getFloatingPermuteAxes() const { return floatingPermuteAxes; }
    const std::string &getFloatingFlipAxes() const { return floatingFlipAxes; }
    const RegistrationImage &getReferenceImage() const { return m_referenceImage; }
    const RegistrationImage &getFloatingImage() const { return m_floatingImage; }
    const RegistrationImage &getLevelReferenceImage() const { return m_levelReferenceImage; }
    const RegistrationImage &getLevelFloatingImage() const { return m_levelFloatingImage; }
    Transform *getTransform() const { return m_transform; }
    Optimizer *getOptimizer() const { return m_optimizer; }
    Metric *getMetric() const { return m_metric; }
    std::size_t getNumberOfLevels() const { return m_floatingLevelFactors.size(); }
    // Evaluations and seconds of each level of the last run.
    const std::vector<int> &getLevelEvaluations() const { return m_levelEvaluations; }
    const std::vector<double> &getLevelSeconds() const { return m_levelSeconds; }
    // How each level of the last run ended, one entry per level (levels a
    // cancel skipped are NotRun).
    const std::vector<RegistrationLevel> &getLevels() const { return m_levels; }
    // Overlap and metric of the last completed run (not measured after a
    // cancel).
    const RegistrationQuality &getQuality() const { return m_quality; }
    // The search of the last run.
    const RegistrationSearch &getSearch() const { return m_search; }
    const RegistrationForeground &getReferenceForeground() const { return m_referenceForeground; }
    const RegistrationForeground &getFloatingForeground() const { return m_floatingForeground; }

    void setLevelImages(unsigned level);

private:
    void orientFloatingImage(const double *referenceCosines, const double *floatingCosines);
    void checkLevels() const;
    void writeRecord(std::ostream &os, bool withMatrix);
    // One start of the search: its name and parameters, and where its
    // local optimisation ended.
    struct SearchStart
    {
        std::string name;
        std::vector<double> parameters;
        double metric = 0.0;
    };
    void searchStarts(const std::vector<double> &preAlignment, int levelBudget);
    double searchCost(const std::vector<double> &parameters);
    void optimizeStart(SearchStart &start, double radius, double tolerance, int budget);
    // Largest distance (mm) between where two parameter vectors put the
    // corners of the floating foreground's box.
    double poseDistance(const std::vector<double> &a, const std::vector<double> &b) const;
    void reportProgress(int percent);
    // The floating voxels of image near the foreground (empty: all).
    void floatingMask(const RegistrationImage &image, std::vector<std::uint8_t> &mask) const;
    void compareRivals();
    void measureQuality(const Transform &start);
    double foregroundOverlap(const Transform &transform, double &overlapVolume) const;

    RegistrationImage m_referenceImage;
    RegistrationImage m_floatingImage;
    std::vector<std::int32_t> m_referenceLevelFactors;
    std::vector<std::int32_t> m_floatingLevelFactors;
    RegistrationImage m_levelReferenceImage;
    RegistrationImage m_levelFloatingImage;
    Metric *m_metric = nullptr;
    Transform *m_transform = nullptr;
    Optimizer *m_optimizer = nullptr;
    std::vector<Transform *> m_transforms;
    bool m_centroidPreAlignment = true;
    bool m_startSearch = true;
    bool m_landmarkStart = false;
    double m_searchSpacing = 6.0;
    std::string m_logFileName;
    std::string m_outputFileName;
    std::int32_t m_verbose = 0;
    std::string floatingPermuteAxes = "xyz";
    std::string floatingFlipAxes;
    bool m_saveHistories = false;
    bool m_writeLogFile = false;
    bool m_metricStatistics = true;
    bool m_writeOutputFile = true;
    double m_floatingSpacing[3] = {1.0, 1.0, 1.0};
    double m_floatingDimensions[3] = {0.0, 0.0, 0.0};
    RegistrationListener *m_listener = nullptr;
    bool m_cancelled = false;
    std::vector<int> m_levelEvaluations;
    std::vector<double> m_levelSeconds;
    std::vector<RegistrationLevel> m_levels;
    // Foregrounds of the full-resolution images (floating after its
    // reordering and mirroring), taken before the metric prepares them.
    int m_referenceForegroundThreshold = 0;
    int m_floatingForegroundThreshold = 0;
    RegistrationForeground m_referenceForeground;
    RegistrationForeground m_floatingForeground;
    // The floating voxels the metric samples: those near its foreground,
    // on the full grid and on the current level's and the search's images.
    std::vector<std::uint8_t> m_floatingNear;
    std::vector<std::uint8_t> m_levelFloatingMask;
    std::vector<std::uint8_t> m_searchFloatingMask;
    double m_center[3] = {0.0, 0.0, 0.0};
    RegistrationQuality m_quality;
    // The search: its images, the transform it moves, the starts it kept
    // for the comparison at the end and the progress it takes.
    RegistrationImage m_searchReferenceImage;
    RegistrationImage m_searchFloatingImage;
    RigidTransform *m_searchTransform = nullptr;
    std::vector<SearchStart> m_finalists;
    SearchStart m_searchBest;
    SearchStart m_rival; // the best other optimum after the levels
    RegistrationSearch m_search;
    int m_searchBudget = 0;
    int m_progressBase = 0;    // percent taken before the levels
    int m_progressLevels = 99; // percent reached at the end of the levels
};

// Makes a level image: factor 1 copies; otherwise every factor-th voxel in x
// and y (z kept), spacing times factor, so positions stay where they were.
void makeLevelImage(const RegistrationImage &source, RegistrationImage &destination, int factor);

// Makes an image of about `spacing` mm per voxel on every axis: voxel i is
// the mean of the source voxels within half a new voxel of source voxel i f
// (f the axis's factor), so positions stay where they were.
void makeSearchImage(const RegistrationImage &source, RegistrationImage &destination, double spacing);

#endif // LUMO_REGISTRATION_IMAGE_REGISTRATION_H
