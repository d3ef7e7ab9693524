/*
 * Draws one shared geometry once per instance and keeps the lists of transforms, sizes, colours
 * and visibility flags in step with the instance count. Adding, removing and setting touch only
 * those lists, apart from the bulk replacement, which also resizes the buffer textures. Each
 * render rebuilds three staging vectors from the lists, uploads them and issues a single instanced
 * draw. The entries at one index across the lists describe one instance, so a change to the count
 * has to change every list. GL buffers come from initialize, after the program is chosen, because
 * the sampler locations are looked up on it.
 */
#include "primitives/lumoInstancedMarkers.h"

#include <iostream>
#include <utility>

#include "renderer/lumoRenderHelpers.h"

namespace
{
const glm::mat4 kIdentity(1.0f);

// Scales all three axes, unlike lumoSizeMatrix, which keeps z at 1. The size ends up on the matrix
// diagonal, where render tests it for 0.
glm::mat4 uniformSize(float s)
{
    return lumoScaleMatrix(glm::vec3(s, s, s));
}

// Runs over the length of the list itself, not m_numInstances, so an empty list is left as it is.
template <typename T>
void setAll(QList<T>& list, const T& value)
{
    for (int i = 0; i < list.size(); ++i)
        list[i] = value;
}

// Does nothing on an empty list and prints no message, unlike the by-index setters.
template <typename T>
void setLast(QList<T>& list, const T& value)
{
    if (!list.isEmpty())
        list.last() = value;
}
}

lumoInstancedMarkers::lumoInstancedMarkers(const char* defaultVertexShader, const char* defaultFragmentShader)
    : lumoTexturedInstances(defaultVertexShader, defaultFragmentShader)
{
}

lumoInstancedMarkers::~lumoInstancedMarkers()
{
    // GL objects exist only after initialize; the helpers delete what exists.
    if (m_geometry.exists()) {
        m_geometry.destroy();
        m_modelViewMatrixTexture.destroy();
        m_colorTexture.destroy();
        m_enableViewTexture.destroy();
    }
    m_textureImages.clear();
}

// Runs from setupBuffers, after the geometry upload. An instance takes one RGBA32F texel (16
// bytes) for visibility, one for colour and four (64 bytes) for its matrix, so 10 instances ask
// for 160, 160 and 640 bytes.
void lumoInstancedMarkers::setupInstanceBuffers()
{
    const GLuint program = m_program.id();
    m_enableViewTexture.create(program, "enableViewTexture", GLsizeiptr(m_numInstances) * 16);
    m_colorTexture.create(program, "colorTexture", GLsizeiptr(m_numInstances) * 16);
    m_modelViewMatrixTexture.create(program, "modelViewMatrixTexture", GLsizeiptr(m_numInstances) * 64);
    lumoInstanceBufferTexture::resetBinding();
}

// After initialize, updateGeometryBuffers has to follow for the new lists to reach the GL buffers.
void lumoInstancedMarkers::setGeometry(lumoOverlayGeometry geometry)
{
    assignGeometry(geometry);
}

void lumoInstancedMarkers::resizeInstanceBuffers()
{
    m_enableViewTexture.resize(GLsizeiptr(m_numInstances) * 16);
    m_colorTexture.resize(GLsizeiptr(m_numInstances) * 16);
    m_modelViewMatrixTexture.resize(GLsizeiptr(m_numInstances) * 64);
}

void lumoInstancedMarkers::addInstance(float size, const glm::vec4& color)
{
    ++m_numInstances;
    addTransforms();
    m_colors.append(color);
    m_sizes.append(uniformSize(size));
    m_enableViews.append(true);
    // The buffers follow the count when the next render uploads.
}

void lumoInstancedMarkers::replaceAll(uint16_t count, float size, const glm::vec4& color)
{
    // The count is set before resetTransforms, which fills each transform list with m_numInstances
    // identity matrices; the other order would leave them at the old length.
    m_numInstances = count;
    resetTransforms();
    m_colors.clear();
    m_sizes.clear();
    m_enableViews.clear();
    const glm::mat4 sizeMatrix = uniformSize(size);
    for (int i = 0; i < count; ++i) {
        m_colors.append(color);
        m_sizes.append(sizeMatrix);
        m_enableViews.append(true);
    }
    resizeInstanceBuffers();
}

