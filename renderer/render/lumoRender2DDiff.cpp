/*
 * Shows a diffusion record through the ordinary slice renderer, which works on a scalar wrapper
 * that the record makes for volume 0. The wrapper goes back to the record it came from, so
 * setAcquisition and the destructor release it while m_record still points there. The mode and
 * volume calls only print a line.
 */
#include "renderer/render/lumoRender2DDiff.h"

#include "model/lumoAcquisition.h"
#include "model/lumoDiffAcquisition.h"
#include "renderer/lumoContext.h"
#include "renderer/lumoShaderProgram.h"

#include <iostream>

lumoRender2DDiff::lumoRender2DDiff() = default;

lumoRender2DDiff::lumoRender2DDiff(lumoDiffAcquisition *record) : m_record(record)
{
    std::cout << "lumoRender2DDiff::lumoRender2DDiff" << std::endl;
}

lumoRender2DDiff::~lumoRender2DDiff()
{
    releaseWrapper();
}

void lumoRender2DDiff::releaseWrapper()
{
    if (m_record != nullptr && m_wrapper != nullptr)
        m_record->releaseScalarAcquisition(m_wrapper);
    m_wrapper = nullptr;
}

void lumoRender2DDiff::initialize()
{
    lumoRender2D::initialize();
    // The program is swapped only once the base is initialized, and the flag keeps a repeated call
    // from fetching it again.
    if (!isInitialized() || m_diffusionProgram)
        return;
    // The ordinary slice program stays the share group's.
    m_sliceProgram = lumoShareGroup::program(":/simple_vert", ":/slicing_frag_diff");
    m_diffusionProgram = true;
}

void lumoRender2DDiff::setAcquisition(lumoAcquisitionAbstract *acquisition)
{
    releaseWrapper();
    m_record = dynamic_cast<lumoDiffAcquisition *>(acquisition);
    // A failed cast or a record without volumes leaves the wrapper null, and the base is then
    // given null.
    if (m_record != nullptr && m_record->getDimensions(3) > 0)
        m_wrapper = m_record->toScalarAcquisition(0);
    lumoRender2D::setAcquisition(m_wrapper);
}

void lumoRender2DDiff::changeToDTIMode()
{
    std::cout << "lumoRender2DDiff change to DTI mode" << std::endl;
}

void lumoRender2DDiff::changeToDWIMode()
{
    std::cout << "lumoRender2DDiff change to DWI mode" << std::endl;
}

void lumoRender2DDiff::setDWIVolume(int n)
{
    std::cout << "lumoRender2DDiff set DWI volume " << n << std::endl;
}
