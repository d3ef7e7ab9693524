#ifndef LUMO_RENDER_3D_H
#define LUMO_RENDER_3D_H

#include "renderer/lumoOpenGL.h"
#include "renderer/render/lumoAbstractRender.h"
#include "renderer/render/lumoEmptySpace.h"
#include "renderer/render/lumoRaycastPass.h"
#include "renderer/tools/lumoEraser.h"

#include <QList>
#include <QString>

#include <glm/glm.hpp>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class CTHounsfieldUnits;
class QObject;
class QWidgetOpenGL;
class lumoCursor3D;
class lumoFrameBufferObject;
class lumoMarkerProjection;
class lumoMarkerSet3D;
class lumoMeasureLine;
class lumoPrimitiveMesh;
class lumoPrimitiveQuad;
class lumoShaderProgram;
class lumoTextRenderer;

// GPU ray caster of one volume (renderer kind 1): the front and back faces of
// the proxy box are rasterised into two frame buffers holding the texture
// coordinates of the ray entry and exit points, a full-screen pass marches
// the volume between them, and the result is copied into the view's centred
// square. Also draws the 3D overlays (cursor, eraser, measure line, cortex
// mesh, marker sets, marker projection, title).
class lumoRender3D : public lumoAbstractRender
{
public:
    lumoRender3D();
    // Keeps the volume; makes no title text renderer.
    explicit lumoRender3D(lumoAcquisitionAbstract *acquisition);
    ~lumoRender3D() override;

    void initialize() override;
    void render() override;
    void resize(int width, int height) override;
    void setAcquisition(lumoAcquisitionAbstract *acquisition) override;
    lumoAcquisition *getAcquisition() override { return m_acquisition; }
    // Before the first frame, also has the skipping maps of the table the
    // registry holds started once the caller is done (on a thread, while
    // the tab's other views draw).
    void setTransferFunction(lumoTransferFunctionTable *table) override;
    // Values in display units (stored value less the negative-intensity shift).
    virtual void setThresholdLower(int value);
    virtual void setThresholdUpper(int value);

    // Sampling and frame-buffer scale.
    void setFBOSize(int index);
    void setSteps(int n) { m_steps = n; }
    int getSteps() const { return m_steps; }
    void setEnableFixedLowSteps(bool enable) { m_enableFixedLowSteps = enable; }
    void setEnableProgressiveRefinement(bool enable) { m_enableProgressiveRefinement = enable; }
    void setFixedLowSteps();
    void unsetFixedLowSteps();
    bool isLowStepsActive() const { return m_lowStepsActive; }
    // The sample count the ray-cast pass is given (0 automatic).
    int getStepsMode() const;
    float getFBOScale() const { return m_fboScale; }
    void recreateFrameBuffers(int width, int height);

    void setClippingValues(float xLeft, float xRight, float yBottom, float yTop, float zBack, float zFront);
    lumoClipBox getClipBox() const { return m_clipBox; }
    void setupRaycastQuad();

    void setOwnerWidget(QWidgetOpenGL *widget) { m_ownerWidget = widget; }
    // Makes the view's context current; called before GL work done outside
    // a paint (frame-buffer scale, low steps, picking). Set by the owner.
    void setMakeCurrent(std::function<void()> makeCurrent) { m_makeCurrent = std::move(makeCurrent); }
    QWidgetOpenGL *getOwnerWidget() const { return m_ownerWidget; }

    // Matrices of the mouse tools and of the last frame.
    void setRotationMatrix(const glm::mat4 &m) { m_rotationMatrix = m; }
    void setScaleMatrix(const glm::mat4 &m) { m_scaleMatrix = m; }
    void setTranslationMatrix(const glm::mat4 &m) { m_translationMatrix = m; }
    void setModelViewMatrix(const glm::mat4 &m) { m_modelViewMatrix = m; }
    glm::mat4 getRotationMatrix() const { return m_rotationMatrix; }
    glm::mat4 getScaleMatrix() const { return m_scaleMatrix; }
    glm::mat4 getTranslationMatrix() const { return m_translationMatrix; }
    glm::mat4 getModelViewMatrix() const { return m_modelViewMatrix; }
    glm::mat4 getProjectionMatrix() const { return m_projectionMatrix; }
    glm::mat4 getMVPMatrix() const { return m_mvpMatrix; }

    lumoMarkerSet3D *getMarkerSetDigitizer() const { return m_markerSetDigitizer; }
    lumoMarkerSet3D *getMarkerSet() const { return m_markerSet; }
    lumoMarkerProjection *getMarkerProjection() const { return m_markerProjection; }
    lumoEraser *getEraser() const { return m_eraser; }
    CTHounsfieldUnits *getHounsfieldUnits() const { return m_hounsfieldUnits; }
    lumoMeasureLine *getMeasureLine() const { return m_measureLine; }
    lumoCursor3D *getCursor3D() const { return m_cursor3D; }
    lumoTextRenderer *getTextRenderer() const { return m_textRenderer; }

