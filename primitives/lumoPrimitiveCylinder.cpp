#include "primitives/lumoPrimitiveCylinder.h"

#include <iostream>

#include "primitives/lumoPrimitiveGeometry.h"
#include "renderer/lumoRenderHelpers.h"
#include "renderer/lumoShaderProgram.h"

lumoPrimitiveCylinder::lumoPrimitiveCylinder() = default;

lumoPrimitiveCylinder::~lumoPrimitiveCylinder()
{
    lumoDestroyShapeBuffers(m_geometry, m_modelViewMatrixBuffer, m_colorBuffer);
    for (lumoTextureImage& image : m_textureImages)
        image.deleteTexture();
    m_textureImages.clear();
}


void lumoPrimitiveCylinder::initialize()
{
    if (!m_program.shaderSet()) {
        std::cerr << "Load default shader file." << std::endl;
        loadDefaultShaders();
    }
    createBuffers();
    setupBuffers();
}

void lumoPrimitiveCylinder::loadDefaultShaders()
{
    m_program.loadDefaultPair(":/geometry_vert", ":/geometry_frag", true);
}

void lumoPrimitiveCylinder::createBuffers()
{
    m_geometry.create();
}

void lumoPrimitiveCylinder::setupBuffers()
{
    m_geometry.setup(m_vertices.data(), m_numVertices, m_indices.data(), m_numIndices);
    lumoCreateColorMatrixBuffers(m_program.id(), m_colorBuffer, m_modelViewMatrixBuffer, m_numInstances);
}


glm::mat4 lumoPrimitiveCylinder::composeInstance(uint32_t index) const
{
    const int i = int(index);
    const glm::mat4 outer = lumoComposeOuter(m_globalTranslations[i], m_globalRotations[i], m_globalScales[i]);
    const glm::mat4 inner = lumoComposeInner(m_translations[i], m_rotations[i], m_scales[i]) * m_heights[i] * m_radii[i];
    return m_modelViewMatrix * outer * inner;
}

void lumoPrimitiveCylinder::render(int mode)
{
    // Before initialize there are no buffers to fill or draw from.
    if (!m_program.linked() || !m_geometry.exists())
        return;
    const GLuint program = m_program.id();
    const int b = m_firstTextureUnit;

    lumoSetSharedUniforms(program, m_projectionMatrix, m_stateTexImage, m_depth.stateFront, m_depth.stateBack);
    lumoSetUniformInt(program, "fixedAlpha", m_fixedAlpha ? 1 : 0);

    const lumoTransformRefs<decltype(m_translations)> transforms{m_translations, m_rotations, m_scales,
                                                               m_globalTranslations, m_globalRotations,
                                                               m_globalScales};
    lumoStageInstances(
        m_numInstances, m_modelViewMatrix, m_globalMatrix, transforms, m_colors,
        [this](const glm::mat4& local, int i) { return local * m_heights[i] * m_radii[i]; },
        m_modelViewMatrixUpload, m_colorUpload);

    lumoUploadColorMatrixBuffers(m_colorBuffer, m_colorUpload.data(), m_modelViewMatrixBuffer, m_modelViewMatrixUpload.data(),
                                 m_numInstances, b);
    lumoBindTexture2D(program, "DepthTex", b + 2, m_depth.front);
    lumoBindTexture2D(program, "DepthTexBack", b + 3, m_depth.back);
    draw(mode, b + 4);
    m_lastTextureUnit = b + 4;
}

void lumoPrimitiveCylinder::draw(int mode, int unit)
{
    const GLuint program = m_program.id();
    const GLsizei instances = GLsizei(m_numInstances);
    // Nothing to draw before initialize, before the geometry is built, or
    // when it was built after initialize and never uploaded: the ranges
    // would read past the index buffer.
    if (!m_geometry.exists() || m_numIndices == 0
        || m_geometry.indexBytes() < GLsizeiptr(m_numIndices) * GLsizeiptr(sizeof(uint16_t)))
        return;
    m_geometry.bind();
    if (mode == 2) {
        lumoApplyPointSize(m_enablePointSize, m_pointSize);
        // Keep the image sampler off the buffer samplers' units.
        lumoSetUniformInt(program, "TextureImage", unit);
        glDrawElementsInstanced(GL_POINTS, m_numIndices, GL_UNSIGNED_SHORT, nullptr, instances);
    } else {
        glActiveTexture(GL_TEXTURE0 + unit);
        if (!m_stateTexImage) {
            glBindTexture(GL_TEXTURE_2D, 0);
            lumoSetUniformInt(program, "TextureImage", unit);
        }
        const int k = m_numTextureImages;
        const GLenum modes[3] = {GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_TRIANGLE_FAN};
        int offset = 0;
        for (int p = 0; p < 3; ++p) {
            int entry = -1;
            if (k == 1 && p == 0)
                entry = 0;
            else if (k == 2 && p < 2)
                entry = p;
            else if (k == 3)
                entry = p;
            if (entry >= 0 && entry < m_textureImages.size()) {
                glBindTexture(GL_TEXTURE_2D, m_textureImages[entry].getTexture());
                lumoSetUniformInt(program, "TextureImage", unit);
            }
            glDrawElementsInstanced(modes[p], m_indexRanges[size_t(p)], GL_UNSIGNED_SHORT,
                                    reinterpret_cast<const void*>(uintptr_t(2 * offset)), instances);
            offset += m_indexRanges[size_t(p)];
        }
    }
    lumoGeometryBuffers::unbind();
}

