#ifndef LUMO_RAYCAST_PASS_H
#define LUMO_RAYCAST_PASS_H

#include "renderer/lumoOpenGL.h"

#include <glm/glm.hpp>

#include <functional>
#include <vector>

class lumoFrameBufferObject;
class lumoShaderProgram;
class lumoTextRenderer;

// Clip values of the proxy box, each in [-1, 1]. The z back value is the
// larger one by default.
struct lumoClipBox
{
    float xLeft = -1.0f;
    float xRight = 1.0f;
    float yBottom = -1.0f;
    float yTop = 1.0f;
    float zBack = 1.0f;
    float zFront = -1.0f;
};

// Uniforms set by name on a program id.
namespace lumoUniform
{
void set1i(GLuint program, const char *name, int value);
void set1f(GLuint program, const char *name, float value);
void set4f(GLuint program, const char *name, const glm::vec4 &v);
void setMatrix(GLuint program, const char *name, const glm::mat4 &m);
} // namespace lumoUniform

// Full-screen quad of the ray-cast, depth-map and result passes: positions
// at attribute 0, texture coordinates at attribute 1, drawn as one fan.
class lumoScreenQuad
{
public:
    void create();
    void upload() const;
    void draw() const;
    void release();

private:
    GLuint m_vertexArray = 0;
    GLuint m_vertexBuffer = 0;
    GLuint m_indexBuffer = 0;
};

// The proxy box of a ray caster: 24 vertices, four per face, in [-1, 1]
// per axis for the clip values; drawn with the position-is-colour program
// its faces hold the ray entry or exit points.
class lumoProxyBox
{
public:
    void create();
    void release();
    // The next update writes the vertices again.
    void markChanged() { m_changed = true; }
    // Writes the vertices of the box when they changed; the first write makes
    // the buffers, with the positions at the given attribute.
    void update(const lumoClipBox &box, GLuint positionAttribute);
    // The six faces as fans, with the model-view-projection and the scale
    // factors of the volume; nothing before the first update or when the
    // program does not bind.
    void draw(lumoShaderProgram *program, const glm::mat4 &mvp, const glm::vec4 &scaleFactors) const;

    // The 24 box vertices for the given clip values.
    static std::vector<glm::vec3> vertices(const lumoClipBox &box);

private:
    GLuint m_vertexArray = 0;
    GLuint m_vertexBuffer = 0;
    GLuint m_indexBuffer = 0;
    bool m_changed = true;
    bool m_buffersMade = false;
};

// The passes both 3D ray casters run around their own programs and
// uniforms.
namespace lumoRaycastPass
{
// Size of a ray-cast frame buffer for a base size and frame-buffer scale.
int scaledSize(int base, float scale);
// Frame-buffer scale of a size index (index 3 is 1).
float frameBufferScale(int index);
// The sample count handed to the ray-cast shader (0 automatic).
int stepsMode(bool lowStepsActive, bool fixedLowStepsEnabled, int steps);
// A box is never flat: an axis whose two values are equal gets its first
// value lowered by 0.01.
void keepBoxOpen(lumoClipBox &box);

// Entry and exit points: the back faces into `back`, then the front faces
// into `front`, each cleared (colour and depth) to `clear` with viewport
// (0, 0, width, height). The depth test is left off and culling off.
void renderBoxFaces(lumoFrameBufferObject *back, lumoFrameBufferObject *front, int width, int height,
                    const glm::vec4 &clear, const std::function<void()> &drawBox);
// A full-screen pass into `target`: bind it, clear colour and depth to
// `clear`, viewport (0, 0, width, height), bind the program, set its
// uniforms, draw the quad, release program and target. False when the
// program does not bind.
bool renderQuadPass(lumoFrameBufferObject *target, const glm::vec4 &clear, int width, int height,
                    lumoShaderProgram *program, const lumoScreenQuad &quad,
                    const std::function<void(GLuint)> &setUniforms);
// Binds a volume's 3D texture on a unit, with linear filtering when there
// is one.
void bindVolumeTexture(GLenum unit, GLuint texture);
// Clears the bound frame buffer (colour and depth) to grey and sets the
// view's centred square viewport.
void clearToSquare(int width, int height);
// Draws a colour texture over the viewport with the draw-result program
// (linear filtering, unit 0). False when the program does not bind.
bool drawTexture(lumoShaderProgram *program, GLuint texture, const lumoScreenQuad &quad);

// The "3D view" title at the top right.
void setUpTitle(lumoTextRenderer *text);
void drawTitle(lumoTextRenderer *text, int width, int height);
} // namespace lumoRaycastPass

#endif // LUMO_RAYCAST_PASS_H
