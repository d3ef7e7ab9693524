/*
 * Keeps one diffusion series in memory as an array of equally sized volumes and derives new sample
 * arrays from it. Setting dimension 3 allocates the array, so it has to come before the per-volume
 * setters. setVolumeIndex picks the current buffer that rescaleTo16Bit and getVoxelPointer work
 * on, while buildTable replaces the one equalisation table shared with the scalar wrappers. Those
 * borrow samples and table, so the record tracks them in m_wrappers, repoints them when the table
 * changes and detaches them when it dies. New arrays returned by the computing methods belong to
 * the caller.
 */
#include "model/lumoDiffAcquisition.h"

#include "model/lumoAcquisition.h"
#include "model/lumoHistogramEqualization.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <vector>

namespace {

const char* const kClass = "lumoDiffAcquisition::";

} // namespace

// A new record has no volumes, so per-volume calls are refused until setDimensions(3, n) has run.
// The range starts inverted, INT_MAX for the minimum and INT_MIN for the maximum, so the first
// sample compared replaces both.
lumoDiffAcquisition::lumoDiffAcquisition()
    : m_volumes(nullptr), m_dimensions{ 0, 0, 0, 0 }, m_pixelSpacing{ 0.0, 0.0, 0.0 }, m_origin{ 0.0, 0.0, 0.0 },
      m_dirCos{ { 0.0, 0.0, 0.0 }, { 0.0, 0.0, 0.0 }, { 0.0, 0.0, 0.0 } }, m_samplesPerPixel(0), m_bitsAllocated(0),
      m_bitsStored(0), m_highBit(0), m_pixelRepresentation(0), m_rescaleSlope(1.0f), m_rescaleIntercept(0.0f),
      m_bytesPerVolume(0), m_currentBuffer(nullptr), m_equalizationTable(nullptr), m_spareVoxels(nullptr),
      m_nonZeroMask(nullptr), m_tableSize(0), m_currentVolume(0), m_umin(INT_MAX), m_umax(INT_MIN), m_threshold(0)
{
}

lumoDiffAcquisition::~lumoDiffAcquisition()
{
    // Wrappers still alive lose what they borrowed.
    for (lumoAcquisition* w : m_wrappers) {
        // The pointers must be cleared before the arrays below are freed, or a wrapper would be
        // left with dangling samples and table. The wrapper objects are not deleted here and stay
        // with whoever holds them.
        w->setImageBuffer(nullptr);
        w->setEqualizationTable(nullptr);
        w->setEqualizationTableSize(0);
    }
    delete[] m_volumes;
    delete[] m_equalizationTable;
    delete[] m_nonZeroMask;
}

// ---------------------------------------------------------------------------
// Geometry

unsigned short lumoDiffAcquisition::getDimensions(unsigned short index) const
{
    if (index > 3) {
        std::cerr << kClass << "getDimensions -> Index out of range! Value = " << index << std::endl;
        return 0;
    }
    return m_dimensions[index];
}

void lumoDiffAcquisition::setDimensions(unsigned short index, unsigned short value)
{
    if (index > 3) {
        std::cerr << kClass << "setDimensions -> Index out of range! Value = " << index << std::endl;
        return;
    }
    // Replacing the array would free samples that wrappers still point to, so the volume count is
    // frozen until every wrapper is released. The other three dimensions can still change.
    if (index == 3 && !m_wrappers.empty()) {
        std::cerr << kClass << "setDimensions -> The volumes are borrowed by " << m_wrappers.size()
                  << " scalar wrappers!" << std::endl;
        return;
    }
    m_dimensions[index] = value;
    // Index 3 starts afresh even with the same count: old samples, b-values and gradients go with
    // the old array, and the current buffer may have pointed into it. The range over all volumes
    // is not reset.
    if (index == 3) {
        delete[] m_volumes;
        m_volumes = new lumoDiffVolume[value];
        m_currentBuffer = nullptr;
        m_currentVolume = 0;
    }
}

double lumoDiffAcquisition::getPixelSpacing(unsigned short index) const
{
    if (index > 2) {
        std::cerr << kClass << "getPixelSpacing -> Index out of range! Value = " << index << std::endl;
        return 0.0;
    }
    return m_pixelSpacing[index];
}

void lumoDiffAcquisition::setPixelSpacing(unsigned short index, double value)
{
    if (index > 2) {
        std::cerr << kClass << "setPixelSpacing -> Index out of range! Value = " << index << std::endl;
        return;
    }
    m_pixelSpacing[index] = value;
}

