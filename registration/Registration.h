#ifndef LUMO_REGISTRATION_REGISTRATION_H
#define LUMO_REGISTRATION_REGISTRATION_H

#include "registration/RegistrationLevel.h"
#include "registration/RegistrationListener.h"
#include "registration/RegistrationQuality.h"

#include <cstdint>
#include <vector>

class lumoAcquisition;
class RegistrationParameters;

// One volume handed to the registration driver.
struct RegistrationVolume
{
    std::uint16_t m_dimensions[3] = {0, 0, 0};
    double m_spacing[3] = {1.0, 1.0, 1.0};
    double m_origin[3] = {0.0, 0.0, 0.0};
    // Row r is the direction of the volume's axis r in patient space.
    double m_dirCos[9] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
    std::uint16_t m_samplesPerPixel = 1;
    std::uint16_t m_bitsAllocated = 16;
    std::uint16_t m_bitsStored = 16;
    std::uint16_t m_highBit = 15;
    float m_rescaleSlope = 1.0f;
    float m_rescaleIntercept = 0.0f;
    std::int32_t m_imageBufferSize = 0;
    // The volume's own samples (not owned, not read by the driver).
    const void *m_imageBuffer = nullptr;
    // dimX * dimY * dimZ 16-bit samples, x fastest (array new). The driver
    // takes it over: it is freed and set to null by registerVolumes.
    std::uint16_t *m_voxelCopy = nullptr;
    std::int32_t m_umin = 0;
    std::int32_t m_umax = 0;
    // Samples of the voxel copy at or below this value (its lower
    // threshold) are never the volume's foreground; above it the foreground
    // is what its histogram tells from the background.
    std::int32_t m_foregroundThreshold = 0;
};

// Options of one registration request (built by the register workflow).
struct RegistrationOptions
{
    void *m_context = nullptr;
    int m_mode = 0;
    // Both landmarks were picked; only then do they set the initial
    // translation.
    bool m_landmarksPicked = false;
    // The landmarks in mm along each volume's voxel axes (index times
    // spacing, origin and direction cosines left out).
    double m_referenceLandmark[3] = {0.0, 0.0, 0.0};
    double m_floatingLandmark[3] = {0.0, 0.0, 0.0};
    // Settings to run with instead of the defaults (null: defaults). Tests
    // and benchmarks use it; the workflow leaves it null.
    const RegistrationParameters *m_parameters = nullptr;
};

enum class RegistrationStatus
{
    Completed,
    Cancelled
};

// What a registration run ended with: completed or cancelled, and how each
// pyramid level ended (converged, on its evaluation budget, ...).
struct RegistrationResult
{
    RegistrationResult(RegistrationStatus s = RegistrationStatus::Completed) : status(s) {}
    RegistrationStatus status;
    std::vector<RegistrationLevel> levels;
    // The search over starts before the first level.
    RegistrationSearch search;
    // Foreground overlap and metric at the end of a completed run.
    RegistrationQuality quality;
};

// The one entry of the registration workflow. Stateless.
class Registration
{
public:
    Registration() {}
    ~Registration() {}

    // Registers floating onto reference. forward maps a floating voxel index
    // (i, j, k, 1) to the reference voxel index, inverse the other way (16
    // doubles each, row by row); both are filled on return, also after a
    // cancel (the best point reached). Frees both voxel copies, also when it
    // throws. Volumes that cannot be registered (missing samples, too small
    // for the pyramid, a single intensity) throw std::runtime_error. Returns
    // whether the run completed, how each of its levels ended and, when it
    // completed, how far its foregrounds overlap.
    RegistrationResult registerVolumes(RegistrationVolume &reference, RegistrationVolume &floating,
                                       double *forward, double *inverse,
                                       RegistrationListener *listener,
                                       const RegistrationOptions *options);

    // The same for two loaded volumes; makes its own 16-bit voxel copies
    // (8-bit samples are widened).
    RegistrationResult registerAcquisitions(const lumoAcquisition *reference,
                                            const lumoAcquisition *floating, double *forward,
                                            double *inverse, RegistrationListener *listener,
                                            const RegistrationOptions *options);

    // Centroid of the non-zero voxels of the voxel copy, in voxel indices;
    // the volume's centre when it has none. Prints it.
    void getCentroid(const RegistrationVolume &volume, double &x, double &y, double &z);

    // The rotation (4 x 4, row by row) that turns coordinates along the
    // floating volume's axes, after the engine's axis reordering and
    // mirroring, into coordinates along the reference volume's axes.
    void getDirectionRotation(const RegistrationVolume &reference,
                              const RegistrationVolume &floating, double *matrix);
};

#endif // LUMO_REGISTRATION_REGISTRATION_H
