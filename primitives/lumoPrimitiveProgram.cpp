/*
 * Holds at most one shader program and remembers in m_owned whether it was built here. Adopted and
 * share-group programs are merely let go, while an own one is destroyed before another takes its
 * place. The linked flag tells the shapes whether they may draw.
 */
#include "primitives/lumoPrimitiveProgram.h"

#include <iostream>

#include "renderer/lumoContext.h"
#include "renderer/lumoShader.h"
#include "renderer/lumoShaderProgram.h"

lumoPrimitiveProgram::~lumoPrimitiveProgram()
{
    destroyOwned();
}

void lumoPrimitiveProgram::destroyOwned()
{
    if (m_owned && m_program) {
        m_program->destroy();
        delete m_program;
    }
    // A borrowed pointer is left as it is; adopt and loadDefaultPair overwrite it right after this
    // call.
    if (m_owned)
        m_program = nullptr;
    m_owned = false;
}

GLuint lumoPrimitiveProgram::id() const
{
    return m_program ? m_program->getProgramId() : 0;
}

bool lumoPrimitiveProgram::adopt(lumoShaderProgram* program)
{
    destroyOwned();
    // Only a linked program is taken over.
    if (program && program->getProgramId() != 0 && program->getLinkStatus() == GL_TRUE) {
        m_program = program;
        m_shaderSet = true;
        m_linked = true;
        return true;
    }
    m_program = nullptr;
    m_shaderSet = false;
    m_linked = false;
    return false;
}

bool lumoPrimitiveProgram::addShader(GLenum type, const std::string& path)
{
    lumoShader* shader = new lumoShader();
    const GLuint shaderId = shader->loadShader(type, path);
    delete shader;
    // The held program stays, but both flags are cleared, so it no longer counts as ready.
    if (shaderId == 0) {
        m_shaderSet = false;
        m_linked = false;
        return false;
    }
    // An adopted program stays the owner's: the shader goes into our own.
    if (!m_owned) {
        m_program = new lumoShaderProgram();
        m_program->create();
        m_owned = true;
    }
    m_program->attachShader(shaderId);
    // Linking follows every shader, so a second call attaches its stage to the same own program
    // and links it again.
    if (m_program->link()) {
        m_shaderSet = true;
        m_linked = true;
        return true;
    }
    destroyOwned();
    m_shaderSet = false;
    m_linked = false;
    return false;
}

void lumoPrimitiveProgram::loadDefaultPair(const char* vertex, const char* fragment, bool printVertexSource)
{
    // m_shaderSet is not touched here: it marks programs that came through adopt or addShader, not
    // the default pair.
    destroyOwned();
    if (!printVertexSource) {
        // Every shape of a kind draws with the share group's one program.
        m_program = lumoShareGroup::program(vertex, fragment);
        m_linked = m_program->getLinkStatus() == GL_TRUE;
        if (!m_linked) {
            std::cerr << "The program " << m_program->getProgramId() << " not compiled." << std::endl;
            m_program = nullptr;
        }
        return;
    }
    m_program = new lumoShaderProgram();
    m_owned = true;
    if (m_program->build({{GL_VERTEX_SHADER, vertex}, {GL_FRAGMENT_SHADER, fragment}}, printVertexSource)) {
        m_linked = true;
        return;
    }
    m_linked = false;
    // The id has to be printed before destroyOwned deletes the program object.
    std::cerr << "The program " << m_program->getProgramId() << " not compiled." << std::endl;
    destroyOwned();
}

bool lumoPrimitiveProgram::bind()
{
    if (!m_program)
        return false;
    return m_program->bind();
}

void lumoPrimitiveProgram::release()
{
    glUseProgram(0);
}