double lumoDiffAcquisition::getOrigin(unsigned short index) const
{
    if (index > 2) {
        std::cerr << kClass << "getOrigin -> Index out of range! Value = " << index << std::endl;
        return 0.0;
    }
    return m_origin[index];
}

void lumoDiffAcquisition::setOrigin(unsigned short index, double value)
{
    if (index > 2) {
        std::cerr << kClass << "setOrigin -> Index out of range! Value = " << index << std::endl;
        return;
    }
    m_origin[index] = value;
}

double lumoDiffAcquisition::getDirCos(unsigned short row, unsigned short column) const
{
    if (row > 2 || column > 2) {
        std::cerr << kClass << "getDirCos -> Index out of range! Value = [" << row << "][" << column << "]"
                  << std::endl;
        return 0.0;
    }
    return m_dirCos[row][column];
}

void lumoDiffAcquisition::setDirCos(unsigned short row, unsigned short column, double value)
{
    if (row > 2 || column > 2) {
        std::cerr << kClass << "setDirCos -> Index out of range! Value = [" << row << "][" << column << "]"
                  << std::endl;
        return;
    }
    m_dirCos[row][column] = value;
}

// ---------------------------------------------------------------------------
// Per-volume accessors

bool lumoDiffAcquisition::checkVolume(const char* operation, unsigned int volume, bool arrayFirst,
                                      const char* arrayArrow) const
{
    // Both conditions have to hold in either order; arrayFirst only decides which message appears
    // when both fail.
    const bool arrayOk = m_volumes != nullptr;
    const bool indexOk = volume < m_dimensions[3];
    auto arrayMessage = [&]() {
        std::cerr << kClass << operation << arrayArrow << "Diffusion volumes buffer not allocated!" << std::endl;
    };
    auto indexMessage = [&]() {
        std::cerr << kClass << operation << " -> Index out of range! Value = " << volume << std::endl;
    };
    if (arrayFirst) {
        if (!arrayOk) {
            arrayMessage();
            return false;
        }
        if (!indexOk) {
            indexMessage();
            return false;
        }
    } else {
        if (!indexOk) {
            indexMessage();
            return false;
        }
        if (!arrayOk) {
            arrayMessage();
            return false;
        }
    }
    return true;
}

unsigned short* lumoDiffAcquisition::getImageBuffer(unsigned short volume) const
{
    if (!checkVolume("getImageBuffer", volume, true))
        return nullptr;
    return m_volumes[volume].m_voxels;
}

void lumoDiffAcquisition::setImageBuffer(unsigned short volume, unsigned short* buffer)
{
    if (!checkVolume("setImageBuffer", volume, true))
        return;
    // Only the pointer is stored. The volume will free it with delete[], so the buffer must come
    // from new[], and the pointer it replaces is not freed here. If this volume is current,
    // m_currentBuffer keeps its old value until setVolumeIndex is called again.
    m_volumes[volume].m_voxels = buffer;
}

int lumoDiffAcquisition::getUmin(unsigned short volume) const
{
    if (!checkVolume("getUmin", volume, true))
        return 0;
    return m_volumes[volume].m_umin;
}

void lumoDiffAcquisition::setUmin(unsigned short volume, int value)
{
    if (!checkVolume("setUmin", volume, true))
        return;
    m_volumes[volume].m_umin = value;
}

int lumoDiffAcquisition::getUmax(unsigned short volume) const
{
    if (!checkVolume("getUmax", volume, true))
        return 0;
    return m_volumes[volume].m_umax;
}

void lumoDiffAcquisition::setUmax(unsigned short volume, int value)
{
    if (!checkVolume("setUmax", volume, true, "-> "))
        return;
    m_volumes[volume].m_umax = value;
}

void lumoDiffAcquisition::setVolumeIndex(unsigned short volume)
{
    if (!checkVolume("setVolumeIndex", volume, true))
        return;
    // Reached only after the check, so a refused index leaves the former volume and buffer
    // current. The buffer may be null when the volume has no samples yet.
    m_currentVolume = volume;
    m_currentBuffer = m_volumes[volume].m_voxels;
}

float lumoDiffAcquisition::getBValue(unsigned short volume) const
{
    if (volume >= m_dimensions[3]) {
        std::cerr << kClass << "getBValue -> Index out of range! Value = " << volume << std::endl;
        return 0.0f;
    }
    return m_volumes ? static_cast<float>(m_volumes[volume].m_bValue) : 0.0f;
}

