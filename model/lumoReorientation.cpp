/*
 * Brings a volume to axis order x, y, z in two stages, working on the acquisition's own buffer.
 * First, rows of the direction cosines that point the negative way are negated and the samples
 * mirrored along that axis. Then, if the rows still do not run x, y, z, the samples are permuted
 * through a temporary copy, and dimensions, spacing and cosines are permuted the same way. Samples
 * and record have to change together, since the cosines alone say which way the buffer runs.
 */
#include "model/lumoReorientation.h"

#include "model/lumoAcquisition.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <vector>

namespace {

// World axis (0 x, 1 y, 2 z) of the largest component of a row; ties go to z.
int dominantAxis(const double r[3], bool& negative)
{
    // Only magnitudes compete here; the sign of the winning component is reported apart, so an
    // oblique row such as (-0.9, 0.3, 0.1) gives axis 0 and negative true.
    const double a = std::fabs(r[0]), b = std::fabs(r[1]), c = std::fabs(r[2]);
    int axis = 2;
    if (a > b && a > c)
        axis = 0;
    else if (b > a && b > c)
        axis = 1;
    negative = r[axis] < 0.0;
    return axis;
}

void readRow(const lumoAcquisition* acq, unsigned short row, double r[3])
{
    for (unsigned short c = 0; c < 3; ++c)
        r[c] = acq->getDirCos(row, c);
}

void negateRow(lumoAcquisition* acq, unsigned short row)
{
    for (unsigned short c = 0; c < 3; ++c)
        acq->setDirCos(row, c, -acq->getDirCos(row, c));
}

// Reverses runs of `count` elements of `size` bytes, `groups` times, each
// run made of `count` blocks of `block` elements.
void reverseBlocks(unsigned char* data, size_t groups, size_t count, size_t blockBytes)
{
    if (count < 2 || blockBytes == 0)
        return;
    // Room for one block is enough, because blocks are swapped in pairs.
    std::vector<unsigned char> scratch(blockBytes);
    for (size_t g = 0; g < groups; ++g) {
        unsigned char* base = data + g * count * blockBytes;
        // Stops at the middle: with 5 blocks, 0 and 4 then 1 and 3 change places and block 2
        // stays. Running over the full count would swap each pair back.
        for (size_t k = 0; k < count / 2; ++k) {
            unsigned char* a = base + k * blockBytes;
            unsigned char* b = base + (count - 1 - k) * blockBytes;
            std::memcpy(scratch.data(), a, blockBytes);
            std::memcpy(a, b, blockBytes);
            std::memcpy(b, scratch.data(), blockBytes);
        }
    }
}

void reverseSamples(unsigned char* data, size_t rows, size_t dimX, size_t es)
{
    if (dimX < 2)
        return;
    for (size_t r = 0; r < rows; ++r) {
        unsigned char* row = data + r * dimX * es;
        // Two-byte samples are reversed as whole words; reversing their bytes would also exchange
        // the two halves of each sample.
        if (es == 2) {
            unsigned short* w = reinterpret_cast<unsigned short*>(row);
            std::reverse(w, w + dimX);
        } else {
            std::reverse(row, row + dimX);
        }
    }
}

} // namespace

