/*
 * Keeps three ordered lists in step: the marker records, the instances of the shape and the texts
 * of the label renderer. An edit has to reach each list that holds the value, under the same
 * index, or markers and labels drift apart. Positions live in all three, while label colours and
 * the shown state live only in the shape or the label renderer. render draws the shape first and
 * the labels over it, with the same matrices and depth textures. Clearing the set only marks its
 * GL buffers for release, which releaseRemoved carries out later.
 */
#include "QMarker/ui/lumoMarkerSetBase.h"

#include "QMarker/ui/QTextRenderer.h"
#include "primitives/lumoPrimitiveDisc.h"
#include "primitives/lumoPrimitiveSphere.h"

#include <QByteArray>

#include <iostream>

template <class Shape>
lumoMarkerSetBase<Shape>::lumoMarkerSetBase()
    : m_shape(new Shape()),
      m_labels(new QTextRenderer()),
      m_markers(),
      m_visible(false),
      m_labelsVisible(true),
      m_fixedFontSize(false),
      m_spareFlag(false),
      m_depthTexture(0),
      m_radius(0.05f),
      m_fontSize(0.05f),
      m_depthTextureBack(0),
      m_projectionMatrix(1.0f),
      m_modelViewMatrix(1.0f),
      m_rotationMatrix(1.0f),
      m_labelOffset(0.05f, 0.0f, 0.0f),
      m_releasePending(false)
{
}

// The set owns both objects, which is why copying it is disabled in the class.
template <class Shape>
lumoMarkerSetBase<Shape>::~lumoMarkerSetBase()
{
    delete m_labels;
    delete m_shape;
}

template <class Shape>
void lumoMarkerSetBase<Shape>::setShaderProgram(lumoShaderProgram* program)
{
    m_shape->setShaderProgram(program);
    std::cout << "loading shader" << std::endl;
}

template <class Shape>
void lumoMarkerSetBase<Shape>::initializeLabels()
{
    m_labels->setViewport(100, 100);
    m_labels->initialize();
    m_labels->setFontSize(100, 50);
}

template <class Shape>
void lumoMarkerSetBase<Shape>::setMatrices(const glm::mat4& projection, const glm::mat4& modelView,
                                           const glm::mat4& rotation)
{
    m_projectionMatrix = projection;
    m_modelViewMatrix = modelView;
    m_rotationMatrix = rotation;
}

template <class Shape>
void lumoMarkerSetBase<Shape>::render()
{
    if (!m_visible)
        return;

    if (glIsEnabled(GL_CULL_FACE))
        glDisable(GL_CULL_FACE);
    // The depth function is set only when the test was off; a caller that already enabled the test
    // keeps its own function. Blending below is handled the same way.
    if (!glIsEnabled(GL_DEPTH_TEST)) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
    }
    if (!glIsEnabled(GL_BLEND)) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }

    // Without a bound program the instances are skipped, but the state reset and the labels below
    // still run.
    if (m_shape->bindProgram()) {
        m_shape->setFirstTextureUnit(0);
        m_shape->setMatrices(m_projectionMatrix, m_modelViewMatrix);
        m_shape->setDepthTexture(m_depthTexture);
        m_shape->setDepthTextureBack(m_depthTextureBack);
        m_shape->render(0);
        m_shape->releaseProgram();
    }

    // The labels are drawn with the depth test off, so the depth buffer cannot reject their
    // fragments where they overlap the shapes just drawn. Blending is switched on again for them
    // alone.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);

    if (m_labelsVisible) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        m_labels->setModelViewMatrix(m_modelViewMatrix);
        m_labels->setProjectionMatrix(m_projectionMatrix);
        // The inverse cancels the view's rotation, so that the text stays upright towards the
        // viewer while the scene turns. The rotation matrix must therefore be invertible.
        m_labels->setOrientationMatrix(glm::inverse(m_rotationMatrix));
        m_labels->setDepthTexture(m_depthTexture);
        m_labels->setDepthTextureBack(m_depthTextureBack);
        m_labels->render();
        glDisable(GL_BLEND);
    }
}

