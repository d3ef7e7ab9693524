/*
 * Shows one volume of a diffusion record, or a map fitted from it, by swapping the texture
 * registered under the record's id while the inherited ray caster does the drawing. A scalar
 * wrapper obtained from the record serves as the base's acquisition, and the eraser and Hounsfield
 * filter are pointed at it or at nothing, depending on the mode. The wrapper goes back to the
 * record it came from, so the tools must let go of it first and the record must still exist then.
 * setAcquisition starts over at volume 1 in DWI mode; setDWIVolume and changeToDTIMode switch from
 * there.
 */
#include "renderer/render/lumoRender3DDiff.h"

#include "model/dti_fit/DTIEstimator.h"
#include "model/lumoAcquisition.h"
#include "model/lumoDiffAcquisition.h"
#include "renderer/lumoContext.h"
#include "renderer/lumoShaderProgram.h"
#include "renderer/lumoTextureRegistry.h"
#include "renderer/tools/CTHounsfieldUnits.h"
#include "renderer/tools/lumoEraser.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <new>

namespace {

constexpr int kVolumeSlot = 0;

} // namespace

lumoRender3DDiff::lumoRender3DDiff() = default;

// Keeps the record without making a wrapper; until setAcquisition runs, setThresholdLower and
// setDWIVolume return without effect.
lumoRender3DDiff::lumoRender3DDiff(lumoDiffAcquisition *record) : m_record(record) {}

lumoRender3DDiff::~lumoRender3DDiff()
{
    // The tools keep a pointer to the wrapper; they only go with the base.
    if (m_eraser != nullptr)
        m_eraser->setAcquisition(nullptr);
    if (m_hounsfieldUnits != nullptr)
        m_hounsfieldUnits->setData(nullptr);
    releaseWrapper();
}

void lumoRender3DDiff::releaseWrapper()
{
    // The wrapper is handed back to the record that made it, so this has to run before m_record is
    // replaced.
    if (m_record != nullptr && m_wrapper != nullptr)
        m_record->releaseScalarAcquisition(m_wrapper);
    m_wrapper = nullptr;
    // The base holds the same wrapper, so its pointer is cleared too rather than left dangling.
    m_acquisition = nullptr;
}

void lumoRender3DDiff::initialize()
{
    lumoRender3D::initialize();
    // A repeated call keeps the program already swapped in; if the base is not initialized, the
    // flag stays false and a later call can still swap.
    if (!m_initialized || m_diffusionProgram)
        return;
    // The ordinary ray-cast program stays the share group's.
    m_programRaycast = lumoShareGroup::program(":/raytrace_vert", ":/raytrace_with_planar_clipping_frag_diff");
    setupRaycastQuad();
    m_diffusionProgram = true;
    // Tools that were still null when setAcquisition ran were skipped by its bind; this one hands
    // them the wrapper.
    bindVolumeTools();
}

void lumoRender3DDiff::setAcquisition(lumoAcquisitionAbstract *acquisition)
{
    if (m_eraser != nullptr)
        m_eraser->setAcquisition(nullptr);
    if (m_hounsfieldUnits != nullptr)
        m_hounsfieldUnits->setData(nullptr);
    releaseWrapper();
    // Another kind of acquisition casts to null; the wrapper then stays null and the base is given
    // null as well.
    m_record = dynamic_cast<lumoDiffAcquisition *>(acquisition);
    if (m_record != nullptr && m_record->getDimensions(3) > 0)
        m_wrapper = m_record->toScalarAcquisition(0);
    m_shownVolume = 1;
    m_dtiMode = false;
    // A new record needs its own fit.
    m_estimator.reset();
    lumoRender3D::setAcquisition(m_wrapper);
    bindVolumeTools();
}

void lumoRender3DDiff::bindVolumeTools()
{
    // In DTI mode the texture no longer shows the wrapper's voxels, so the tools get null instead
    // of editing a volume that is not on screen.
    lumoAcquisition *target = m_dtiMode ? nullptr : m_wrapper;
    if (m_eraser != nullptr)
        m_eraser->setAcquisition(target);
    if (m_hounsfieldUnits != nullptr)
        m_hounsfieldUnits->setData(target);
}

