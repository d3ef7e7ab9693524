/*
 * Turns a renderer kind number into a new renderer object. createRenderer rejects numbers outside
 * the known range, constructRenderer picks the class and sets the slice orientation, and the
 * object is tagged with its kind before it goes to the caller. 3D renderers are also entered in
 * the list shared with lumoControl. buildVolumeViewPrograms stands apart from this path and only
 * asks the share group for shader programs ahead of their first use.
 */
#include "renderer/render/lumoRenderFactory.h"

#include "renderer/lumoContext.h"
#include "renderer/lumoControl.h"
#include "renderer/render/lumoRender2D.h"
#include "renderer/render/lumoRender2DDiff.h"
#include "renderer/render/lumoRender3D.h"
#include "renderer/render/lumoRender3DDiff.h"
#include "renderer/render/lumoRenderRegistration2D.h"
#include "renderer/render/lumoRenderRegistration3D.h"

// Bound as a reference, so the push_back in createRenderer lands in lumoControl's list and no
// second copy has to be kept in step.
std::vector<lumoAbstractRender *> &lumoRenderFactory::renderers3D = lumoControl::m_renders3D;

namespace {

lumoAbstractRender *constructRenderer(int kind)
{
    switch (kind) {
    case LUMO_RENDERER_3D_GL_330_CORE_DORVEN:
        return new lumoRender3D();
    case LUMO_RENDERER_2D_CORONAL_GL_330_CORE:
    case LUMO_RENDERER_2D_SAGITTAL_GL_330_CORE:
    // The three planes of a family share one class and differ only in the orientation derived from
    // the kind.
    case LUMO_RENDERER_2D_AXIAL_GL_330_CORE: {
        lumoRender2D *renderer = new lumoRender2D();
        renderer->setOrientation(lumoOrientationOfRendererKind(kind));
        return renderer;
    }
    case LUMO_RENDERER_REGISTRATION_3D_GL_330_CORE:
        return new lumoRenderRegistration3D();
    case LUMO_RENDERER_REGISTRATION_2D_CORONAL_GL_330_CORE:
    case LUMO_RENDERER_REGISTRATION_2D_SAGITTAL_GL_330_CORE:
    case LUMO_RENDERER_REGISTRATION_2D_AXIAL_GL_330_CORE: {
        lumoRenderRegistration2D *renderer = new lumoRenderRegistration2D();
        renderer->setOrientation(lumoOrientationOfRendererKind(kind));
        return renderer;
    }
    case LUMO_RENDERER_DIFFUSION_3D_GL_330_CORE:
        return new lumoRender3DDiff();
    case LUMO_RENDERER_DIFFUSION_2D_CORONAL_GL_330_CORE:
    case LUMO_RENDERER_DIFFUSION_2D_SAGITTAL_GL_330_CORE:
    case LUMO_RENDERER_DIFFUSION_2D_AXIAL_GL_330_CORE: {
        lumoRender2DDiff *renderer = new lumoRender2DDiff();
        renderer->setOrientation(lumoOrientationOfRendererKind(kind));
        return renderer;
    }
    // A number inside the range but without a case ends here; createRenderer passes the null on,
    // neither tagged nor listed.
    default:
        return nullptr;
    }
}

} // namespace

lumoAbstractRender *lumoRenderFactory::createRenderer(const lumoRendererKind &kind)
{
    const int value = static_cast<int>(kind);
    // The unsigned cast lets one comparison reject both ends: -1 becomes 4294967295, far above the
    // count. Zero would pass it and needs its own test.
    if (value == 0 || static_cast<unsigned int>(value) > static_cast<unsigned int>(kLumoRendererKindCount))
        return nullptr;
    lumoAbstractRender *renderer = constructRenderer(value);
    if (renderer == nullptr)
        return nullptr;
    renderer->setRendererKind(value);
    // Listed only after the tag is set, so code walking the list meets no renderer without a kind.
    if (lumoIsRendererKind3D(value))
        renderers3D.push_back(renderer);
    return renderer;
}

void lumoRenderFactory::buildVolumeViewPrograms()
{
    // Those lumoRender3D and lumoRender2D ask for as they initialize, and
    // their cursors, marks, meshes and texts.
    static const char *const pairs[][2] = {
        {":/simple_vert", ":/slicing_frag"},
        {":/primitive_object_vert", ":/primitive_object_frag"},
        {":/line_vert", ":/line_frag"},
        {":/position_is_color_vert", ":/position_is_color_frag"},
        {":/raytrace_vert", ":/raytrace_with_planar_clipping_frag"},
        {":/drawresult_vert", ":/drawresult_frag"},
        {":/raytrace_vert", ":/depthmap_frag"},
        {":/raytrace_vert", ":/depthmap_back_frag"},
        {":/primitive_freelines_vert", ":/primitive_freelines_frag"},
    };
    // The returned programs are dropped, since the calls are made for what they leave in the share
    // group.
    for (const auto &pair : pairs)
        lumoShareGroup::program(pair[0], pair[1]);
    lumoShareGroup::program(
        {{GL_VERTEX_SHADER, ":/text_vert"}, {GL_GEOMETRY_SHADER, ":/text_geom"}, {GL_FRAGMENT_SHADER, ":/text_frag"}});
    lumoShareGroup::program({{GL_VERTEX_SHADER, ":/primitive_text_vert"},
                             {GL_GEOMETRY_SHADER, ":/primitive_text_geom"},
                             {GL_FRAGMENT_SHADER, ":/primitive_text_frag"}});
}
