// Renderer ids and kinds, and the renderer factory.

#include "renderer/lumoControl.h"
#include "renderer/render/lumoAbstractRender.h"
#include "renderer/render/lumoRender3D.h"
#include "renderer/render/lumoRender2DDiff.h"
#include "renderer/render/lumoRender3DDiff.h"
#include "renderer/render/lumoRenderFactory.h"
#include "renderer/render/lumoRenderRegistration2D.h"
#include "renderer/render/lumoRenderRegistration3D.h"
#include "renderer/render/lumoRender2D.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The smallest concrete renderer: only the base's bookkeeping.
class PlainRenderer : public lumoAbstractRender
{
public:
    // All six overrides are empty, so whatever the tests observe comes from the base class, and no
    // OpenGL context is needed.
    void initialize() override {}
    void render() override {}
    void resize(int, int) override {}
    void setAcquisition(lumoAcquisitionAbstract *) override {}
    lumoAcquisition *getAcquisition() override { return nullptr; }
    void setTransferFunction(lumoTransferFunctionTable *) override {}
};

} // namespace

TEST(RendererBase, IdsCountUpByOneAndWrapAt16Bits)
{
    PlainRenderer first;
    PlainRenderer second;
    // The subtraction is done in int, so a step from 65535 to 0 would give -65535. Casting back to
    // 16 bits turns that into 1 and keeps the test independent of how many renderers were made
    // before.
    EXPECT_EQ(static_cast<unsigned short>(second.getId() - first.getId()), 1);
    // Asking for the next id does not use it up: the number stays the same until a renderer is
    // constructed.
    EXPECT_EQ(lumoAbstractRender::nextRendererId(), static_cast<unsigned short>(second.getId() + 1));

    // Run the counter round once: the renderer after 65536 more has the same id.
    const unsigned short start = lumoAbstractRender::nextRendererId();
    // Each pass constructs and destroys one renderer. Destruction does not hand an id back, so
    // 65536 passes bring the 16-bit counter round to where it started. Two renderers can therefore
    // share an id if that many were made between them.
    for (int i = 0; i < 65536; ++i)
        PlainRenderer passing;
    EXPECT_EQ(lumoAbstractRender::nextRendererId(), start);
    PlainRenderer again;
    EXPECT_EQ(again.getId(), start);
}

TEST(RendererBase, KindStartsAtZeroAndCanBeRetagged)
{
    PlainRenderer r;
    EXPECT_EQ(r.getRendererKind(), LUMO_RENDERER_NONE);
    // The kind is a plain tag that can be set more than once; changing it does not change the
    // class of the object.
    r.setRendererKind(LUMO_RENDERER_DIFFUSION_2D_SAGITTAL_GL_330_CORE);
    EXPECT_EQ(r.getRendererKind(), 11);
    r.setRendererKind(LUMO_RENDERER_2D_SAGITTAL_GL_330_CORE);
    EXPECT_EQ(r.getRendererKind(), 3);
}

TEST(RendererBase, KindTable)
{
    struct Row { int kind; bool is3D; int orientation; };
    // Kinds come in three groups of four starting at 1, 5 and 9, each in the order 3D, coronal,
    // sagittal, axial. An orientation of -1 means none, which holds for the 3D kinds and for
    // numbers outside 1 to 12.
    const Row rows[] = {
        {0, false, -1},  {1, true, -1},  {2, false, LUMO_CORONAL}, {3, false, LUMO_SAGITTAL},
        {4, false, LUMO_AXIAL},  {5, true, -1},  {6, false, LUMO_CORONAL}, {7, false, LUMO_SAGITTAL},
        {8, false, LUMO_AXIAL},  {9, true, -1},  {10, false, LUMO_CORONAL}, {11, false, LUMO_SAGITTAL},
        {12, false, LUMO_AXIAL}, {13, false, -1}, {-1, false, -1},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(lumoIsRendererKind3D(row.kind), row.is3D) << row.kind;
        EXPECT_EQ(lumoOrientationOfRendererKind(row.kind), row.orientation) << row.kind;
    }
    // The orientation values run against the order of the kinds: kinds 2, 3 and 4 map to 2, 1 and
    // 0. Computing one from the other by a simple offset would swap coronal and axial.
    EXPECT_EQ(LUMO_AXIAL, 0);
    EXPECT_EQ(LUMO_SAGITTAL, 1);
    EXPECT_EQ(LUMO_CORONAL, 2);
}