void lumoDiffAcquisition::setBValue(unsigned short volume, float b)
{
    if (volume >= m_dimensions[3]) {
        std::cerr << kClass << "setBValue -> Index out of range! Value = " << volume << std::endl;
        return;
    }
    if (m_volumes) {
        // Truncated toward zero; out-of-range values are clamped.
        const double t = std::trunc(double(b));
        // The limits are tested before the cast because converting an out-of-range double to int
        // is undefined. NaN fails both comparisons and so reaches the isnan test, which stores 0.
        // For example 1000.9 is stored as 1000 and 3e9 as INT_MAX.
        m_volumes[volume].m_bValue = t >= double(INT_MAX) ? INT_MAX
                                   : t <= double(INT_MIN) ? INT_MIN
                                   : std::isnan(t)        ? 0
                                                          : static_cast<int>(t);
    }
}

void lumoDiffAcquisition::setGradientOrientation(unsigned short volume, float x, float y, float z)
{
    if (!checkVolume("setGradientOrientation", volume, false))
        return;
    m_volumes[volume].m_gradientX = x;
    m_volumes[volume].m_gradientY = y;
    m_volumes[volume].m_gradientZ = z;
}

void lumoDiffAcquisition::getGradientOrientation(unsigned int volume, float& x, float& y, float& z) const
{
    if (!checkVolume("getGradientOrientation", volume, false)) {
        x = y = z = 0.0f;
        return;
    }
    x = m_volumes[volume].m_gradientX;
    y = m_volumes[volume].m_gradientY;
    z = m_volumes[volume].m_gradientZ;
}

void lumoDiffAcquisition::setCurrentImageBuffer(unsigned short* buffer)
{
    m_currentBuffer = buffer;
    m_currentVolume = 0;
}

// ---------------------------------------------------------------------------
// Derived data

void lumoDiffAcquisition::buildTable(unsigned short volume, int largest)
{
    // Nothing is tested here: the caller must have checked that the volume exists and has samples.
    delete[] m_equalizationTable;
    m_equalizationTable = nullptr;
    histogramEqualization(m_dimensions[0], m_dimensions[1], m_dimensions[2], m_volumes[volume].m_voxels,
                          m_bitsAllocated, static_cast<unsigned int>(std::max(largest, 0)), m_equalizationTable);
    // One entry per value from 0 to largest, so a largest value of 1023 gives 1024 entries.
    m_tableSize = static_cast<unsigned short>(std::max(largest, 0) + 1);
    // Wrappers still hold the address of the table just deleted, so each one is moved to the new
    // table and size at once.
    for (lumoAcquisition* w : m_wrappers) {
        w->setEqualizationTable(m_equalizationTable);
        w->setEqualizationTableSize(m_tableSize);
    }
}

unsigned short* lumoDiffAcquisition::getEqualizedVolume(int volume)
{
    // Makes the volume current, and a bad index prints its message here. As this call returns
    // nothing, the next line tests again and adds the case of missing samples.
    setVolumeIndex(static_cast<unsigned short>(volume));
    if (volume < 0 || !m_volumes || volume >= m_dimensions[3] || !m_volumes[volume].m_voxels)
        return nullptr;
    const int largest = std::max(getUmax(static_cast<unsigned short>(volume)), 0);
    buildTable(static_cast<unsigned short>(volume), largest);
    const size_t count = size_t(m_dimensions[0]) * m_dimensions[1] * m_dimensions[2];
    // An empty volume still gets one zeroed element, so null is left to mean failure.
    unsigned short* out = new unsigned short[count > 0 ? count : 1]();
    const unsigned short* src = m_currentBuffer;
    // The minimum keeps the index inside the table even where a sample exceeds the stored maximum:
    // with a largest value of 500, a sample of 700 takes entry 500.
    for (size_t k = 0; k < count; ++k)
        out[k] = m_equalizationTable[std::min<int>(src[k], largest)];
    return out;
}