template <class Shape>
glm::vec3 lumoMarkerSetBase<Shape>::labelOffsetFor(const QString& label)
{
    // Two characters need no shift; one gives +0.5, and six give (2 - 6) * 0.5 = -2.
    return glm::vec3((2.0f - static_cast<float>(label.length())) * 0.5f, 0.0f, 0.0f);
}

template <class Shape>
void lumoMarkerSetBase<Shape>::addMarker(const QString& label, const glm::vec3& position, const glm::vec4& color)
{
    lumoMarker marker;
    // The record keeps the text as markerLabelText returns it, so getLabel matches what is drawn,
    // not necessarily what was passed in.
    marker.label = markerLabelText(label);
    marker.position = position;
    marker.color = color;
    m_markers.append(marker);

    // The instance must be added before setTranslationLast, which addresses the newest one. The
    // same order holds for addText and the label setters ending in Last.
    m_shape->addInstance(m_radius, color);
    m_shape->setTranslationLast(position);

    // The byte array needs a name because constData points into it and must stay valid during
    // addText.
    const QByteArray text = marker.label.toUtf8();
    m_labels->addText(text.constData());
    m_labels->setScaleLast(glm::vec3(m_fontSize));
    m_labelOffset = labelOffsetFor(marker.label);
    m_labels->setOffsetLast(m_labelOffset);
    m_labels->setTranslationLast(position);
}

template <class Shape>
void lumoMarkerSetBase<Shape>::addMarker(const lumoMarker& marker)
{
    addMarker(marker.label, marker.position, marker.color);
}

template <class Shape>
void lumoMarkerSetBase<Shape>::removeMarker(int index)
{
    // The check covers the records only; the shape and the labels receive the index unchecked and
    // deal with a bad one themselves.
    if (validIndex(index))
        m_markers.removeAt(index);
    m_shape->removeAt(index);
    m_labels->removeText(index);
}

template <class Shape>
void lumoMarkerSetBase<Shape>::removeLastMarker()
{
    if (m_markers.isEmpty())
        return;
    m_markers.removeLast();
    m_shape->removeLast();
    // Relies on the label count matching the marker count, so that the last text belongs to the
    // record just removed.
    m_labels->removeText(m_labels->getTextCount() - 1);
}

template <class Shape>
void lumoMarkerSetBase<Shape>::removeAllMarkers()
{
    m_markers.clear();
    m_shape->removeAll();
    m_labels->removeAll();
    // Repeated clears before the next releaseRemoved lead to a single release.
    m_releasePending = true;
}

template <class Shape>
void lumoMarkerSetBase<Shape>::releaseRemoved()
{
    // Makes a call on every frame cheap: after one release nothing happens until the set is
    // cleared again.
    if (!m_releasePending)
        return;
    m_releasePending = false;
    m_shape->resizeInstanceBuffers();
    lumoInstanceBufferTexture::resetBinding();
    m_labels->releaseBuffers();
}

template <class Shape>
std::size_t lumoMarkerSetBase<Shape>::heldBytes() const
{
    // Strings are counted by capacity, not length, at two bytes per QChar: a capacity of 8 adds 16
    // bytes. Text shared with other strings is counted in full for each marker.
    std::size_t bytes = std::size_t(m_markers.size()) * sizeof(lumoMarker);
    for (const lumoMarker& m : m_markers)
        bytes += std::size_t(m.label.capacity()) * sizeof(QChar);
    return bytes + m_shape->heldInstanceBytes() + m_labels->heldBytes();
}

template <class Shape>
void lumoMarkerSetBase<Shape>::setMarkers(const QList<lumoMarker>& markers)
{
    // The copy shares its data, so it costs little, and it keeps the markers alive through the
    // clearing even if the argument is m_markers itself.
    const QList<lumoMarker> copy = markers;
    removeAllMarkers();
    for (const lumoMarker& marker : copy) {
        addMarker(marker);
        const glm::vec4& c = marker.color;
        // Index -1 means the label just added, as in setEnableViewLast. Labels take their marker's
        // colour here, whereas a plain addMarker sets no label colour.
        m_labels->setColor(c.r, c.g, c.b, c.a, -1);
    }
}

