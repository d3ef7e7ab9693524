/*
 * Draws many cylinders from one shared mesh, where only the colour and the matrices differ per
 * instance. Radius and height are kept as separate scale matrices, which applyFactors multiplies
 * into the matrix of their instance. The adding methods hand the base class two callbacks, one
 * that builds the mesh and one that fills the lists. In a frame, render sets the uniforms and
 * stages the instance data before draw issues the calls.
 */
#include "primitives/lumoPrimitiveCylinder.h"

#include <iostream>

#include "primitives/lumoPrimitiveGeometry.h"
#include "renderer/lumoRenderHelpers.h"
#include "renderer/lumoShaderProgram.h"

namespace
{
// Scales only x and z, leaving y to heightMatrix, so either size can be replaced without knowing
// the other.
glm::mat4 radiusMatrix(float r)
{
    return lumoScaleMatrix(glm::vec3(r, 1.0f, r));
}

glm::mat4 heightMatrix(float h)
{
    return lumoScaleMatrix(glm::vec3(1.0f, h, 1.0f));
}
}

lumoPrimitiveCylinder::lumoPrimitiveCylinder() : lumoTexturedInstances(":/geometry_vert", ":/geometry_frag", true) {}

lumoPrimitiveCylinder::~lumoPrimitiveCylinder()
{
    deleteTextureImages();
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
    stageAndUpload(b);
    lumoBindTexture2D(program, "DepthTex", b + 2, m_depth.front);
    lumoBindTexture2D(program, "DepthTexBack", b + 3, m_depth.back);
    draw(mode, b + 4);
    // The image unit is the highest one used here; an early return leaves the previous value.
    m_lastTextureUnit = b + 4;
}

// Mode 2 draws the vertices as points; every other value draws surfaces. The program must already
// be in use with its uniforms set, as render leaves it.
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
            // An entry of -1 keeps the texture bound for the previous part. With one image the
            // side binds it and both caps inherit it; with two, the bottom cap binds image 1 and
            // the top cap inherits that; with three, each part binds its own.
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
            // offset counts indices, and each takes 2 bytes. Ranges of 10, 6 and 6 would start the
            // parts at bytes 0, 20 and 32, so the index buffer must hold side, bottom and top in
            // that order.
            glDrawElementsInstanced(modes[p], m_indexRanges[size_t(p)], GL_UNSIGNED_SHORT,
                                    reinterpret_cast<const void*>(uintptr_t(2 * offset)), instances);
            offset += m_indexRanges[size_t(p)];
        }
    }
    lumoGeometryBuffers::unbind();
}

void lumoPrimitiveCylinder::makeCylinder(uint16_t slices)
{
    // The builder writes m_indexRanges by reference, so the part lengths change together with the
    // mesh they describe.
    assignGeometry(lumoMakeCylinderGeometry(slices, m_indexRanges));
}

void lumoPrimitiveCylinder::addCylindersDefaultForAll(uint16_t count, float radius, float height, uint16_t slices,
                                                      const glm::vec4& color)
{
    // The fill step reads m_numInstances, which may still hold the old count at this point, so it
    // is passed as a callback instead of being run here.
    replaceInstances(count, [&] { makeCylinder(slices); }, [&] { resetColorsAndSizes(color, radius, height); });
}

// All instances share one mesh, so slices cannot differ from one cylinder to the next.
void lumoPrimitiveCylinder::addInstance(float radius, float height, uint16_t slices, const glm::vec4& color)
{
    appendInstance([&] { makeCylinder(slices); }, [&] { addColorAndSize(color, radius, height); });
}

// Gives the three lists the same length, m_numInstances, and overwrites sizes and colours set for
// single instances.
void lumoPrimitiveCylinder::resetColorsAndSizes(const glm::vec4& color, float radius, float height)
{
    lumoFillList(m_colors, m_numInstances, color);
    lumoFillList(m_radii, m_numInstances, radiusMatrix(radius));
    lumoFillList(m_heights, m_numInstances, heightMatrix(height));
}

// Appends to all three lists together; leaving one out would pair later instances with the wrong
// entries.
void lumoPrimitiveCylinder::addColorAndSize(const glm::vec4& color, float radius, float height)
{
    m_colors.append(color);
    m_radii.append(radiusMatrix(radius));
    m_heights.append(heightMatrix(height));
}

// The setters store a new matrix rather than scaling the old one: radius 2 followed by radius 3
// gives 3, not 6.
void lumoPrimitiveCylinder::setRadius(uint32_t index, float r) { setAt(m_radii, index, radiusMatrix(r)); }
void lumoPrimitiveCylinder::setRadiusForAll(float r) { lumoSetAll(m_radii, m_numInstances, radiusMatrix(r)); }
void lumoPrimitiveCylinder::setHeight(uint32_t index, float h) { setAt(m_heights, index, heightMatrix(h)); }
void lumoPrimitiveCylinder::setHeightForAll(float h) { lumoSetAll(m_heights, m_numInstances, heightMatrix(h)); }

bool lumoPrimitiveCylinder::loadTextureImages(const std::vector<std::string>& paths)
{
    m_numTextureImages = int(paths.size());
    addTextureImages(m_numTextureImages);
    // Every path is loaded; the images are sampled only when all were read,
    // since a part whose image failed would show an empty texture.
    bool all = true;
    // loadImage stands left of && so that it still runs after an earlier failure; the other order
    // would skip the remaining paths.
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

// Hides the base method of the same name in order to clear the count too, after which draw selects
// no image for any part.
void lumoPrimitiveCylinder::deleteTextureImages()
{
    lumoTexturedInstances::deleteTextureImages();
    m_numTextureImages = 0;
}