TEST(RenderFactory, RefusesKindsOutsideTheTable)
{
    // The list is static and may already hold entries from elsewhere, so tests compare with its
    // size at the start and not with 0.
    const size_t before = lumoRenderFactory::renderers3D.size();
    // These are the numbers next to both ends of the table, one far above it, and a valid number
    // with its sign reversed, which would pass if the sign were dropped.
    for (int kind : {0, 13, 100, -1, -12}) {
        const lumoRendererKind k = static_cast<lumoRendererKind>(kind);
        EXPECT_EQ(lumoRenderFactory::createRenderer(k), nullptr) << kind;
    }
    EXPECT_EQ(lumoRenderFactory::renderers3D.size(), before);
}

TEST(RenderFactory, MakesTagged3DRenderersAndListsThem)
{
    const size_t before = lumoRenderFactory::renderers3D.size();
    const lumoRendererKind kind = LUMO_RENDERER_3D_GL_330_CORE_DORVEN;
    lumoAbstractRender *made = lumoRenderFactory::createRenderer(kind);
    ASSERT_NE(made, nullptr);
    // The caller owns what the factory returns, while the list only keeps a plain pointer to it.
    // The owner also frees the renderer if a later assertion leaves the test.
    std::unique_ptr<lumoAbstractRender> owner(made);
    EXPECT_NE(dynamic_cast<lumoRender3D *>(made), nullptr);
    EXPECT_EQ(made->getRendererKind(), 1);
    // This has to be an assertion that stops the test, because reading the last entry of an empty
    // list is undefined.
    ASSERT_EQ(lumoRenderFactory::renderers3D.size(), before + 1);
    EXPECT_EQ(lumoRenderFactory::renderers3D.back(), made);
    // One list under both names.
    EXPECT_EQ(&lumoRenderFactory::renderers3D, &lumoControl::m_renders3D);
    // The entry is taken out before the owner destroys the renderer at the end of the test;
    // otherwise the shared list would keep a dangling pointer.
    lumoRenderFactory::renderers3D.pop_back();
}

TEST(RenderFactory, KindsWithoutAClassInThisBuildGiveNothing)
{
    // Kinds outside 1 to 12 have no class; the list keeps only what was
    // made.
    const size_t before = lumoRenderFactory::renderers3D.size();
    // A refused kind gives a null pointer and no exception, so callers have to test the result
    // before using it.
    for (int kind : {0, 13, -1})
        EXPECT_EQ(lumoRenderFactory::createRenderer(static_cast<lumoRendererKind>(kind)), nullptr) << kind;
    EXPECT_EQ(lumoRenderFactory::renderers3D.size(), before);
}

TEST(RenderFactory, DiffusionKindsGiveTheDiffusionRenderers)
{
    const size_t before = lumoRenderFactory::renderers3D.size();
    std::unique_ptr<lumoAbstractRender> r3d(lumoRenderFactory::createRenderer(LUMO_RENDERER_DIFFUSION_3D_GL_330_CORE));
    // Casting a null pointer gives null again, so this one check catches both a refused kind and a
    // wrong class.
    ASSERT_NE(dynamic_cast<lumoRender3DDiff *>(r3d.get()), nullptr);
    EXPECT_EQ(r3d->getRendererKind(), 9);
    ASSERT_EQ(lumoRenderFactory::renderers3D.size(), before + 1);
    EXPECT_EQ(lumoRenderFactory::renderers3D.back(), r3d.get());
    lumoRenderFactory::renderers3D.pop_back();
    // Indexed by kind - 10, so 10 is coronal, 11 sagittal and 12 axial.
    const int orientations[3] = {LUMO_CORONAL, LUMO_SAGITTAL, LUMO_AXIAL};
    for (int kind = 10; kind <= 12; ++kind) {
        // Each slice renderer is destroyed at the end of its pass. That is harmless only because
        // these kinds never enter the list, which the size check after the loop confirms.
        std::unique_ptr<lumoAbstractRender> r(lumoRenderFactory::createRenderer(static_cast<lumoRendererKind>(kind)));
        auto *slice = dynamic_cast<lumoRender2DDiff *>(r.get());
        ASSERT_NE(slice, nullptr) << kind;
        EXPECT_EQ(slice->getRendererKind(), kind);
        EXPECT_EQ(slice->getOrientation(), orientations[kind - 10]);
    }
    EXPECT_EQ(lumoRenderFactory::renderers3D.size(), before);
}