    // Tools.
    void setEnable3DCursorOnSurface(bool enable);
    void setEnableDepthTransparency(bool enable);
    void setEnableEraser(bool enable);
    void setEraserSize(int size);
    void setEnableHounsfieldFilter(bool enable);
    void setHounsfieldInterval(float low, float high);
    void setListIntervalsCT(const QList<glm::ivec3> &intervals);
    void extractLargestConnectedComponent();
    void setEnableRemoveFromDepth(bool enable) { m_enableRemoveFromDepth = enable; }
    // Stepping over bricks that add nothing to a ray (on by default; the
    // picture is the same either way).
    void setEnableEmptySpaceSkipping(bool enable) { m_enableEmptySpaceSkipping = enable; }
    bool getEnableEmptySpaceSkipping() const { return m_enableEmptySpaceSkipping; }
    const lumoEmptySpace &getEmptySpace() const { return m_emptySpace; }
    void setDepthDistance(float distance) { m_depthDistance = distance; }
    float updateDepthDistanceFromMeasure();
    bool getEnable3DCursorOnSurface() const { return m_enable3DCursorOnSurface; }
    bool getEnableEraser() const { return m_enableEraser; }
    int getEraserSize() const { return m_eraserSize; }

    // Right-button pick at a widget pixel (y down): moves the shared 3D cursor
    // onto the visible surface and, with the eraser on, carves along the rays
    // under the eraser square. Made at once, against the last frame.
    void pick(float mouseX, float mouseY);
    // A pick the next frame makes, at its own size, matrices and targets,
    // before it draws the picture: the last pick for the cursor, every pick
    // for the eraser, which carves along the stroke from the point before.
    // A point beyond the view's square picks nothing (the cursor keeps the
    // last point of the drag inside it) and ends the stroke; startsStroke
    // begins a new one (a press).
    void pickInNextFrame(float mouseX, float mouseY, bool startsStroke = false);
    bool hasPendingPick() const { return !m_pendingPicks.empty(); }
    // Whether a frame made a pick since it was last asked.
    bool takePickMade();
    // The 3D cursor the last pick put (model coordinates).
    glm::vec3 getPickedCursor() const { return m_pickedCursor; }
    // Box texture coordinate under a widget pixel (front or back face), alpha
    // 1 on the box; (0, 0, 0, 0) off the box or outside the rectangle.
    glm::vec4 readBoxPoint(int x, int y, const glm::vec4 &rectangle, bool front);
    // The voxels under the eraser square centred on a widget pixel (y down),
    // through the box as the last frame or box read drew it; swept back
    // along `sweep` (window pixels) for a stroke.
    lumoEraserFootprint eraserFootprint(int mouseX, int mouseY, const glm::vec4 &rectangle,
                                        const glm::vec2 &sweep = glm::vec2(0.0f)) const;
    // Window depth in [0, 1] of the first visible sample under a window
    // pixel, read from the front depth map rendered for the current matrices
    // (once per frame or pick).
    float readSurfaceDepth(int windowX, int windowY, const glm::vec4 &rectangle);

    // Plain accessors.
    int getWidth() const { return m_width; }
    int getHeight() const { return m_height; }
    void setWidth(int width) { m_width = width; }
    void setHeight(int height) { m_height = height; }
    int getFBOWidth() const { return m_fboWidth; }
    int getFBOHeight() const { return m_fboHeight; }
    int getThresholdLowerIndex() const { return m_thresholdLowerIndex; }
    int getThresholdUpperIndex() const { return m_thresholdUpperIndex; }
    float getNoiseThresholdLower() const { return m_fNoiseThresholdLower; }
    float getNoiseThresholdUpper() const { return m_fNoiseThresholdUpper; }
    glm::vec4 getScaleFactors() const { return m_scaleFactors; }
    glm::vec4 getClippingPlane() const { return m_clippingPlane; }
    bool isInitialized() const { return m_initialized; }
    void setSampleFlag(bool flag) { m_sampleFlag = flag; }
    const QString &getName() const { return m_name; }
    glm::mat4 setSampleMatrix(const glm::mat4 &m);
    glm::vec4 getViewport() const;
    // Keeps n rounded down to an odd number; true when n was odd.
    bool setSampleNumber(int n);
    int getSampleNumber() const { return m_sampleNumber; }

