/*
 * Keeps one volume's geometry, pixel format, sample buffers and texts, and guards its small fixed
 * arrays against bad indices. Samples arrive as a raw pointer that the record then owns, and
 * releaseImageBuffer, which the destructor also uses, gives them back. Code about to change
 * samples in place calls prepareSampleWrite first, so that the hooks still registered can copy the
 * old values. The dump prints the base part before its own fields.
 */
#include "model/lumoAcquisition.h"

#include "model/lumoSharedSamples.h"

#include <iostream>
#include <utility>

// Slope 1 and intercept 0 make a stored level its own real value, so level 100 reads as 100 until
// a rescale is set. The direction cosines start as zeros, not as an identity matrix.
lumoAcquisition::lumoAcquisition()
    : m_dimensions{ 0, 0, 0 }, m_pixelSpacing{ 0.0, 0.0, 0.0 }, m_origin{ 0.0, 0.0, 0.0 },
      m_dirCos{ { 0.0, 0.0, 0.0 }, { 0.0, 0.0, 0.0 }, { 0.0, 0.0, 0.0 } }, m_pixelRepresentation(0),
      m_samplesPerPixel(0), m_bitsAllocated(0), m_bitsStored(0), m_highBit(0), m_rescaleSlope(1.0f),
      m_rescaleIntercept(0.0f), m_imageBufferSize(0), m_imageBuffer(nullptr), m_secondaryBuffer(nullptr),
      m_equalizationTable(nullptr), m_equalizationTableSize(0), m_umin(0), m_umax(0), m_threshold(0),
      m_negativeIntensityShift(0), m_institutionName(nullptr), m_manufacturerModelName(nullptr),
      m_seriesDescription(nullptr), m_patientID(nullptr), m_patientBirthDate(nullptr), m_studyDescription(nullptr)
{
}

lumoAcquisition::~lumoAcquisition()
{
    releaseImageBuffer();
    // Array new made this buffer, hence delete[]; the texts below are single objects, null until
    // set, which delete accepts.
    delete[] m_secondaryBuffer;
    delete m_institutionName;
    delete m_manufacturerModelName;
    delete m_seriesDescription;
    delete m_patientID;
    delete m_patientBirthDate;
    delete m_studyDescription;
}

void lumoAcquisition::releaseImageBuffer()
{
    lumoFreeSamples(m_imageBuffer);
    // Cleared so that a later release, such as the destructor's, is not handed the freed address
    // again.
    m_imageBuffer = nullptr;
}

std::shared_ptr<lumoAcquisition::SampleWriteHook> lumoAcquisition::addSampleWriteHook(SampleWriteHook hook)
{
    auto token = std::make_shared<SampleWriteHook>(std::move(hook));
    // Only a weak reference is kept, so the returned token is what owns the hook: a caller that
    // drops it has unregistered the hook.
    m_sampleWriteHooks.push_back(token);
    return token;
}

void lumoAcquisition::prepareSampleWrite()
{
    // Locking the hooks into this local list keeps them alive while they run, even if an owner
    // drops its token meanwhile, and lets a hook register another without disturbing the loop
    // below.
    std::vector<std::shared_ptr<SampleWriteHook>> live;
    for (const std::weak_ptr<SampleWriteHook>& weak : m_sampleWriteHooks)
        if (std::shared_ptr<SampleWriteHook> hook = weak.lock())
            live.push_back(hook);
    // Expired entries go here: with three hooks and one token dropped, two remain. It happens
    // before the calls, since assigning afterwards would wipe out a hook added by one of them.
    m_sampleWriteHooks.assign(live.begin(), live.end());
    for (const std::shared_ptr<SampleWriteHook>& hook : live)
        if (*hook)
            (*hook)();
}

namespace {
void badIndex(const char* op, unsigned short index)
{
    std::cerr << "lumoAcquisition::" << op << " -> Index out of range! Value = " << index << std::endl;
}
void badIndex(const char* op, unsigned short row, unsigned short column)
{
    std::cerr << "lumoAcquisition::" << op << " -> Index out of range! Value = [" << row << "][" << column << "]"
              << std::endl;
}
} // namespace

unsigned short lumoAcquisition::getDimensions(unsigned short index) const
{
    // The index is unsigned, so -1 passed by a caller arrives as 65535 and this one comparison
    // catches it too.
    if (index > 2) {
        badIndex("getDimensions", index);
        return 0;
    }
    return m_dimensions[index];
}

void lumoAcquisition::setDimensions(unsigned short index, unsigned short value)
{
    if (index > 2) {
        badIndex("setDimensions", index);
        return;
    }
    m_dimensions[index] = value;
}

double lumoAcquisition::getPixelSpacing(unsigned short index) const
{
    if (index > 2) {
        badIndex("getPixelSpacing", index);
        return 0.0;
    }
    return m_pixelSpacing[index];
}

void lumoAcquisition::setPixelSpacing(unsigned short index, double value)
{
    if (index > 2) {
        badIndex("setPixelSpacing", index);
        return;
    }
    m_pixelSpacing[index] = value;
}

double lumoAcquisition::getOrigin(unsigned short index) const
{
    if (index > 2) {
        badIndex("getOrigin", index);
        return 0.0;
    }
    return m_origin[index];
}

void lumoAcquisition::setOrigin(unsigned short index, double value)
{
    if (index > 2) {
        badIndex("setOrigin", index);
        return;
    }
    m_origin[index] = value;
}

double lumoAcquisition::getDirCos(unsigned short row, unsigned short column) const
{
    if (row > 2 || column > 2) {
        badIndex("getDirCos", row, column);
        return 0.0;
    }
    return m_dirCos[row][column];
}

void lumoAcquisition::setDirCos(unsigned short row, unsigned short column, double value)
{
    if (row > 2 || column > 2) {
        badIndex("setDirCos", row, column);
        return;
    }
    m_dirCos[row][column] = value;
}

void lumoAcquisition::printAttributes()
{
    const std::string stars(25, '*');
    std::cout << stars << " lumoAcquisition Attributes " << stars << std::endl;
    // The class name is needed: both dumps are called printAttributes, and without it this call
    // would run itself endlessly.
    lumoAcquisitionAbstract::printAttributes();
    std::cout << "Dimensions: (" << m_dimensions[0] << "," << m_dimensions[1] << "," << m_dimensions[2] << ")"
              << std::endl;
    std::cout << "Origin: (" << m_origin[0] << "," << m_origin[1] << "," << m_origin[2] << ")" << std::endl;
    std::cout << "Spacing: (" << m_pixelSpacing[0] << "," << m_pixelSpacing[1] << "," << m_pixelSpacing[2] << ")"
              << std::endl;
    std::cout << "Samples per pixel: " << m_samplesPerPixel << std::endl;
    std::cout << "Bits Allocated: " << m_bitsAllocated << std::endl;
    std::cout << "Bits Stored: " << m_bitsStored << std::endl;
    std::cout << "High Bit: " << m_highBit << std::endl;
    const char* rows[3] = { "X: (", "Y: (", "Z: (" };
    for (int r = 0; r < 3; ++r)
        std::cout << rows[r] << m_dirCos[r][0] << "," << m_dirCos[r][1] << "," << m_dirCos[r][2] << ")" << std::endl;
    std::cout << "Rescale Slope: " << static_cast<double>(m_rescaleSlope) << std::endl;
    std::cout << "Rescale Intercept: " << static_cast<double>(m_rescaleIntercept) << std::endl;
    std::cout << "umin : " << m_umin << "; umax : " << m_umax << std::endl;
    std::cout << std::string(78, '*') << std::endl;
}