// Later instances move down by one: after removing index 1 of 4, the former index 2 answers to
// index 1. Indices a caller has kept must be adjusted.
void lumoInstancedMarkers::removeAt(int index)
{
    if (!lumoIndexValidSigned(index, int(m_numInstances)))
        return;
    removeTransformsAt(index);
    m_sizes.removeAt(index);
    m_colors.removeAt(index);
    m_enableViews.removeAt(index);
    --m_numInstances;
}

void lumoInstancedMarkers::removeLast()
{
    // Without this check the unsigned count would wrap from 0 to 4294967295, and removeLast would
    // run on empty lists.
    if (m_numInstances == 0) {
        std::cerr << "." << std::endl;
        return;
    }
    removeLastTransforms();
    m_sizes.removeLast();
    m_colors.removeLast();
    m_enableViews.removeLast();
    --m_numInstances;
}

void lumoInstancedMarkers::removeAll()
{
    m_numInstances = 0;
    resetTransforms();
    m_sizes.clear();
    m_colors.clear();
    m_enableViews.clear();
    // Swapping with an empty temporary releases the memory; clear() would keep the capacity, which
    // heldInstanceBytes counts.
    std::vector<glm::vec4>().swap(m_enableViewUpload);
    std::vector<glm::vec4>().swap(m_colorUpload);
    std::vector<glm::mat4>().swap(m_modelViewMatrixUpload);
}

// Lists count by size, staging by capacity. With 10 instances, no render yet and no buffers, that
// is 7 * 10 * 64 + 10 * 16 = 4640 bytes plus 10 flags.
std::size_t lumoInstancedMarkers::heldInstanceBytes() const
{
    const std::size_t matrices = std::size_t(m_translations.size()) + m_scales.size() + m_rotations.size() +
                                 m_globalScales.size() + m_globalTranslations.size() + m_globalRotations.size() +
                                 m_sizes.size();
    const std::size_t staged = (m_enableViewUpload.capacity() + m_colorUpload.capacity()) * sizeof(glm::vec4) +
                               m_modelViewMatrixUpload.capacity() * sizeof(glm::mat4);
    const GLsizeiptr buffers = m_enableViewTexture.bytes() + m_colorTexture.bytes() + m_modelViewMatrixTexture.bytes();
    return matrices * sizeof(glm::mat4) + std::size_t(m_colors.size()) * sizeof(glm::vec4) +
           std::size_t(m_enableViews.size()) * sizeof(bool) + staged + std::size_t(buffers);
}

// --- per-instance setters --------------------------------------------------

void lumoInstancedMarkers::setSize(uint32_t index, float s) { setAt(m_sizes, index, uniformSize(s)); }
void lumoInstancedMarkers::setSizeForAll(float s) { setAll(m_sizes, uniformSize(s)); }
void lumoInstancedMarkers::setSizeLast(float s) { setLast(m_sizes, uniformSize(s)); }

void lumoInstancedMarkers::setScaleLast(const glm::vec3& v) { setLast(m_scales, lumoScaleMatrix(v)); }

void lumoInstancedMarkers::setTranslationLast(const glm::vec3& t)
{
    setLast(m_translations, lumoTranslationMatrix(t));
}

void lumoInstancedMarkers::setRotationLast(const glm::vec3& degrees)
{
    setLast(m_rotations, eulerRotationMatrix(degrees));
}

void lumoInstancedMarkers::setColorLast(const glm::vec4& color) { setLast(m_colors, color); }

void lumoInstancedMarkers::setEnableView(uint32_t index, bool shown)
{
    setAt(m_enableViews, index, shown);
}
void lumoInstancedMarkers::setEnableViewForAll(bool shown) { setAll(m_enableViews, shown); }
void lumoInstancedMarkers::setEnableViewLast(bool shown) { setLast(m_enableViews, shown); }


// --- texture images --------------------------------------------------------

bool lumoInstancedMarkers::loadTextureImage(const std::string& path)
{
    m_textureImages.append(lumoTextureImage());
    // Only a picture that was read is sampled; otherwise the first entry
    // holds an empty texture and the markers keep their colours.
    m_stateTexImage = m_textureImages.first().loadImage(path);
    return m_stateTexImage;
}

// --- drawing ---------------------------------------------------------------

