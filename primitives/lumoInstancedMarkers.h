#ifndef LUMO_INSTANCED_MARKERS_H
#define LUMO_INSTANCED_MARKERS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <QList>
#include <glm/glm.hpp>

#include "primitives/lumoInstanceBuffers.h"
#include "primitives/lumoInstancedGeometry.h"
#include "primitives/lumoOverlayGeometry.h"
#include "primitives/lumoTextureImage.h"

// The instanced marker shape behind the sphere and the disc: one set of
// geometry drawn as GL_TRIANGLES for every instance, each with a colour, a
// uniform size (s, s, s), six transforms and a visibility flag. Instances
// are added one at a time and removed by index, from the end or all at once.
//
// Per render, from the first texture unit b: visibility texels on b,
// colours on b + 1, model-view matrices on b + 2 (buffer textures), front
// and back depth textures on b + 3 and b + 4, the texture image on b + 5.
// A hidden instance is staged with alpha 0 and a visibility texel whose
// first component is 1 (0 when shown).
class lumoInstancedMarkers : public lumoTexturedInstances<lumoInstancedGeometry<uint32_t, QList>>
{
public:
    lumoInstancedMarkers(const char* defaultVertexShader, const char* defaultFragmentShader);
    ~lumoInstancedMarkers();
    lumoInstancedMarkers(const lumoInstancedMarkers&) = delete;
    lumoInstancedMarkers& operator=(const lumoInstancedMarkers&) = delete;

    void render(int mode);
    int getNumInstances() const { return int(m_numInstances); }

    // Replaces the vertex and index lists and marks the geometry built;
    // uploads nothing.
    void setGeometry(lumoOverlayGeometry geometry);
    bool geometryMade() const { return m_geometryMade; }
    // The instance buffers take the new count at the next render.
    void addInstance(float size, const glm::vec4& color);
    void replaceAll(uint16_t count, float size, const glm::vec4& color);
    void removeAt(int index);
    void removeLast();
    // Also gives back the staging of the last render; the instance buffers
    // take the count of 0 at the next render or resizeInstanceBuffers.
    void removeAll();
    void resizeInstanceBuffers();
    // Bytes held for the instances: their lists, the staging of the last
    // render and the instance buffers (not the geometry).
    std::size_t heldInstanceBytes() const;

    void setSize(uint32_t index, float s);
    void setSizeForAll(float s);
    void setSizeLast(float s);
    void setScaleLast(const glm::vec3& v);
    void setTranslationLast(const glm::vec3& t);
    void setRotationLast(const glm::vec3& degrees);
    void setColorLast(const glm::vec4& color);
    void setEnableView(uint32_t index, bool shown);
    void setEnableViewForAll(bool shown);
    void setEnableViewLast(bool shown);
    QList<bool> getEnableViewList() const { return m_enableViews; }

    // True, and the image sampled from then on, only when the picture was
    // read; otherwise the image state is off and the colours are drawn.
    bool loadTextureImage(const std::string& path);

    bool stateTexImage() const { return m_stateTexImage; }
    int numTextureImages() const { return m_textureImages.size(); }
    GLuint textureImageName(int i) const { return m_textureImages.at(i).getTexture(); }

private:
    void setupInstanceBuffers() override;
    void draw(int mode, int unit, GLsizei instances);

    std::vector<glm::vec4> m_enableViewUpload;
    std::vector<glm::vec4> m_colorUpload;
    lumoInstanceBufferTexture m_enableViewTexture;
    lumoInstanceBufferTexture m_colorTexture;
    lumoInstanceBufferTexture m_modelViewMatrixTexture;
    QList<glm::mat4> m_sizes;
    QList<bool> m_enableViews;
};

#endif
