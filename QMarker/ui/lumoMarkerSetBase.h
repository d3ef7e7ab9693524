#ifndef LUMO_MARKER_SET_BASE_H
#define LUMO_MARKER_SET_BASE_H

#include "QMarker/ui/lumoMarker.h"
#include "renderer/lumoOpenGL.h"

#include <QList>
#include <QString>

#include <glm/glm.hpp>

#include <cstddef>

class QTextRenderer;
class lumoShaderProgram;

// Ordered markers drawn as instances of one shape (spheres in 3D, discs in
// 2D) with a centred label each. Marker i is shape instance i and label i.
// Labels are 2 x font size high and n x font size wide for n characters,
// centred on the marker and turned by the inverse of the view rotation.
template <class Shape>
class lumoMarkerSetBase
{
public:
    lumoMarkerSetBase();
    ~lumoMarkerSetBase();
    lumoMarkerSetBase(const lumoMarkerSetBase&) = delete;
    lumoMarkerSetBase& operator=(const lumoMarkerSetBase&) = delete;

    // Prints "loading shader".
    void setShaderProgram(lumoShaderProgram* program);

    void setProjectionMatrix(const glm::mat4& m) { m_projectionMatrix = m; }
    void setModelViewMatrix(const glm::mat4& m) { m_modelViewMatrix = m; }
    void setRotationMatrix(const glm::mat4& m) { m_rotationMatrix = m; }
    void setMatrices(const glm::mat4& projection, const glm::mat4& modelView, const glm::mat4& rotation);
    glm::mat4 getProjectionMatrix() const { return m_projectionMatrix; }
    glm::mat4 getModelViewMatrix() const { return m_modelViewMatrix; }
    glm::mat4 getRotationMatrix() const { return m_rotationMatrix; }
    void setDepthTexture(GLuint texture) { m_depthTexture = texture; }
    void setDepthTextureBack(GLuint texture) { m_depthTextureBack = texture; }

    // Draws the set when visible; leaves culling, depth test and blending off.
    void render();

    void addMarker(const QString& label, const glm::vec3& position, const glm::vec4& color);
    void addMarker(const lumoMarker& marker);
    void removeMarker(int index);
    // Nothing happens on an empty set.
    void removeLastMarker();
    // Gives back what the markers held; their GL buffers go at the next
    // releaseRemoved.
    void removeAllMarkers();
    // After removeAllMarkers, the shape's and the labels' GL buffers
    // respecified at the current count; needs the context current (the
    // renderers call it every frame, the set shown or not).
    void releaseRemoved();
    // Bytes held for the markers: their records, the shape's instances and
    // the labels, in lists and GL buffers (not the shape's geometry or the
    // font).
    std::size_t heldBytes() const;
    void setMarkers(const QList<lumoMarker>& markers);

    int getNumberOfMarkers() const { return m_markers.size(); }
    QList<lumoMarker> getMarkers() const { return m_markers; }
    void getMarker(int index, QString& label, glm::vec3& position, glm::vec4& color) const;
    QString getLabel(int index) const;
    glm::vec3 getPosition(int index) const;
    glm::vec4 getColor(int index) const;
    QList<QString> getLabels() const;
    QList<glm::vec3> getPositions() const;
    QList<glm::vec4> getColors() const;
    void getMarkerLists(QList<QString>& labels, QList<glm::vec3>& positions, QList<glm::vec4>& colors) const;

    // Record lookups and edits need 0 <= index < count; another index leaves
    // the records alone (the shape reports "Index out of range.").
    void setLabel(int index, const QString& label);
    void setPosition(int index, const glm::vec3& position);
    void setColor(int index, const glm::vec4& color);
    void setColorForAll(const glm::vec4& color);
    void modifyMarker(int index, const lumoMarker& marker);
    void setLabels(const QList<QString>& labels);
    void setPositions(const QList<glm::vec3>& positions);
    void setColors(const QList<glm::vec4>& colors);

    void setVisible(bool visible) { m_visible = visible; }
    bool isVisible() const { return m_visible; }
    void setLabelsVisible(bool visible) { m_labelsVisible = visible; }
    bool isLabelsVisible() const { return m_labelsVisible; }
    void setSpareFlag(bool flag) { m_spareFlag = flag; }

    void setEnableView(int index, bool shown);
    void setEnableViewForAll(bool shown);
    void setEnableViewLast(bool shown);
    bool getEnableView(int index) const;
    QList<bool> getEnableViewList() const;

    void setRadius(float radius);
    float getRadius() const { return m_radius; }
    void setFontSize(float size);
    float getFontSize() const { return m_fontSize; }
    void setFixedFontSize(bool fixed) { m_fixedFontSize = fixed; }
    bool isFixedFontSize() const { return m_fixedFontSize; }

    static glm::vec4 getDefaultLabelColor() { return glm::vec4(1.0f); }
    void setLabelColor(int index, const glm::vec4& color);
    void setLabelColorForAll(const glm::vec4& color);
    glm::vec4 getLabelColor(int index) const;

    // Offset that centres a label of this text on its marker: (2 - n) / 2
    // along x, n counted in UTF-16 code units.
    static glm::vec3 labelOffsetFor(const QString& label);
    glm::vec3 getLabelOffset() const { return m_labelOffset; }

    // The owned shape and labels, for the owner's inspection.
    Shape* getShape() const { return m_shape; }
    QTextRenderer* getLabelRenderer() const { return m_labels; }

protected:
    bool validIndex(int index) const { return index >= 0 && index < m_markers.size(); }
    // Label renderer set-up shared by both sets: a 100 x 100 grid with
    // character cells 100 high and 50 wide.
    void initializeLabels();

    Shape* m_shape;
    QTextRenderer* m_labels;
    QList<lumoMarker> m_markers;
    bool m_visible;
    bool m_labelsVisible;
    bool m_fixedFontSize;
    bool m_spareFlag;
    GLuint m_depthTexture;
    float m_radius;
    float m_fontSize;
    GLuint m_depthTextureBack;
    glm::mat4 m_projectionMatrix;
    glm::mat4 m_modelViewMatrix;
    glm::mat4 m_rotationMatrix;
    glm::vec3 m_labelOffset;
    bool m_releasePending;
};

#endif