void lumoPrimitiveCylinder::makeCylinder(uint16_t slices)
{
    m_geometryMade = true;
    const lumoPrimitiveGeometry g = lumoMakeCylinderGeometry(slices, m_indexRanges);
    m_vertices = g.vertices;
    m_indices = g.indices;
    m_numVertices = uint16_t(m_vertices.size());
    m_numIndices = uint16_t(m_indices.size());
}

void lumoPrimitiveCylinder::addCylindersDefaultForAll(uint16_t count, float radius, float height, uint16_t slices,
                                                      const glm::vec4& color)
{
    m_numInstances = count;
    if (!m_geometryMade)
        makeCylinder(slices);
    resetTransforms();
    resetColorsAndSizes(color, radius, height);
    resizeInstanceBuffers();
}

void lumoPrimitiveCylinder::addInstance(float radius, float height, uint16_t slices, const glm::vec4& color)
{
    ++m_numInstances;
    if (!m_geometryMade)
        makeCylinder(slices);
    addTransforms();
    addColorAndSize(color, radius, height);
    resizeInstanceBuffers();
}

void lumoPrimitiveCylinder::resetColorsAndSizes(const glm::vec4& color, float radius, float height)
{
    lumoFillList(m_colors, m_numInstances, color);
    lumoFillList(m_radii, m_numInstances, lumoScaleMatrix(glm::vec3(radius, 1.0f, radius)));
    lumoFillList(m_heights, m_numInstances, lumoScaleMatrix(glm::vec3(1.0f, height, 1.0f)));
}

void lumoPrimitiveCylinder::addColorAndSize(const glm::vec4& color, float radius, float height)
{
    m_colors.append(color);
    m_radii.append(lumoScaleMatrix(glm::vec3(radius, 1.0f, radius)));
    m_heights.append(lumoScaleMatrix(glm::vec3(1.0f, height, 1.0f)));
}

void lumoPrimitiveCylinder::updateGeometryBuffers()
{
    m_geometry.update(m_vertices.data(), m_numVertices, m_indices.data(), m_numIndices);
}

void lumoPrimitiveCylinder::resizeInstanceBuffers()
{
    lumoResizeColorMatrixBuffers(m_colorBuffer, m_modelViewMatrixBuffer, m_numInstances);
}

void lumoPrimitiveCylinder::setRadius(uint32_t index, float r) { lumoSetAt(m_radii, index, m_numInstances, lumoScaleMatrix(glm::vec3(r, 1.0f, r))); }
void lumoPrimitiveCylinder::setRadiusForAll(float r) { lumoSetAll(m_radii, m_numInstances, lumoScaleMatrix(glm::vec3(r, 1.0f, r))); }
void lumoPrimitiveCylinder::setHeight(uint32_t index, float h) { lumoSetAt(m_heights, index, m_numInstances, lumoScaleMatrix(glm::vec3(1.0f, h, 1.0f))); }
void lumoPrimitiveCylinder::setHeightForAll(float h) { lumoSetAll(m_heights, m_numInstances, lumoScaleMatrix(glm::vec3(1.0f, h, 1.0f))); }

void lumoPrimitiveCylinder::addTextureImages(int k)
{
    for (int i = 0; i < k; ++i)
        m_textureImages.append(lumoTextureImage());
}

bool lumoPrimitiveCylinder::loadTextureImages(const std::vector<std::string>& paths)
{
    m_numTextureImages = int(paths.size());
    addTextureImages(m_numTextureImages);
    // Every path is loaded; the images are sampled only when all were read,
    // since a part whose image failed would show an empty texture.
    bool all = true;
    for (size_t i = 0; i < paths.size(); ++i)
        all = m_textureImages[int(i)].loadImage(paths[i]) && all;
    m_stateTexImage = all;
    return all;
}

bool lumoPrimitiveCylinder::loadTextureImage(const std::string& side) { return loadTextureImages({side}); }
bool lumoPrimitiveCylinder::loadTextureImage(const std::string& side, const std::string& caps)
{
    return loadTextureImages({side, caps});
}
bool lumoPrimitiveCylinder::loadTextureImage(const std::string& side, const std::string& bottom, const std::string& top)
{
    return loadTextureImages({side, bottom, top});
}

void lumoPrimitiveCylinder::deleteTextureImages()
{
    for (lumoTextureImage& image : m_textureImages)
        image.deleteTexture();
    m_textureImages.clear();
    m_numTextureImages = 0;
    m_stateTexImage = false;
}

void lumoPrimitiveCylinder::setEnableTextureImage(bool enable)
{
    m_stateTexImage = m_textureImages.isEmpty() ? false : enable;
}

void lumoPrimitiveCylinder::setEnablePointSize(bool enable) { m_enablePointSize = enable; }
void lumoPrimitiveCylinder::setPointSize(float size) { m_pointSize = size; }
void lumoPrimitiveCylinder::setFixedAlpha(bool fixedAlpha) { m_fixedAlpha = fixedAlpha; }
