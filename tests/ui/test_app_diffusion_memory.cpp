// A tensor fit that cannot get its memory: the diffusion tab with a real 3D
// diffusion renderer, and an allocator that refuses one large request.

#include "model/dti_fit/DTIEstimator.h"
#include "renderer/render/lumoRender3DDiff.h"
#include "renderer/render/lumoRenderFactory.h"
#include "tests/model/dti_fit/dtiPhantom.h"
#include "tests/support/lumoRefusingAllocator.h"
#include "tests/support/lumoTestGL.h"
#include "ui/QTabDiffusion.h"
#include "ui/lumoDialogScript.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QRadioButton>
#include <QSpinBox>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

using lumoTest::g_refuseFrom;

namespace {

using namespace dtiphantom;

TEST(DiffusionMemory, AFitWithoutMemoryAlertsAndStaysInDWI)
{
    lumoTest::application();
    Layout layout;
    layout.block = 4;
    layout.slices = 4;
    int cols = 0, rows = 0;
    // Fills cols and rows as well, so the voxel count below can be formed only after this call.
    const std::vector<Eigen::Matrix3d> voxels = layoutTensors(layout, cols, rows);
    const std::vector<Encoding> enc = encodings(layout);
    std::unique_ptr<lumoDiffAcquisition> record =
        makeRecord(enc, samples(enc, voxels, layout.s0), cols, rows, layout.slices);
    const size_t voxelCount = size_t(cols) * rows * layout.slices;

    // Locals are destroyed in reverse order: the tab, then the renderer, then the record. The tab
    // and the renderer are given raw pointers, which this order keeps valid to the end.
    std::unique_ptr<lumoRender3DDiff> r3d(
        static_cast<lumoRender3DDiff *>(lumoRenderFactory::createRenderer(LUMO_RENDERER_DIFFUSION_3D_GL_330_CORE)));
    r3d->setAcquisition(record.get());
    QTabDiffusion tab;
    auto* dwi = tab.findChild<QRadioButton*>("m_radioButtonDWI");
    auto* dti = tab.findChild<QRadioButton*>("m_radioButtonDTI");
    auto* spin = tab.findChild<QSpinBox*>("m_spinBoxVolumeNumber");
    ASSERT_TRUE(dwi && dti && spin);
    // The list must exist before attach(), which has nowhere to put the renderer otherwise.
    tab.createList();
    tab.attach(r3d.get());
    ASSERT_TRUE(dwi->isChecked());

    // Sets the size from which a request is refused, switches to DTI and checks that the tab is
    // back in DWI. It needs DWI checked on entry, since setChecked() on a checked button emits
    // nothing.
    auto switchRefusing = [&](size_t bytes) {
        SCOPED_TRACE(testing::Message() << "refusing " << bytes << " bytes");
        lumoDialogScript script;
        script.then(lumoDialogRequest::Warning, lumoDialogReply::press(QMessageBox::Ok));
        g_refuseFrom = bytes;
        dti->setChecked(true);
        // The allocator clears the threshold when it refuses. It has to be read before the next
        // line sets it to 0, or the check would pass without any refusal.
        const bool refused = g_refuseFrom.load() == 0;
        g_refuseFrom = 0;
        EXPECT_TRUE(refused);
        ASSERT_EQ(script.requests().size(), 1u);
        EXPECT_EQ(script.last().title, "Alert");
        EXPECT_TRUE(script.last().text.contains("not enough memory"));
        EXPECT_FALSE(QApplication::overrideCursor());
        EXPECT_TRUE(dwi->isChecked());
        EXPECT_TRUE(spin->isEnabled());
        EXPECT_FALSE(r3d->isDTIMode());
    };
    // The fit's per-voxel arrays.
    switchRefusing(voxelCount * 6 * sizeof(float));

    // With its memory the same switch goes through.
    {
        lumoDialogScript script;
        dti->setChecked(true);
        EXPECT_TRUE(script.requests().empty());
        EXPECT_TRUE(r3d->isDTIMode());
    }

    // Fitted already: only the FA volume is asked for, and refused.
    dwi->setChecked(true);
    // One float per voxel, 4 bytes instead of 24, is enough to catch the FA volume.
    switchRefusing(voxelCount * sizeof(float));

    // The factory's static list still holds the raw pointer, which would dangle once r3d deletes
    // the renderer.
    auto &list = lumoRenderFactory::renderers3D;
    list.erase(std::remove(list.begin(), list.end(), r3d.get()), list.end());
}

} // namespace