template <class Shape>
void lumoMarkerSetBase<Shape>::getMarker(int index, QString& label, glm::vec3& position, glm::vec4& color) const
{
    // The three outputs keep their previous values on a bad index, so callers should initialise
    // them.
    if (!validIndex(index))
        return;
    const lumoMarker& marker = m_markers[index];
    label = marker.label;
    position = marker.position;
    color = marker.color;
}

template <class Shape>
QString lumoMarkerSetBase<Shape>::getLabel(int index) const
{
    return validIndex(index) ? m_markers[index].label : QString();
}

template <class Shape>
glm::vec3 lumoMarkerSetBase<Shape>::getPosition(int index) const
{
    // The fallback cannot be told from a marker at the origin; check the index against the count
    // where that matters.
    return validIndex(index) ? m_markers[index].position : glm::vec3(0.0f);
}

template <class Shape>
glm::vec4 lumoMarkerSetBase<Shape>::getColor(int index) const
{
    return validIndex(index) ? m_markers[index].color : glm::vec4(0.0f);
}

template <class Shape>
QList<QString> lumoMarkerSetBase<Shape>::getLabels() const
{
    QList<QString> labels;
    for (const lumoMarker& m : m_markers)
        labels.append(m.label);
    return labels;
}

template <class Shape>
QList<glm::vec3> lumoMarkerSetBase<Shape>::getPositions() const
{
    QList<glm::vec3> positions;
    for (const lumoMarker& m : m_markers)
        positions.append(m.position);
    return positions;
}

template <class Shape>
QList<glm::vec4> lumoMarkerSetBase<Shape>::getColors() const
{
    QList<glm::vec4> colors;
    for (const lumoMarker& m : m_markers)
        colors.append(m.color);
    return colors;
}

template <class Shape>
void lumoMarkerSetBase<Shape>::getMarkerLists(QList<QString>& labels, QList<glm::vec3>& positions,
                                              QList<glm::vec4>& colors) const
{
    labels = getLabels();
    positions = getPositions();
    colors = getColors();
}

template <class Shape>
void lumoMarkerSetBase<Shape>::setLabel(int index, const QString& raw)
{
    const QString label = markerLabelText(raw);
    const QByteArray text = label.toUtf8();
    if (index >= 0)
        m_labels->setText(text.constData(), index);
    if (validIndex(index))
        m_markers[index].label = label;
    m_labelOffset = labelOffsetFor(label);
    m_labels->setOffset(index, m_labelOffset);
}

template <class Shape>
void lumoMarkerSetBase<Shape>::setPosition(int index, const glm::vec3& position)
{
    // The cast turns a negative index into a huge one (-1 becomes 4294967295), which lies beyond
    // the instances just like an index that is too large.
    m_shape->setTranslation(static_cast<uint32_t>(index), position);
    m_labels->setTranslation(index, position);
    if (validIndex(index))
        m_markers[index].position = position;
}

template <class Shape>
void lumoMarkerSetBase<Shape>::setColor(int index, const glm::vec4& color)
{
    m_shape->setColor(static_cast<uint32_t>(index), color);
    if (validIndex(index))
        m_markers[index].color = color;
}

template <class Shape>
void lumoMarkerSetBase<Shape>::setColorForAll(const glm::vec4& color)
{
    // Recolours shapes and records; label colours are separate and change through
    // setLabelColorForAll.
    m_shape->setColorForAll(color);
    for (lumoMarker& m : m_markers)
        m.color = color;
}

template <class Shape>
void lumoMarkerSetBase<Shape>::modifyMarker(int index, const lumoMarker& marker)
{
    // Goes through the single setters, so that shape, label and record all follow and the label
    // offset is worked out anew for the new text.
    setColor(index, marker.color);
    setLabel(index, marker.label);
    setPosition(index, marker.position);
}

