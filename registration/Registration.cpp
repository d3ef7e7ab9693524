/*
 * Prepares two volumes for the registration engine, runs it and returns both voxel index matrices
 * with the outcome. registerAcquisitions builds 16-bit copies of the loaded samples and passes
 * them to registerVolumes, which owns them from its first statement on. There the direction
 * cosines give the starting rotation, and picked landmarks or the centroids give the starting
 * position. The engine receives the images before that start is set, and the matrices are read
 * only after its run. No state is kept between calls; only the engine object of one call carries
 * data from step to step.
 */
#include "registration/Registration.h"

#include "model/lumoAcquisition.h"
#include "registration/ImageRegistration.h"
#include "registration/RegistrationParameters.h"

#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>

namespace {

// Needs room for 16 doubles. The diagonal of a 4 x 4 matrix stored row by row sits at 0, 5, 10 and
// 15, the multiples of 5.
void setIdentity(double *m)
{
    for (int i = 0; i < 16; ++i)
        m[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

// The floating axes after the engine's reordering and mirroring (rows).
void orientedFloatingAxes(const RegistrationVolume &reference, const RegistrationVolume &floating,
                          double axes[9], int perm[3], bool flip[3])
{
    // perm[i] is the floating axis that becomes axis i. With perm[0] = 2 and flip[0] set, row 0 of
    // axes is the negated row 2 of the floating direction cosines.
    matchFloatingAxes(reference.m_dirCos, floating.m_dirCos, perm, flip);
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            axes[3 * i + k] = (flip[i] ? -1.0 : 1.0) * floating.m_dirCos[3 * perm[i] + k];
}

// Throws on the first problem it finds. registerVolumes calls it once the copies have owners, so
// they are freed on that path too.
void checkVolume(const RegistrationVolume &v, const char *which)
{
    if (!v.m_voxelCopy)
        throw std::runtime_error(std::string("Registration: the ") + which +
                                 " volume has no voxel copy.");
    // The negated comparison also rejects a NaN spacing, which a test for <= 0 would let through.
    for (int i = 0; i < 3; ++i)
        if (v.m_dimensions[i] == 0 || !(v.m_spacing[i] > 0.0))
            throw std::runtime_error(std::string("Registration: the ") + which +
                                     " volume has an empty axis or a spacing that is not positive.");
}

} // namespace

// Each non-zero voxel counts once, whatever its intensity, so this is the centre of a shape and
// not of its brightness. The foreground threshold plays no part here.
void Registration::getCentroid(const RegistrationVolume &volume, double &x, double &y, double &z)
{
    const std::size_t X = volume.m_dimensions[0], Y = volume.m_dimensions[1],
                      Z = volume.m_dimensions[2];
    double sx = 0.0, sy = 0.0, sz = 0.0;
    std::size_t count = 0;
    if (volume.m_voxelCopy) {
        const std::uint16_t *v = volume.m_voxelCopy;
        for (std::size_t k = 0; k < Z; ++k)
            for (std::size_t j = 0; j < Y; ++j)
                for (std::size_t i = 0; i < X; ++i)
                    if (v[(k * Y + j) * X + i] != 0) {
                        sx += i;
                        sy += j;
                        sz += k;
                        ++count;
                    }
    }
    if (count > 0) {
        x = sx / count;
        y = sy / count;
        z = sz / count;
    } else { // no object: the volume's centre
        // The sizes are unsigned, so X - 1 would wrap round for an empty axis. An axis of 5 voxels
        // has its centre at index 2.
        x = X > 0 ? (X - 1) * 0.5 : 0.0;
        y = Y > 0 ? (Y - 1) * 0.5 : 0.0;
        z = Z > 0 ? (Z - 1) * 0.5 : 0.0;
    }
    std::cout << "Registration::getCentroid total_pixels = " << count << "\n"
              << "Registration::getCentroid Centroid: (" << x << "," << y << "," << z << ")\n";
}

// Entry (i, j) is the dot product of reference axis i and oriented floating axis j, so column j is
// that floating axis seen from the reference. Starting from the identity leaves the translation at
// zero and the last row at 0, 0, 0, 1.
void Registration::getDirectionRotation(const RegistrationVolume &reference,
                                        const RegistrationVolume &floating, double *matrix)
{
    double axes[9];
    int perm[3];
    bool flip[3];
    orientedFloatingAxes(reference, floating, axes, perm, flip);
    setIdentity(matrix);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double v = 0.0;
            for (int k = 0; k < 3; ++k)
                v += reference.m_dirCos[3 * i + k] * axes[3 * j + k];
            matrix[4 * i + j] = v;
        }
}

RegistrationResult Registration::registerVolumes(RegistrationVolume &reference,
                                                 RegistrationVolume &floating, double *forward,
                                                 double *inverse, RegistrationListener *listener,
                                                 const RegistrationOptions *options)
{
    // The voxel copies are ours from here on, whatever happens.
    std::unique_ptr<std::uint16_t[]> referenceVoxels(reference.m_voxelCopy);
    std::unique_ptr<std::uint16_t[]> floatingVoxels(floating.m_voxelCopy);
    // Declared after the two owners, so it is destroyed before them: on every way out the callers'
    // pointers become null first, then any copy still held is freed.
    struct Release
    {
        RegistrationVolume &a, &b;
        ~Release() { a.m_voxelCopy = b.m_voxelCopy = nullptr; }
    } release{reference, floating};

    // Either matrix may be null. Setting the identity before the checks means a caller whose call
    // throws before the matrices are read still finds a valid matrix.
    if (forward)
        setIdentity(forward);
    if (inverse)
        setIdentity(inverse);
    checkVolume(reference, "reference");
    checkVolume(floating, "floating");

    // Works on its own copy of the settings, so switching verbose off does not touch the caller's
    // object.
    RegistrationParameters parameters;
    if (options && options->m_parameters)
        parameters = *options->m_parameters;
    parameters.setVerbose(false);

    ImageRegistration run(parameters);
    run.setListener(listener);

    std::vector<double> initial(16, 0.0);
    getDirectionRotation(reference, floating, initial.data());

    double rx, ry, rz, fx, fy, fz;
    getCentroid(reference, rx, ry, rz);
    getCentroid(floating, fx, fy, fz);

    // Landmarks count only when both were picked. The floating landmark is
    // taken into the reordered and mirrored frame the engine works in.
    if (options && options->m_landmarksPicked) {
        const double *lr = options->m_referenceLandmark;
        const double *lf = options->m_floatingLandmark;
        double axes[9];
        int perm[3];
        bool flip[3];
        orientedFloatingAxes(reference, floating, axes, perm, flip);
        double f[3];
        for (int i = 0; i < 3; ++i) {
            const int a = perm[i];
            // The distance from the first to the last voxel centre. With 100 voxels of 2 mm it is
            // 198 mm, and a landmark at 30 mm on a mirrored axis moves to 168 mm.
            const double extent = (floating.m_dimensions[a] - 1) * floating.m_spacing[a];
            f[i] = flip[i] ? extent - lf[a] : lf[a];
        }
        // Solves rotation * f + translation = lr for the translation, so the start puts the
        // floating landmark exactly on the reference one. With no rotation, lr = 50 and f = 168
        // give -118.
        for (int r = 0; r < 3; ++r)
            initial[4 * r + 3] = lr[r] - (initial[4 * r] * f[0] + initial[4 * r + 1] * f[1] +
                                         initial[4 * r + 2] * f[2]);
    }

    run.setForegroundThresholds(reference.m_foregroundThreshold, floating.m_foregroundThreshold);
    // The copies are 16-bit whatever the volumes' own sample width.
    run.setImages(16, reference.m_dimensions, reference.m_spacing, reference.m_dirCos, rx, ry, rz,
                  referenceVoxels.get(), 16, floating.m_dimensions, floating.m_spacing,
                  floating.m_dirCos, floatingVoxels.get());
    // The copies are freed before the search to keep its memory use down. The volumes' m_voxelCopy
    // still hold the old addresses until release runs, so anything that reads voxels, such as
    // getCentroid, has to come before this.
    referenceVoxels.reset();
    floatingVoxels.reset();

    // The run starts from the landmarks, turning about the reference one;
    // without them from the two foregrounds' centres, turning about the
    // reference centre.
    if (options && options->m_landmarksPicked) {
        // Landmarks take precedence: the centroids are not aligned then, even when the settings
        // ask for it. With neither, the run starts from the rotation alone with zero translation.
        const double *lr = options->m_referenceLandmark;
        run.setLandmarkStart(lr[0], lr[1], lr[2]);
    } else if (parameters.getCentroidPreAlignment()) {
        run.alignCentroids(initial);
    }

    run.run(initial);
    if (forward)
        run.getForwardMatrix(forward);
    if (inverse)
        run.getInverseMatrix(inverse);
    RegistrationResult result(run.isCancelled() ? RegistrationStatus::Cancelled : RegistrationStatus::Completed);
    result.levels = run.getLevels();
    result.quality = run.getQuality();
    result.search = run.getSearch();
    return result;
}

namespace {

// Allocates the copy as its last step, after everything that can reject the volume, so a throw
// from the check leaves nothing to free. The caller owns m_voxelCopy of the result.
// m_foregroundThreshold is not set and keeps its default of 0.
RegistrationVolume volumeOf(const lumoAcquisition &a, const char *which)
{
    RegistrationVolume v;
    std::size_t count = 1;
    for (unsigned short i = 0; i < 3; ++i) {
        v.m_dimensions[i] = a.getDimensions(i);
        v.m_spacing[i] = a.getPixelSpacing(i);
        v.m_origin[i] = a.getOrigin(i);
        count *= v.m_dimensions[i];
        for (unsigned short j = 0; j < 3; ++j)
            v.m_dirCos[3 * i + j] = a.getDirCos(i, j);
    }
    v.m_samplesPerPixel = a.getSamplesPerPixel();
    v.m_bitsAllocated = a.getBitsAllocated();
    v.m_bitsStored = a.getBitsStored();
    v.m_highBit = a.getHighBit();
    v.m_rescaleSlope = a.getRescaleSlope();
    v.m_rescaleIntercept = a.getRescaleIntercept();
    v.m_imageBufferSize = a.getImageBufferSize();
    v.m_imageBuffer = a.getImageBuffer();
    v.m_umin = a.getUmin();
    v.m_umax = a.getUmax();

    // 8 bits allocated means one byte per voxel, any other value two. A 512 x 512 x 100 volume of
    // 16 bits needs 52428800 bytes, and a positive buffer size below that is refused.
    const std::size_t width = a.getBitsAllocated() == 8 ? 1 : 2;
    if (!a.getImageBuffer() || count == 0 ||
        (a.getImageBufferSize() > 0 && static_cast<std::size_t>(a.getImageBufferSize()) < count * width))
        throw std::runtime_error(std::string("Registration: the ") + which +
                                 " volume holds no complete voxel buffer.");
    v.m_voxelCopy = new std::uint16_t[count];
    if (width == 1) {
        const unsigned char *bytes = reinterpret_cast<const unsigned char *>(a.getImageBuffer());
        for (std::size_t i = 0; i < count; ++i)
            v.m_voxelCopy[i] = bytes[i];
    } else {
        // The bits are taken over as they are, without rescale slope or intercept; a sample with
        // all 16 bits set becomes 65535.
        std::memcpy(v.m_voxelCopy, a.getImageBuffer(), count * sizeof(std::uint16_t));
    }
    return v;
}

} // namespace

RegistrationResult Registration::registerAcquisitions(const lumoAcquisition *reference,
                                                      const lumoAcquisition *floating,
                                                      double *forward, double *inverse,
                                                      RegistrationListener *listener,
                                                      const RegistrationOptions *options)
{
    if (forward)
        setIdentity(forward);
    if (inverse)
        setIdentity(inverse);
    if (!reference || !floating)
        throw std::runtime_error("Registration: two volumes are needed.");
    RegistrationVolume ref = volumeOf(*reference, "reference");
    RegistrationVolume flo;
    // Until registerVolumes is entered the reference copy has no owner but this function, so it
    // must be freed by hand when the second volume is refused.
    try {
        flo = volumeOf(*floating, "floating");
    } catch (...) {
        delete[] ref.m_voxelCopy;
        throw;
    }
    // Null options become default ones. The copy is shallow: m_parameters still points to the
    // caller's settings, which must outlive the call.
    RegistrationOptions copy;
    if (options)
        copy = *options;
    return registerVolumes(ref, flo, forward, inverse, listener, &copy);
}