void lumoRender3DDiff::setThresholdLower(int value)
{
    if (m_record == nullptr || m_wrapper == nullptr)
        return;
    m_record->setThreshold(value);
    m_wrapper->setThreshold(value);
    const unsigned short *table = m_record->getEqualizationTable();
    const unsigned short size = m_record->getEqualizationTableSize();
    const double largest = std::ldexp(1.0, m_record->getBitsAllocated()) - 1.0;
    // Turns the threshold into a fraction of the largest stored value: with 16 bits, a table entry
    // of 32768 gives about 0.5. Without a table the fraction keeps its former value, while the
    // index below still changes.
    if (table != nullptr && size > 0 && largest > 0.0) {
        // Inside the table whatever the value.
        const int entry = std::min(std::max(value, 0), static_cast<int>(size) - 1);
        m_fNoiseThresholdLower = static_cast<float>(static_cast<double>(table[entry]) / largest);
    }
    std::cout << "m_threshold " << value << std::endl;
    m_thresholdLowerIndex = value;
}

void lumoRender3DDiff::changeToDWIMode()
{
    // Mode and texture stay as they are here; setDWIVolume makes the switch, since it is told
    // which volume to show.
    std::cout << "lumoRender3DDiff change to DWI mode acq_id " << (m_record ? m_record->getId() : -1) << std::endl;
}

void lumoRender3DDiff::setDWIVolume(int n)
{
    std::cout << "lumoRender3DDiff set DWI volume " << n << std::endl;
    if (m_record == nullptr || m_wrapper == nullptr || n < 1 || n > m_record->getDimensions(3)) {
        std::cerr << "lumoRender3DDiff::setDWIVolume -> No volume " << n << "!" << std::endl;
        return;
    }
    const unsigned short volume = static_cast<unsigned short>(n - 1);
    unsigned short *data = m_record->getEqualizedVolume(volume);
    if (data == nullptr)
        return;
    // The texture takes the equalized voxels, while the wrapper below gets the record's image
    // buffer for the same volume. A null buffer has returned above, before anything changed.
    lumoTextureRegistry::getInstance()->addTexture3D(m_record->getId(), GL_RED, m_record->getDimensions(0),
                                                     m_record->getDimensions(1), m_record->getDimensions(2), GL_RED,
                                                     GL_UNSIGNED_SHORT, data, kVolumeSlot);
    // The wrapper follows the shown volume, so the tools act on it.
    m_wrapper->setImageBuffer(m_record->getImageBuffer(volume));
    m_wrapper->setUmin(m_record->getUmin(volume));
    m_wrapper->setUmax(m_record->getUmax(volume));
    m_shownVolume = n;
    m_dtiMode = false;
    bindVolumeTools();
}

void lumoRender3DDiff::changeToDTIMode()
{
    std::cout << "lumoRender3DDiff change to DTI mode acq_id " << (m_record ? m_record->getId() : -1) << std::endl;
    m_dtiError.clear();
    if (m_record == nullptr) {
        m_dtiError = "No diffusion data.";
        return;
    }
    try {
        if (!m_estimator)
            m_estimator.reset(new DTIEstimator());
        // The fit is made once per record. After a failed init the estimator stays uninitialized,
        // so the next switch tries again.
        if (!m_estimator->isInitialized() && !m_estimator->init(m_record)) {
            m_dtiError = m_estimator->getErrorMessage();
            return;
        }
        // Owned here until the registry has taken the array, so a bad_alloc thrown in between
        // still frees it.
        std::unique_ptr<float[]> fa(m_estimator->getFractionalAnisotropyVolume());
        // 32-bit float texels: an unsized float format would keep 8 bits.
        lumoTextureRegistry::getInstance()->addTexture3D(m_record->getId(), GL_R32F, m_record->getDimensions(0),
                                                         m_record->getDimensions(1), m_record->getDimensions(2),
                                                         GL_RED, GL_FLOAT, fa.get(), kVolumeSlot);
        fa.release(); // the registry's now
    } catch (const std::bad_alloc &) {
        // The DWI volume stays shown.
        m_dtiError = DTIEstimator::kNoMemoryMessage;
        std::cerr << "lumoRender3DDiff::changeToDTIMode -> " << m_dtiError << std::endl;
        return;
    }
    // Set only once the map is registered; each failure above returns with the former mode and
    // tool bindings intact.
    m_dtiMode = true;
    bindVolumeTools();
}

unsigned short lumoRender3DDiff::getNumberOfVolumes()
{
    return m_record != nullptr ? m_record->getDimensions(3) : 0;
}

void lumoRender3DDiff::getGradientDirection(unsigned short n, float &x, float &y, float &z)
{
    if (m_record == nullptr) {
        x = y = z = 0.0f;
        return;
    }
    // Volume numbers start at 1 and gradients at 0, so n = 1 reads gradient 0.
    m_record->getGradientOrientation(static_cast<unsigned int>(n) - 1u, x, y, z);
}
