#ifndef LUMO_ABSTRACT_RENDER_H
#define LUMO_ABSTRACT_RENDER_H

class lumoAcquisitionAbstract;
class lumoAcquisition;
class lumoTransferFunctionTable;

// Renderer kinds. The 2D kinds of each family run coronal, sagittal, axial.
enum lumoRendererKind : int
{
    LUMO_RENDERER_NONE = 0,
    LUMO_RENDERER_3D_GL_330_CORE_DORVEN = 1,
    LUMO_RENDERER_2D_CORONAL_GL_330_CORE = 2,
    LUMO_RENDERER_2D_SAGITTAL_GL_330_CORE = 3,
    LUMO_RENDERER_2D_AXIAL_GL_330_CORE = 4,
    LUMO_RENDERER_REGISTRATION_3D_GL_330_CORE = 5,
    LUMO_RENDERER_REGISTRATION_2D_CORONAL_GL_330_CORE = 6,
    LUMO_RENDERER_REGISTRATION_2D_SAGITTAL_GL_330_CORE = 7,
    LUMO_RENDERER_REGISTRATION_2D_AXIAL_GL_330_CORE = 8,
    LUMO_RENDERER_DIFFUSION_3D_GL_330_CORE = 9,
    LUMO_RENDERER_DIFFUSION_2D_CORONAL_GL_330_CORE = 10,
    LUMO_RENDERER_DIFFUSION_2D_SAGITTAL_GL_330_CORE = 11,
    LUMO_RENDERER_DIFFUSION_2D_AXIAL_GL_330_CORE = 12
};

// Slice orientation of a 2D view: its viewing axis z, x or y.
enum lumoSliceOrientation : int
{
    LUMO_AXIAL = 0,
    LUMO_SAGITTAL = 1,
    LUMO_CORONAL = 2
};

// Highest renderer kind.
constexpr int kLumoRendererKindCount = 12;

// True for the kinds drawn by a 3D renderer (1, 5, 9).
bool lumoIsRendererKind3D(int kind);
// Slice orientation of a 2D kind; -1 for the 3D kinds and unknown kinds.
int lumoOrientationOfRendererKind(int kind);

// Base of every renderer: owns its OpenGL objects and draws one view into the
// current context. The kind tells a view widget whether it can host the
// renderer; the id is unique in the process (a 16-bit counter from 0).
class lumoAbstractRender
{
public:
    lumoAbstractRender();
    virtual ~lumoAbstractRender();

    // Creates the OpenGL objects; the view's context is current.
    virtual void initialize() = 0;
    // Draws one frame into the current context.
    virtual void render() = 0;
    // Adapts to a new view size in pixels.
    virtual void resize(int width, int height) = 0;
    // Either kind of volume record is handed through this operation.
    virtual void setAcquisition(lumoAcquisitionAbstract *acquisition) = 0;
    virtual lumoAcquisition *getAcquisition() = 0;
    // The dataset's table, not owned.
    virtual void setTransferFunction(lumoTransferFunctionTable *table) = 0;

    int getRendererKind() const { return rendererKind; }
    void setRendererKind(const int &kind) { rendererKind = kind; }
    unsigned short getId() const { return id; }

    // Id the next renderer will take.
    static unsigned short nextRendererId() { return s_idCounter; }

protected:
    int rendererKind;
    unsigned short id;

private:
    lumoAbstractRender(const lumoAbstractRender &) = delete;
    lumoAbstractRender &operator=(const lumoAbstractRender &) = delete;

    static unsigned short s_idCounter;
};

#endif // LUMO_ABSTRACT_RENDER_H