    // The frame buffers the next frame draws into, and those of the 3D
    // cursor, picking and the eraser (made now when due; the view's context
    // must be current).
    lumoFrameBufferObject *getFrameBufferFrontFaces();
    lumoFrameBufferObject *getFrameBufferBackFaces();
    lumoFrameBufferObject *getFrameBufferRaycast();
    lumoFrameBufferObject *getFrameBufferDepthFront();
    lumoFrameBufferObject *getFrameBufferDepthBack();
    lumoFrameBufferObject *getFrameBufferPick();
    lumoShaderProgram *getRaycastProgram() const { return m_programRaycast; }
    lumoShaderProgram *getDepthMapProgram() const { return m_programDepthMap; }
    lumoShaderProgram *getDepthMapBackProgram() const { return m_programDepthMapBack; }

    // Set-up computations, also used by the frame.
    // Extent per axis over the largest extent (w = 1); (1, 1, 1, 1) for a
    // volume without extent.
    static glm::vec4 computeScaleFactors(const lumoAcquisition *acquisition);
    // The 24 box vertices, four per face, for the given clip values.
    static std::vector<glm::vec3> buildBoxVertices(const lumoClipBox &box);
    // Rotation showing a plane with this normal face-on (rows u, v, n).
    static glm::mat4 planeViewRotation(const glm::vec3 &normal);
    // The clipping plane in texture units for a plane point (model
    // coordinates) and normal; all zero for a zero normal.
    static glm::vec4 planeInTextureSpace(const glm::vec3 &point, const glm::vec3 &normal, const glm::vec4 &scale);
    // Unprojects a window point and depth with the given matrices and
    // viewport rectangle (x, y, width, height).
    static glm::vec3 unprojectWindowPoint(float x, float y, float depth, const glm::mat4 &modelView,
                                          const glm::mat4 &projection, const glm::vec4 &rectangle);
    // True when the window pixel lies in the rectangle (far edges excluded:
    // they are the first pixels beyond it).
    static bool rectangleHoldsPixel(const glm::vec4 &rectangle, int x, int y);
    // Pixels of the eraser square of size S centred on a widget pixel, row
    // by row: (2S - 1) squared of them.
    static std::vector<glm::ivec2> eraserSquare(int mouseX, int mouseY, int size);

    // Shared view state after a registration: the zoom, rotation and
    // translation published by the 3D view dragged last, and the id of its
    // renderer.
    static glm::mat4 &sharedScaleMatrix();
    static glm::mat4 &sharedRotationMatrix();
    static glm::mat4 &sharedTranslationMatrix();
    static short &activeRenderer3DId();
    // The floating volume's box (and its shared corners) carried from the
    // shared clip corners through the registration.
    static void clipBoxFromSharedCorners(lumoClipBox &box);
    // Whether a cut at the cursor has changed this renderer's box, so that
    // the whole box comes back once when the cut ends (each tab's own).
    bool isCutApplied() const { return m_cutApplied; }

protected:
    void createFrameBuffers(int width, int height);
    void destroyFrameBuffers();
    // Makes the frame buffers when the view's size or the scale changed
    // since they were made; false before initialize.
    bool ensureFrameBuffers();
    // One of the view-size targets of the tools, made when first asked for
    // (with a depth attachment when `depth`); null before initialize.
    lumoFrameBufferObject *toolFrameBuffer(lumoFrameBufferObject *&fbo, bool depth);
    void setDefaults();
    void makeContextCurrent();
    // The pick itself, with the frame's target bound; false when nothing
    // was picked (no tool on, or off the view's square). The eraser carves
    // from strokeFrom (a widget pixel) when given.
    bool pickInFrame(float mouseX, float mouseY, const glm::vec2 *strokeFrom = nullptr);
    // The picks asked for since the last frame, in turn.
    void makePendingPicks();

    // Frame steps.
    void followRegistration();
    void computeMatrices();
    void applyCursorCut();
    void renderBoxFaces();
    void drawBox(const glm::mat4 &mvp);
    void followSharedClipBox();
    void setRaycastUniforms(lumoShaderProgram *program);
    void renderRaycast();
    void renderResult();
    void renderDepthMap(lumoShaderProgram *program, lumoFrameBufferObject *target);
    void updateClippingPlane();
    void bindTargetFramebuffer();

    // Overlay passes.
    void renderCursorOnSurface();
    void renderEraser();
    void renderMeasureLine();
    void renderMesh();
    void renderMarkerSet(lumoMarkerSet3D *set);
    void renderMarkerProjection();
    void renderTitle();

    void setThreshold(int value, bool lower);
    // Starts the skipping maps of the current textures and thresholds
    // (the view's context made current).
    void prepareEmptySpace();

