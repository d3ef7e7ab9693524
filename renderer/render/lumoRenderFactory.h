#ifndef LUMO_RENDER_FACTORY_H
#define LUMO_RENDER_FACTORY_H

#include "renderer/render/lumoAbstractRender.h"

#include <vector>

// The one place where renderers are made: a new renderer of the kind's class,
// tagged with its kind (and, for the 2D kinds, its slice orientation). The
// object belongs to the caller.
class lumoRenderFactory
{
public:
    // Null for kind 0, kinds beyond 12 (negative ones included) and kinds
    // whose class is not part of this build.
    static lumoAbstractRender *createRenderer(const lumoRendererKind &kind);

    // Builds, in the current context's share group, the programs that the
    // 3D and slice views of a volume draw with (their shapes' and texts'
    // too): their first frames then build none. For the time the program
    // waits anyway, such as while a volume is read.
    static void buildVolumeViewPrograms();

    // Every 3D renderer made, in creation order (not owned, never pruned).
    // The same list as lumoControl::m_renders3D.
    static std::vector<lumoAbstractRender *> &renderers3D;
};

#endif // LUMO_RENDER_FACTORY_H