lumoAcquisition* lumoDiffAcquisition::toScalarAcquisition(unsigned short volume)
{
    // The wrapper is a snapshot: later changes to this record's geometry, texts or range do not
    // reach it. A bad volume index still returns a wrapper, with null samples and a range of 0 to
    // 0.
    lumoAcquisition* a = new lumoAcquisition;
    a->setPath(m_path);
    a->setModality(m_modality);
    a->setAcquisitionType(MRI_T1_T2_ACQUISITION);
    a->setId(m_id);
    for (unsigned short i = 0; i < 3; ++i) {
        a->setDimensions(i, m_dimensions[i]);
        a->setOrigin(i, m_origin[i]);
        a->setPixelSpacing(i, m_pixelSpacing[i]);
        for (unsigned short c = 0; c < 3; ++c)
            a->setDirCos(i, c, m_dirCos[i][c]);
    }
    a->setBitsAllocated(m_bitsAllocated);
    a->setBitsStored(m_bitsStored);
    a->setHighBit(m_highBit);
    // The samples are the stored ones: the file's rescale gives their values.
    a->setRescaleSlope(m_rescaleSlope);
    a->setRescaleIntercept(m_rescaleIntercept);
    a->setInstitutionName(m_institutionName);
    a->setManufacturerModelName(m_manufacturerModelName);
    a->setSeriesDescription(m_seriesDescription);
    a->setPatientID(m_patientID);
    a->setPatientBirthDate(m_patientBirthDate);
    a->setStudyDescription(m_studyDescription);
    a->setImageBufferSize(m_bytesPerVolume);
    a->setImageBuffer(getImageBuffer(volume));
    a->setEqualizationTable(m_equalizationTable);
    a->setEqualizationTableSize(m_tableSize);
    a->setThreshold(m_threshold);
    a->setUmin(getUmin(volume));
    a->setUmax(getUmax(volume));
    m_wrappers.push_back(a);
    return a;
}

void lumoDiffAcquisition::releaseScalarAcquisition(lumoAcquisition* wrapper)
{
    // Only addresses are compared, so a foreign or already released pointer is never dereferenced.
    auto found = std::find(m_wrappers.begin(), m_wrappers.end(), wrapper);
    if (found == m_wrappers.end())
        return;
    m_wrappers.erase(found);
    // Both borrowed pointers are cleared before the delete, because the wrapper would otherwise
    // free samples that the volume still owns.
    wrapper->setImageBuffer(nullptr);
    wrapper->setEqualizationTable(nullptr);
    delete wrapper;
}

void lumoDiffAcquisition::printAttributes()
{
    std::cout << "*********************** lumoDiffAcquisition Attributes ***********************" << std::endl;
    lumoAcquisitionAbstract::printAttributes();
    std::cout << "Dimensions: (" << m_dimensions[0] << "," << m_dimensions[1] << "," << m_dimensions[2] << ","
              << m_dimensions[3] << ")" << std::endl;
    std::cout << "Origin: (" << m_origin[0] << "," << m_origin[1] << "," << m_origin[2] << ")" << std::endl;
    std::cout << "Spacing: (" << m_pixelSpacing[0] << "," << m_pixelSpacing[1] << "," << m_pixelSpacing[2] << ")"
              << std::endl;
    std::cout << "Samples per pixel: " << m_samplesPerPixel << std::endl;
    std::cout << "Bits Allocated: " << m_bitsAllocated << std::endl;
    std::cout << "Bits Stored: " << m_bitsStored << std::endl;
    std::cout << "High Bit: " << m_highBit << std::endl;
    const char* names[3] = { "X: (", "Y: (", "Z: (" };
    for (int r = 0; r < 3; ++r)
        std::cout << names[r] << m_dirCos[r][0] << "," << m_dirCos[r][1] << "," << m_dirCos[r][2] << ")" << std::endl;
    std::cout << "Rescale Slope: " << m_rescaleSlope << std::endl;
    std::cout << "Rescale Intercept: " << m_rescaleIntercept << std::endl;
    std::cout << "umin : " << m_umin << "; umax : " << m_umax << std::endl;
    std::cout << std::string(78, '*') << std::endl;
}

void lumoDiffAcquisition::createNonZeroMask(const unsigned short* volume)
{
    delete[] m_nonZeroMask;
    m_nonZeroMask = nullptr;
    if (!volume)
        return;
    const size_t count = size_t(m_dimensions[0]) * m_dimensions[1] * m_dimensions[2];
    m_nonZeroMask = new unsigned char[count > 0 ? count : 1]();
    for (size_t k = 0; k < count; ++k)
        m_nonZeroMask[k] = volume[k] != 0 ? 1 : 0;
}