template <class Shape>
void lumoMarkerSetBase<Shape>::setLabels(const QList<QString>& labels)
{
    // A list shorter than the set leaves the remaining markers as they are; a longer one does not
    // add markers. setPositions and setColors work alike.
    for (int i = 0; i < labels.size(); ++i)
        setLabel(i, labels[i]);
}

template <class Shape>
void lumoMarkerSetBase<Shape>::setPositions(const QList<glm::vec3>& positions)
{
    for (int i = 0; i < positions.size(); ++i)
        setPosition(i, positions[i]);
}

template <class Shape>
void lumoMarkerSetBase<Shape>::setColors(const QList<glm::vec4>& colors)
{
    for (int i = 0; i < colors.size(); ++i)
        setColor(i, colors[i]);
}

template <class Shape>
void lumoMarkerSetBase<Shape>::setEnableView(int index, bool shown)
{
    m_shape->setEnableView(static_cast<uint32_t>(index), shown);
    // Labels have no shown flag here and are hidden through alpha 0. A negative index is held back
    // because -1 would address the last label.
    if (index >= 0)
        m_labels->setAlpha(shown ? 1.0f : 0.0f, index);
}

template <class Shape>
void lumoMarkerSetBase<Shape>::setEnableViewForAll(bool shown)
{
    m_shape->setEnableViewForAll(shown);
    for (int i = 0; i < m_labels->getTextCount(); ++i)
        m_labels->setAlpha(shown ? 1.0f : 0.0f, i);
}

template <class Shape>
void lumoMarkerSetBase<Shape>::setEnableViewLast(bool shown)
{
    m_shape->setEnableViewLast(shown);
    m_labels->setAlpha(shown ? 1.0f : 0.0f, -1);
}

template <class Shape>
bool lumoMarkerSetBase<Shape>::getEnableView(int index) const
{
    // The shown state is read from the shape, since the setters above write it to no record; an
    // index outside the list counts as hidden.
    const QList<bool> flags = m_shape->getEnableViewList();
    return index >= 0 && index < flags.size() ? flags[index] : false;
}

template <class Shape>
QList<bool> lumoMarkerSetBase<Shape>::getEnableViewList() const
{
    return m_shape->getEnableViewList();
}

template <class Shape>
void lumoMarkerSetBase<Shape>::setRadius(float radius)
{
    m_radius = radius;
    // Unless the font size is fixed, it follows the radius: setRadius(0.1) makes both 0.1. The
    // scale is applied to existing labels here and to later ones in addMarker.
    if (!m_fixedFontSize) {
        m_fontSize = radius;
        m_labels->setScaleAll(glm::vec3(radius));
    }
    // Overrides sizes given to single markers through setSize.
    m_shape->setSizeForAll(radius);
}

template <class Shape>
void lumoMarkerSetBase<Shape>::setFontSize(float size)
{
    m_fontSize = size;
    // Without a fixed font size, the new value reaches only labels added later, and the next
    // setRadius replaces it.
    if (m_fixedFontSize)
        m_labels->setScaleAll(glm::vec3(size));
}

template <class Shape>
void lumoMarkerSetBase<Shape>::setLabelColor(int index, const glm::vec4& color)
{
    if (index >= 0)
        m_labels->setColor(color.r, color.g, color.b, color.a, index);
}

template <class Shape>
void lumoMarkerSetBase<Shape>::setLabelColorForAll(const glm::vec4& color)
{
    for (int i = 0; i < m_labels->getTextCount(); ++i)
        m_labels->setColor(color.r, color.g, color.b, color.a, i);
}

template <class Shape>
glm::vec4 lumoMarkerSetBase<Shape>::getLabelColor(int index) const
{
    return index >= 0 ? m_labels->getColor(index) : glm::vec4(0.0f);
}

// The member definitions are in this source file, so other files can link only against the shapes
// instantiated here; a new shape needs its own line.
template class lumoMarkerSetBase<lumoPrimitiveSphere>;
template class lumoMarkerSetBase<lumoPrimitiveDisc>;
