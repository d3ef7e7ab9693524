// Shared staging: index checks, stored matrices, composition order and the
// depth-texture switches (no OpenGL context needed).

#include <gtest/gtest.h>

#include "primitives/lumoInstanceBuffers.h"
#include "primitives/lumoPrimitiveMesh.h"
#include "primitives/lumoPrimitiveQuad.h"
#include "primitives/lumoPrimitiveQuadQVector.h"
#include "primitives/lumoPrimitiveSegment.h"
#include "tests/primitives/test_staging_support.h"

using primTest::CaptureCerr;
using primTest::near3;

namespace {

// With w = 1 the translation part of the matrix takes effect. Nothing divides by w afterwards, so
// this suits affine matrices, not perspective ones.
glm::vec3 apply(const glm::mat4& m, const glm::vec3& p)
{
    return glm::vec3(m * glm::vec4(p, 1.0f));
}

} // namespace

TEST(PrimitivesStaging, IndexChecksRefuseOutOfRangeWithOneLine)
{
    const struct
    {
        long long index;
        int count;
        bool unsignedOk;
        bool signedOk;
    } cases[] = {{0, 1, true, true}, {2, 3, true, true}, {3, 3, false, false}, {-1, 3, false, false},
                 {0, 0, false, false}};
    for (const auto& c : cases) {
        CaptureCerr err;
        // Cast to uint32_t, -1 becomes 4294967295, so the upper bound alone refuses it. The signed
        // check below has to refuse the negative value itself.
        EXPECT_EQ(lumoIndexValid(uint32_t(c.index), uint32_t(c.count)), c.unsignedOk) << c.index;
        EXPECT_EQ(lumoIndexValidSigned(int(c.index), c.count), c.signedOk) << c.index;
        // Both checks write to the same capture, so an index refused by both gives two lines: 3 of
        // 3 gives 2, 2 of 3 gives 0.
        const int lines = (c.unsignedOk ? 0 : 1) + (c.signedOk ? 0 : 1);
        EXPECT_EQ(primTest::countOf(err.text(), "Index out of range.\n"), lines);
    }
}

TEST(PrimitivesStaging, ByIndexSettersChangeNothingWhenRefused)
{
    lumoPrimitiveQuad quad;
    quad.addQuadsDefaultForAll(3, 1.0f, glm::vec4(1, 0, 0, 1));
    {
        // The inner scope gives std::cerr its own buffer back before the accepted setter calls
        // further down.
        CaptureCerr err;
        quad.setSize(3, 5.0f);
        quad.setSize(uint32_t(-1), 5.0f);
        quad.setColor(3, glm::vec4(0, 1, 0, 1));
        EXPECT_EQ(primTest::countOf(err.text(), "Index out of range."), 3);
    }
    // The refused calls must not have spilled into a neighbouring instance: the colour is still
    // red, and size 1 leaves the corner (1, 1, 0) where it was.
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(quad.getColor(i), glm::vec4(1, 0, 0, 1));
        EXPECT_TRUE(near3(apply(quad.composeInstance(i), glm::vec3(1, 1, 0)), glm::vec3(1, 1, 0)));
    }
    // Index 2 is the last valid one of three, and here the size does arrive: the corner moves to
    // (5, 5, 0).
    quad.setSize(2, 5.0f);
    EXPECT_TRUE(near3(apply(quad.composeInstance(2), glm::vec3(1, 1, 0)), glm::vec3(5, 5, 0)));

    lumoPrimitiveSegment segment;
    CaptureCerr err;
    // A by-index setter on an empty shape is an error, while a for-all setter simply has no
    // instances to visit. The single expected line covers both calls.
    segment.setTranslation(-1, glm::vec3(0));  // nothing yet: refused
    segment.setSizeForAll(2.0f);                // nothing to write, no message
    EXPECT_EQ(err.text(), "Index out of range.\n");
}

TEST(PrimitivesStaging, CompositionOrderOfTheInstanceMatrix)
{
    lumoPrimitiveQuad quad;
    quad.addQuadsDefaultForAll(2, 1.0f, glm::vec4(1));
    // Size 2, translation (1, 0, 0), global translation (0, 1, 0): (1, 1, 0) -> (3, 3, 0).
    quad.setSize(0, 2.0f);
    quad.setTranslation(0, glm::vec3(1, 0, 0));
    quad.setGlobalTranslation(0, glm::vec3(0, 1, 0));
    // Step by step: the size gives (2, 2, 0), the translation (3, 2, 0) and the global translation
    // (3, 3, 0).
    EXPECT_TRUE(near3(apply(quad.composeInstance(0), glm::vec3(1, 1, 0)), glm::vec3(3, 3, 0)));
    // The global scale also scales the translation: (4, 2, 0).
    quad.setTranslation(1, glm::vec3(1, 0, 0));
    quad.setGlobalScale(1, glm::vec3(2, 2, 2));
    // Here (1, 1, 0) is translated to (2, 1, 0) and then doubled. Scaling before the translation
    // would give (3, 2, 0) instead.
    EXPECT_TRUE(near3(apply(quad.composeInstance(1), glm::vec3(1, 1, 0)), glm::vec3(4, 2, 0)));
    // The scene's model-view acts last.
    quad.setMatrices(glm::mat4(1.0f), lumoTranslationMatrix(glm::vec3(0, 0, -1)));
    // Applied before the global scale of 2, the shift would come out as z = -2.
    EXPECT_TRUE(near3(apply(quad.composeInstance(1), glm::vec3(1, 1, 0)), glm::vec3(4, 2, -1)));
    // Scale acts before the Euler rotation: (1, 0, 0) scaled by x 3 then turned 90 degrees about z.
    lumoPrimitiveQuad turned;
    turned.addQuadsDefaultForAll(1, 1.0f, glm::vec4(1));
    turned.setScale(0, glm::vec3(3, 1, 1));
    turned.setRotation(0, glm::vec3(0, 0, 90));
    // (1, 0, 0) becomes (3, 0, 0) and then (0, -3, 0); turning first would leave the length at 1,
    // because y is scaled by 1. A positive Euler angle about z thus turns x towards -y.
    EXPECT_TRUE(near3(apply(turned.composeInstance(0), glm::vec3(1, 0, 0)), glm::vec3(0, -3, 0)));
}

