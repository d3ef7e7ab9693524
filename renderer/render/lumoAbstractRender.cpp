#include "renderer/render/lumoAbstractRender.h"

unsigned short lumoAbstractRender::s_idCounter = 0;

lumoAbstractRender::lumoAbstractRender() : rendererKind(LUMO_RENDERER_NONE), id(s_idCounter)
{
    s_idCounter = static_cast<unsigned short>(s_idCounter + 1);
}

lumoAbstractRender::~lumoAbstractRender() {}

bool lumoIsRendererKind3D(int kind)
{
    return kind == LUMO_RENDERER_3D_GL_330_CORE_DORVEN || kind == LUMO_RENDERER_REGISTRATION_3D_GL_330_CORE ||
           kind == LUMO_RENDERER_DIFFUSION_3D_GL_330_CORE;
}

int lumoOrientationOfRendererKind(int kind)
{
    if (kind < 1 || kind > kLumoRendererKindCount || lumoIsRendererKind3D(kind))
        return -1;
    // Within each family of four: 3D, coronal, sagittal, axial.
    switch ((kind - 1) % 4) {
    case 1: return LUMO_CORONAL;
    case 2: return LUMO_SAGITTAL;
    default: return LUMO_AXIAL;
    }
}