    lumoShaderProgram *m_programObject = nullptr;
    bool m_enableRemoveFromDepth = false;
    float m_depthDistance = 0.0f;
    lumoMeasureLine *m_measureLine = nullptr;
    lumoMarkerSet3D *m_markerSetDigitizer = nullptr;
    lumoMarkerSet3D *m_markerSet = nullptr;
    lumoMarkerProjection *m_markerProjection = nullptr;
    lumoPrimitiveMesh *m_meshLoaded = nullptr;
    lumoAcquisition *m_acquisition = nullptr;
    lumoTransferFunctionTable *m_transferFunction = nullptr;
    lumoFrameBufferObject *m_fboFrontFaces = nullptr;
    lumoFrameBufferObject *m_fboBackFaces = nullptr;
    lumoFrameBufferObject *m_fboRaycast = nullptr;
    lumoFrameBufferObject *m_fboDepthFront = nullptr;
    lumoFrameBufferObject *m_fboDepthBack = nullptr;
    lumoFrameBufferObject *m_fboPick = nullptr;
    float m_fboScaleMade = -1.0f; // the scale the frame buffers were made at
    int m_fboMadeWidth = -1;      // and the size
    int m_fboMadeHeight = -1;
    lumoShaderProgram *m_programPositionIsColor = nullptr;
    lumoShaderProgram *m_programRaycast = nullptr;
    lumoShaderProgram *m_programDrawResult = nullptr;
    lumoShaderProgram *m_programDepthMap = nullptr;
    lumoShaderProgram *m_programDepthMapBack = nullptr;
    bool m_initialized = false;
    int m_fboHeight = 0;
    int m_fboWidth = 0;
    int m_steps = 0;
    bool m_lowStepsActive = false;
    bool m_enableFixedLowSteps = false;
    bool m_enableProgressiveRefinement = false;
    float m_fboScale = 0.0f;
    lumoClipBox m_clipBox{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    glm::vec4 m_scaleFactors{0.0f};
    float m_fNoiseThresholdLower = 0.0f;
    float m_fNoiseThresholdUpper = 0.0f;
    int m_thresholdLowerIndex = 0;
    int m_thresholdUpperIndex = 0;
    lumoCursor3D *m_cursor3D = nullptr;
    lumoEraser *m_eraser = nullptr;
    CTHounsfieldUnits *m_hounsfieldUnits = nullptr;
    lumoPrimitiveQuad *m_quad = nullptr;
    bool m_enable3DCursorOnSurface = false;
    bool m_enableDepthTransparency = false;
    bool m_enableEraser = false;
    bool m_enableHounsfieldFilter = false;
    int m_eraserSize = 0;
    float m_orthoLeft = 0.0f;
    float m_orthoRight = 0.0f;
    float m_orthoBottom = 0.0f;
    float m_orthoTop = 0.0f;
    lumoScreenQuad m_resultQuad;
    lumoScreenQuad m_raycastQuad;
    lumoProxyBox m_box;
    glm::mat4 m_projectionMatrix{1.0f};
    glm::mat4 m_modelViewMatrix{1.0f};
    glm::mat4 m_rotationMatrix{1.0f};
    glm::mat4 m_scaleMatrix{1.0f};
    glm::mat4 m_translationMatrix{1.0f};
    glm::mat4 m_mvpMatrix{1.0f};
    int m_width = 0;
    int m_height = 0;
    QWidgetOpenGL *m_ownerWidget = nullptr;
    std::function<void()> m_makeCurrent;
    glm::vec4 m_clippingPlane{0.0f};
    lumoTextRenderer *m_textRenderer = nullptr;
    bool m_sampleFlag = false;
    int m_sampleNumber = 1;
    glm::mat4 m_sampleMatrix{1.0f};
    QString m_name;
    bool m_enableEmptySpaceSkipping = true;
    lumoEmptySpace m_emptySpace;
    // Frame buffer bound when the frame (or pick) began: the view's own.
    GLuint m_targetFramebuffer = 0;
    // Mouse points the next frame picks at, oldest first, each with the
    // stroke's point before it when it has one.
    struct PendingPick
    {
        glm::vec2 at;
        bool joined;
        glm::vec2 from;
    };
    std::vector<PendingPick> m_pendingPicks;
    // The last point of the stroke being drawn, queued.
    bool m_strokeOpen = false;
    glm::vec2 m_strokeLast{0.0f};
    bool m_pickMade = false;
    glm::vec3 m_pickedCursor{0.0f};
    // The front depth map holds this frame's (or pick's) surface.
    bool m_surfaceDepthMade = false;
    bool m_cutApplied = false;
    bool m_frameDrawn = false;
    // Receiver of the deferred start of the skipping maps (a call still
    // queued goes with the renderer).
    std::unique_ptr<QObject> m_deferred;
    bool m_prepareQueued = false;
};

#endif // LUMO_RENDER_3D_H