void lumoInstancedMarkers::render(int mode)
{
    // render does not call bindProgram, so the program has to be current by the time the draw is
    // issued.
    if (!m_program.linked())
        return;
    const GLuint program = m_program.id();
    const int b = m_firstTextureUnit;

    lumoSetSharedUniforms(program, m_projectionMatrix, m_stateTexImage, m_depth.stateFront, m_depth.stateBack);
    lumoSetUniformInt(program, "fixedAlpha", m_fixedAlpha ? 1 : 0);

    // clear() keeps the capacity, so repeated renders of a similar count need no new allocation.
    m_enableViewUpload.clear();
    m_colorUpload.clear();
    m_modelViewMatrixUpload.clear();
    for (uint32_t n = 0; n < m_numInstances; ++n) {
        const int i = int(n);
        // An instance of size 0 (a disc whose sphere misses the slice) has
        // no area: it is left out of the draw.
        const glm::mat4& size = m_sizes[i];
        // Skipping before any push keeps the three staging vectors aligned. With 5 instances of
        // which 2 have size 0, 3 are drawn, and the shader's instance number then no longer equals
        // the list index.
        if (size[0][0] == 0.0f && size[1][1] == 0.0f && size[2][2] == 0.0f)
            continue;
        m_globalMatrix = lumoComposeOuter(m_globalTranslations[i], m_globalRotations[i], m_globalScales[i]);
        // The size stands rightmost and so acts on a vertex first, followed by scale, rotation,
        // translation, the global transforms and the model-view matrix.
        const glm::mat4 inner = lumoComposeInner(m_translations[i], m_rotations[i], m_scales[i]) * m_sizes[i];
        m_modelViewMatrixUpload.push_back(m_modelViewMatrix * m_globalMatrix * inner);
        // Works on a copy, so the stored colour keeps its alpha and returns when the instance is
        // shown again.
        glm::vec4 color = m_colors[i];
        if (!m_enableViews[i])
            color.a = 0.0f;
        m_colorUpload.push_back(color);
        m_enableViewUpload.push_back(glm::vec4(m_enableViews[i] ? 0.0f : 1.0f, 0.0f, 0.0f, 0.0f));
    }

    // The uploads and the draw use the staged count, not m_numInstances, since skipped instances
    // have no texels.
    const GLsizeiptr drawn = GLsizeiptr(m_colorUpload.size());
    m_enableViewTexture.upload(m_enableViewUpload.data(), drawn * 16);
    m_enableViewTexture.bindToUnit(b);
    m_colorTexture.upload(m_colorUpload.data(), drawn * 16);
    m_colorTexture.bindToUnit(b + 1);
    m_modelViewMatrixTexture.upload(m_modelViewMatrixUpload.data(), drawn * 64);
    m_modelViewMatrixTexture.bindToUnit(b + 2);
    lumoBindTexture2D(program, "DepthTex", b + 3, m_depth.front);
    lumoBindTexture2D(program, "DepthTexBack", b + 4, m_depth.back);

    draw(mode, b + 5, GLsizei(drawn));
    // With first unit 0 this records 5, so whatever follows can start at 6.
    m_lastTextureUnit = b + 5;
}

void lumoInstancedMarkers::draw(int mode, int unit, GLsizei instances)
{
    m_geometry.bind();
    if (mode == 2) {
        lumoApplyPointSize(m_enablePointSize, m_pointSize);
        // The image sampler still needs a unit of its own: left on a unit
        // that holds a buffer texture, the draw is refused.
        lumoSetUniformInt(m_program.id(), "TextureImage", unit);
        // The null pointer means offset 0 in the index buffer, which the bound vertex array
        // supplies; the type must match the 16-bit index list.
        glDrawElementsInstanced(GL_POINTS, m_numIndices, GL_UNSIGNED_SHORT, nullptr, instances);
    } else {
        // With the switch off, texture name 0 is bound, but the sampler still gets its own unit.
        const GLuint image =
            (m_stateTexImage && !m_textureImages.isEmpty()) ? m_textureImages.first().getTexture() : 0;
        lumoBindTexture2D(m_program.id(), "TextureImage", unit, image);
        glDrawElementsInstanced(GL_TRIANGLES, m_numIndices, GL_UNSIGNED_SHORT, nullptr, instances);
    }
    lumoGeometryBuffers::unbind();
}