TEST(PrimitivesStaging, GlobalRotationIsOneRadianAboutTheNormalisedAxis)
{
    // These are cos(1) and sin(1). A positive turn about z takes x towards +y here, the opposite
    // sense to the Euler rotation in the composition test.
    const glm::vec3 expected(0.5403023f, 0.84147096f, 0.0f);
    EXPECT_TRUE(near3(apply(lumoGlobalRotationMatrix(glm::vec3(0, 0, 1)), glm::vec3(1, 0, 0)), expected));
    // An axis of length 5 gives the same turn as a unit axis: the length does not alter the angle.
    EXPECT_TRUE(near3(apply(lumoGlobalRotationMatrix(glm::vec3(0, 0, 5)), glm::vec3(1, 0, 0)), expected));
    // A zero axis has no direction: no rotation instead of NaNs.
    EXPECT_EQ(lumoGlobalRotationMatrix(glm::vec3(0)), glm::mat4(1.0f));

    lumoPrimitiveQuadQVector quad;
    quad.addQuadsDefaultForAll(2, 1.0f, glm::vec4(1));
    quad.setGlobalRotation(1, glm::vec3(0, 0, 1));
    EXPECT_TRUE(near3(apply(quad.composeInstance(1), glm::vec3(1, 0, 0)), expected));
    // The rotation belongs to instance 1 alone, so instance 0 still leaves the point in place.
    EXPECT_TRUE(near3(apply(quad.composeInstance(0), glm::vec3(1, 0, 0)), glm::vec3(1, 0, 0)));
}

TEST(PrimitivesStaging, DepthTextureSwitchesFollowStoredNames)
{
    // A stored name of 0 stands for no texture. The names 7 and 9 are plain numbers here, since
    // the switches do not depend on a texture existing in GL.
    lumoDepthTextures depth;
    depth.enableFront(true);  // nothing stored: stays off
    EXPECT_FALSE(depth.stateFront);
    depth.setFront(0);  // ignored
    EXPECT_EQ(depth.front, 0u);
    EXPECT_FALSE(depth.stateFront);
    // Storing a non-zero name also turns the switch on, with no separate enable call.
    depth.setFront(7);
    EXPECT_EQ(depth.front, 7u);
    EXPECT_TRUE(depth.stateFront);
    depth.setFront(0);  // keeps 7 and its switch
    EXPECT_EQ(depth.front, 7u);
    EXPECT_TRUE(depth.stateFront);
    // Switching off keeps the stored name, which is why enabling again works without another
    // setFront.
    depth.enableFront(false);
    EXPECT_FALSE(depth.stateFront);
    depth.enableFront(true);
    EXPECT_TRUE(depth.stateFront);
    // Front and back are independent: the front name stored above does not let the back switch
    // turn on.
    depth.enableBack(true);
    EXPECT_FALSE(depth.stateBack);
    depth.setBack(9);
    EXPECT_TRUE(depth.stateBack);

    lumoPrimitiveQuad quad;
    // The quad follows the same rules through its own methods: enabling without a name stays off,
    // and storing a back name turns that switch on.
    quad.setEnableDepthTexture(true);
    EXPECT_FALSE(quad.getStateDepthTex());
    quad.setDepthTextureBack(4);
    EXPECT_TRUE(quad.getStateDepthTexBack());
    EXPECT_EQ(quad.getDepthTextureBack(), 4u);
}

TEST(PrimitivesStaging, TextureImageSwitchNeedsAnImage)
{
    lumoPrimitiveQuad quad;
    // A new quad accepts the switch although no picture was loaded. Once its image is deleted, the
    // pointer is null, the switch is off and enabling has no effect.
    quad.setEnableTextureImage(true);
    EXPECT_TRUE(quad.getStateTexImage());
    quad.deleteTextureImage();
    EXPECT_EQ(quad.getTextureImage(), nullptr);
    EXPECT_FALSE(quad.getStateTexImage());
    quad.setEnableTextureImage(true);
    EXPECT_FALSE(quad.getStateTexImage());
}

TEST(PrimitivesStaging, MeshSettersRefuseNegativeAndPastTheEnd)
{
    lumoPrimitiveMesh mesh;
    CaptureCerr err;
    // With no meshes, index 0 is already past the end, so both colours and the removeAt are
    // refused. removeLast on an empty shape passes quietly.
    mesh.setColor(-1, glm::vec4(1));
    mesh.setColor(0, glm::vec4(1));
    mesh.removeAt(0);
    mesh.removeLast();  // no message
    EXPECT_EQ(primTest::countOf(err.text(), "Index out of range."), 3);
    EXPECT_EQ(mesh.getNumMeshes(), 0);
    EXPECT_EQ(mesh.sumCounts(0), 0u);
    // A negative number of meshes adds up to 0 as well, instead of wrapping in the unsigned
    // result.
    EXPECT_EQ(mesh.sumCounts(-3), 0u);
    EXPECT_FALSE(mesh.getStateMeshLoaded());
}