TEST(RenderFactory, RegistrationKindsMakeTheFusedRenderers)
{
    const size_t before = lumoRenderFactory::renderers3D.size();
    std::unique_ptr<lumoAbstractRender> fused3D(
        lumoRenderFactory::createRenderer(LUMO_RENDERER_REGISTRATION_3D_GL_330_CORE));
    ASSERT_NE(dynamic_cast<lumoRenderRegistration3D *>(fused3D.get()), nullptr);
    EXPECT_EQ(fused3D->getRendererKind(), 5);
    ASSERT_EQ(lumoRenderFactory::renderers3D.size(), before + 1);
    EXPECT_EQ(lumoRenderFactory::renderers3D.back(), fused3D.get());
    // New entries go to the end, so cutting the list back to its old length removes just the one
    // added here. The renderer itself is still freed by its owner.
    lumoRenderFactory::renderers3D.resize(before);
    struct Case { int kind; int orientation; };
    for (const Case &c : {Case{6, LUMO_CORONAL}, Case{7, LUMO_SAGITTAL}, Case{8, LUMO_AXIAL}}) {
        std::unique_ptr<lumoAbstractRender> made(lumoRenderFactory::createRenderer(static_cast<lumoRendererKind>(c.kind)));
        auto *renderer = dynamic_cast<lumoRenderRegistration2D *>(made.get());
        ASSERT_NE(renderer, nullptr) << c.kind;
        EXPECT_EQ(made->getRendererKind(), c.kind);
        // The orientation is fixed by the factory from the kind; the test sets none itself.
        EXPECT_EQ(renderer->getOrientation(), c.orientation) << c.kind;
    }
    EXPECT_EQ(lumoRenderFactory::renderers3D.size(), before);
}

TEST(RenderFactory, TwoDimensionalKindsCarryTheirOrientation)
{
    const size_t before = lumoRenderFactory::renderers3D.size();
    struct Case { int kind; int orientation; };
    for (const Case &c : {Case{2, LUMO_CORONAL}, Case{3, LUMO_SAGITTAL}, Case{4, LUMO_AXIAL}}) {
        lumoAbstractRender *made = lumoRenderFactory::createRenderer(static_cast<lumoRendererKind>(c.kind));
        ASSERT_NE(made, nullptr) << c.kind;
        std::unique_ptr<lumoAbstractRender> owner(made);
        // The cast checks the class separately from the tag, since the tag alone could be right on
        // an object of the wrong type.
        lumoRender2D *renderer = dynamic_cast<lumoRender2D *>(made);
        ASSERT_NE(renderer, nullptr) << c.kind;
        EXPECT_EQ(made->getRendererKind(), c.kind);
        EXPECT_EQ(renderer->getOrientation(), c.orientation) << c.kind;
    }
    EXPECT_EQ(lumoRenderFactory::renderers3D.size(), before);
}

TEST(RenderFactory, OnlyThe3DKindsEnterTheList)
{
    // Kinds 1, 2, 5, 9 in this order: the list gains the 3D ones that this
    // build can make, in order.
    const size_t before = lumoRenderFactory::renderers3D.size();
    // The owners keep all four renderers alive while the list is compared, so the addresses stay
    // valid and cannot be reused by a later renderer.
    std::vector<std::unique_ptr<lumoAbstractRender>> owners;
    std::vector<lumoAbstractRender *> made3D;
    for (int kind : {1, 2, 5, 9}) {
        lumoAbstractRender *made = lumoRenderFactory::createRenderer(static_cast<lumoRendererKind>(kind));
        // Only renderers that were really made and are of a 3D kind are expected in the list. If
        // all four succeed, that is 1, 5 and 9, and kind 2 is left out.
        if (made != nullptr && lumoIsRendererKind3D(kind))
            made3D.push_back(made);
        // A null result may be stored as well, since destroying an empty owner does nothing.
        owners.emplace_back(made);
    }
    ASSERT_EQ(lumoRenderFactory::renderers3D.size(), before + made3D.size());
    // Comparing from the old size onwards checks both that the new entries were appended and that
    // they kept the order of creation.
    for (size_t i = 0; i < made3D.size(); ++i)
        EXPECT_EQ(lumoRenderFactory::renderers3D[before + i], made3D[i]);
    lumoRenderFactory::renderers3D.resize(before);
}