bool reorientVolumeToLPS(lumoAcquisition* acq)
{
    const size_t dim[3] = { acq->getDimensions(0), acq->getDimensions(1), acq->getDimensions(2) };
    const size_t es = acq->getBytesPerSample();
    unsigned char* data = reinterpret_cast<unsigned char*>(acq->getImageBuffer());
    const size_t total = dim[0] * dim[1] * dim[2];
    // A buffer known to be shorter than the dimensions claim is never touched.
    const int size = acq->getImageBufferSize();
    // A size of 0 or less counts as unknown and does not stop the move; only a null buffer or a
    // positive size below the needed bytes does.
    const bool movable = data && (size <= 0 || static_cast<size_t>(size) >= total * es);

    std::cout << "Reorient the samples in LPS-reference ..." << std::endl;
    int axes[3];
    double r[3];
    bool negative = false;

    readRow(acq, 0, r);
    axes[0] = dominantAxis(r, negative);
    if (negative) {
        negateRow(acq, 0);
        if (movable) {
            // Each of the dim[1] * dim[2] image lines is mirrored on its own.
            reverseSamples(data, dim[1] * dim[2], dim[0], es);
        }
    }
    readRow(acq, 1, r);
    axes[1] = dominantAxis(r, negative);
    if (negative) {
        negateRow(acq, 1);
        if (movable) {
            // The block is one image line and the group one slice, so lines change places within
            // their slice and keep their inner order.
            reverseBlocks(data, dim[2], dim[1], dim[0] * es);
        }
    }
    readRow(acq, 2, r);
    axes[2] = dominantAxis(r, negative);
    if (negative && acq->getOrigin(static_cast<unsigned short>(axes[2])) > 0.0) {
        negateRow(acq, 2);
        if (movable) {
            // The whole volume is one group with a slice as block, so only the slice order turns
            // round.
            reverseBlocks(data, 1, dim[2], dim[0] * dim[1] * es);
        }
    }
    // Packs the three axes, each 0 to 2, into two bits apiece. Rows along x, y, z give 16 * 0 + 4
    // * 1 + 2 = 6, the order that needs no permutation.
    const int code = 16 * axes[0] + 4 * axes[1] + axes[2];
    std::cout << "code = " << code << std::endl;
    if (code == 6)
        return true;

    // Source axis of each new axis: the old axis whose row points along it.
    int source[3] = { -1, -1, -1 };
    // Inverts axes: rows along y, z, x give axes {1, 2, 0} and source {2, 0, 1}, so the new x is
    // the old slice axis. An entry left at -1 means no row points along that world axis.
    for (int old = 0; old < 3; ++old)
        source[axes[old]] = old;
    if (source[0] < 0 || source[1] < 0 || source[2] < 0) {
        // Two rows share a world axis: keep the mirrored volume as it is.
        return true;
    }

    const char letters[3] = { 'L', 'P', 'S' };
    const std::string label = { letters[axes[0]], letters[axes[1]], letters[axes[2]] };
    if (movable) {
        // The permutation reads from a copy, since writing in place would overwrite samples still
        // to be read. This needs a second volume's worth of memory for a while.
        std::vector<unsigned char> copy(data, data + total * es);
        std::memset(data, 0, total * es);
        std::cout << label << std::endl;
        const size_t stride[3] = { 1, dim[0], dim[0] * dim[1] };
        const size_t si = stride[source[0]], sj = stride[source[1]], sk = stride[source[2]];
        const size_t ni = dim[source[0]], nj = dim[source[1]], nk = dim[source[2]];
        size_t out = 0;
        if (es == 2) {
            const unsigned short* src = reinterpret_cast<const unsigned short*>(copy.data());
            unsigned short* dst = reinterpret_cast<unsigned short*>(data);
            // The output is filled in sequence with the new x fastest, while the strides pick the
            // source. With old dimensions 4, 3, 2 and source {2, 0, 1}, the strides are 12, 1 and
            // 4, so the second word written is src[12].
            for (size_t k = 0; k < nk; ++k)
                for (size_t j = 0; j < nj; ++j)
                    for (size_t i = 0; i < ni; ++i)
                        dst[out++] = src[i * si + j * sj + k * sk];
        } else {
            for (size_t k = 0; k < nk; ++k)
                for (size_t j = 0; j < nj; ++j)
                    for (size_t i = 0; i < ni; ++i)
                        data[out++] = copy[i * si + j * sj + k * sk];
        }
    } else {
        std::cout << label << std::endl;
    }

    // All old spacings and rows are read before any is set, because the setters below overwrite
    // values that a later axis still needs.
    double spacing[3], rows[3][3];
    for (unsigned short a = 0; a < 3; ++a) {
        spacing[a] = acq->getPixelSpacing(a);
        readRow(acq, a, rows[a]);
    }
    for (unsigned short a = 0; a < 3; ++a) {
        const int s = source[a];
        acq->setDimensions(a, static_cast<unsigned short>(dim[s]));
        acq->setPixelSpacing(a, static_cast<float>(spacing[s]));
        for (unsigned short c = 0; c < 3; ++c)
            acq->setDirCos(a, c, rows[s][c]);
    }

    auto row3 = [](const char* name, double a, double b, double c) {
        std::cout << name << a << "," << b << "," << c << ")" << std::endl;
    };
    row3("reorientX: (", acq->getDirCos(0, 0), acq->getDirCos(0, 1), acq->getDirCos(0, 2));
    row3("reorientY: (", acq->getDirCos(1, 0), acq->getDirCos(1, 1), acq->getDirCos(1, 2));
    row3("reorientZ: (", acq->getDirCos(2, 0), acq->getDirCos(2, 1), acq->getDirCos(2, 2));
    row3("reorientSpacings: (", acq->getPixelSpacing(0), acq->getPixelSpacing(1), acq->getPixelSpacing(2));
    std::cout << "reorientDims: (" << acq->getDimensions(0) << "," << acq->getDimensions(1) << ","
              << acq->getDimensions(2) << ")" << std::endl;
    return true;
}