unsigned short* lumoDiffAcquisition::computeADC(unsigned short volume, unsigned short& maximum)
{
    std::cout << "inicio adc" << std::endl;
    maximum = 0;
    // Volume 0 is the reference, so asking for it selects volume 1 instead; a series of one volume
    // then fails the second check and returns null with a maximum of 0.
    const unsigned short weighted = volume == 0 ? 1 : volume;
    if (!checkVolume("computeADC", 0, true) || !checkVolume("computeADC", weighted, true))
        return nullptr;
    const unsigned short* s0 = m_volumes[0].m_voxels;
    const unsigned short* s = m_volumes[weighted].m_voxels;
    if (!s0 || !s)
        return nullptr;
    const double b = m_volumes[weighted].m_bValue;
    const size_t count = size_t(m_dimensions[0]) * m_dimensions[1] * m_dimensions[2];
    unsigned short* out = new unsigned short[count > 0 ? count : 1]();
    double largest = 0.0;
    for (size_t k = 0; k < count; ++k) {
        // A zero in either sample would mean a division by zero or the logarithm of zero; such
        // voxels keep the 0 the array was created with.
        if (s0[k] == 0 || s[k] == 0)
            continue;
        // Limiting the weighted sample to the reference keeps the ratio at 1 or below, so a voxel
        // with 120 against 100 counts as 100 and gives 0.
        const double adc = -b * std::log(double(std::min(s[k], s0[k])) / double(s0[k]));
        if (adc < 0.0) {
            std::cerr << "pixel_adc = " << adc << " b0_vol[" << k << "] = " << s0[k] << " dwi_vol[" << k
                      << "] = " << s[k] << std::endl;
        }
        const double stored = std::max(0.0, std::min(65535.0, std::trunc(adc)));
        out[k] = static_cast<unsigned short>(stored);
        largest = std::max(largest, stored);
    }
    maximum = static_cast<unsigned short>(largest);
    std::cout << "aux_umax " << largest << std::endl;
    std::cout << "max_adc " << maximum << std::endl;
    std::cout << "fim adc" << std::endl;
    std::cout << "umax " << m_umax << std::endl;
    return out;
}

unsigned short* lumoDiffAcquisition::rescaleTo16Bit()
{
    if (!m_currentBuffer)
        return nullptr;
    const size_t count = size_t(m_dimensions[0]) * m_dimensions[1] * m_dimensions[2];
    // Only the size of the table counts here, not its entries. A size of 1024 gives a factor of
    // about 64.06, which turns a sample of 512 into 32799; with no table or a single entry the
    // samples are copied unchanged.
    const float factor = m_tableSize > 1 ? 65535.0f / float(m_tableSize - 1) : 1.0f;
    unsigned short* out = new unsigned short[count > 0 ? count : 1]();
    for (size_t k = 0; k < count; ++k) {
        const float v = float(m_currentBuffer[k]) * factor;
        if (v > 65535.0f) {
            std::cerr << "value > que limite " << v << std::endl;
            out[k] = 65535;
        } else {
            out[k] = static_cast<unsigned short>(v);
        }
    }
    return out;
}

unsigned short* lumoDiffAcquisition::getEqualizedRescaledVolume(int volume)
{
    setVolumeIndex(static_cast<unsigned short>(volume));
    if (volume < 0 || !m_volumes || volume >= m_dimensions[3] || !m_volumes[volume].m_voxels)
        return nullptr;
    // Sizing by volume 0 gives all volumes the same factor, so their results stay comparable. With
    // a largest value of 1000 there, a sample of 500 becomes 32767 in any volume, and one of 1200
    // saturates at 65535.
    buildTable(static_cast<unsigned short>(volume), std::max(getUmax(0), 0));
    return rescaleTo16Bit();
}

unsigned char* lumoDiffAcquisition::getVoxelPointer(unsigned short x, unsigned short y, unsigned short z,
                                                    unsigned short elementSize)
{
    if (!m_currentBuffer)
        return nullptr;
    // Columns vary fastest, then rows, then slices. With 4 columns and 3 rows, voxel (1, 2, 1) has
    // index 1 + 4 * (2 + 3 * 1) = 21, byte 42 for two-byte elements. The coordinates are not
    // checked against the dimensions, so the caller must keep them in range.
    const size_t index = size_t(x) + size_t(m_dimensions[0]) * (size_t(y) + size_t(m_dimensions[1]) * z);
    return reinterpret_cast<unsigned char*>(m_currentBuffer) + index * elementSize;
}

int lumoDiffAcquisition::getThresholdInTableUnits() const
{
    // Fewer than two entries would make the divisor below zero or negative, so the threshold is
    // returned unchanged.
    if (m_tableSize < 2)
        return m_threshold;
    const double top = std::pow(2.0, double(m_bitsAllocated)) - 1.0;
    if (top <= 0.0)
        return m_threshold;
    return static_cast<int>(double(m_threshold) * (top / double(m_tableSize - 1)) / top);
}
