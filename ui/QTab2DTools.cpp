/*
 * Drives the slice views of the host's current dataset tab from one set of sliders, spin boxes and
 * tool buttons. The views and the tab's slice record are asked from the host at each use and may
 * be null. A slider change runs through sliceMoved, which clips the 3D box when synchronised,
 * sends the slice to the views and then writes the record. updateValuesComponents goes the other
 * way: it fills the widgets from the record with signals blocked, then tells the views. Once a
 * registration is done, it first refreshes the record from the values shared in lumoControl.
 */
#include "ui/QTab2DTools.h"

#include "ui_QTab2DTools.h"

#include "renderer/lumoControl.h"
#include "renderer/widgets/QWidgetOpenGL2D.h"
#include "renderer/widgets/QWidgetOpenGLRegistration2D.h"
#include "ui/QTab3DTools.h"
#include "ui/QTabViewerTools.h"
#include "ui/lumoToolTabHost.h"

#include <QButtonGroup>

#include <cmath>

#include <glm/glm.hpp>

namespace {

// Orientations of the three slice views, as lumoControl::m_sliceNumbers
// keeps them; the focus numbers of their views follow the 3D view's.
constexpr int kAxial = 0;
// The three values also index the arrays of currentViews2D and currentRegistrationViews2D, so they
// must stay within 0 to 2.
constexpr int kSagittal = 1;
constexpr int kCoronal = 2;

} // namespace

QTab2DTools::QTab2DTools(QWidget* parent, lumoToolTabHost* host)
    : QWidget(parent), ui(new Ui::QTab2DTools), m_host(host)
{
    // The slots named after a widget and its signal have no connect call here: setupUi connects
    // them by object name, so the names must keep matching the form.
    ui->setupUi(this);

    // Added rotation, zoom, move: automatic ids -2, -3, -4.
    m_buttonGroupMouseTools2D = new QButtonGroup(this);
    m_buttonGroupMouseTools2D->setExclusive(true);
    m_buttonGroupMouseTools2D->addButton(ui->m_radioButtonMouseRotation2D);
    m_buttonGroupMouseTools2D->addButton(ui->m_radioButtonMouseScale2D);
    m_buttonGroupMouseTools2D->addButton(ui->m_radioButtonMouseMove2D);
    connect(m_buttonGroupMouseTools2D, &QButtonGroup::idClicked, this, &QTab2DTools::clickedButtonGroupMouseTools2D);

    // The host must already have its 3D tools when this tab is made; otherwise the connection is
    // skipped and a cursor toggle in the 3D tab does not reach this one.
    if (QTab3DTools* tab3D = tab3DTools())
        connect(tab3D, &QTab3DTools::cursorOnSurfaceToggled, this, &QTab2DTools::updateCursorStateToggled);

    ui->m_labelAngleRotationMPR->hide();
    ui->m_spinBoxAngleRotationMPR->hide();
}

QTab2DTools::~QTab2DTools()
{
    // Frees only the struct of widget pointers; the widgets are children of this tab and Qt
    // deletes them with it.
    delete ui;
}

// ---------------------------------------------------------------------------
// Current tab

bool QTab2DTools::hasCurrentTab() const
{
    // True implies that a host is set, so code behind this check uses m_host without testing it
    // again.
    return m_host != nullptr && m_host->hasCurrentTab();
}

QTab3DTools* QTab2DTools::tab3DTools() const
{
    return m_host != nullptr ? m_host->get3DTools() : nullptr;
}

std::array<QWidgetOpenGL2D*, 3> QTab2DTools::currentViews2D() const
{
    std::array<QWidgetOpenGL2D*, 3> views{{nullptr, nullptr, nullptr}};
    if (!hasCurrentTab())
        return views;
    // Nulls on a registration tab (see currentRegistrationViews2D).
    const lumoTabViews current = m_host->getCurrentViews();
    // The result is indexed by orientation while the host's views go by focus number, hence the
    // conversion.
    for (int orientation : {kAxial, kSagittal, kCoronal})
        views[orientation] = current.volume2D(lumoFocusOfOrientation(orientation));
    return views;
}

std::array<QWidgetOpenGLRegistration2D*, 3> QTab2DTools::currentRegistrationViews2D() const
{
    std::array<QWidgetOpenGLRegistration2D*, 3> views{{nullptr, nullptr, nullptr}};
    if (!hasCurrentTab())
        return views;
    const lumoTabViews current = m_host->getCurrentViews();
    for (int orientation : {kAxial, kSagittal, kCoronal})
        views[orientation] = current.registration2D(lumoFocusOfOrientation(orientation));
    return views;
}

lumo2DToolsState* QTab2DTools::currentState() const
{
    // Null without a host, so a record that is not null also proves that m_host is set;
    // updateValuesComponents relies on this.
    return m_host != nullptr ? m_host->getCurrent2DToolsState() : nullptr;
}

// ---------------------------------------------------------------------------
// Operations of the main window

void QTab2DTools::setEnabledComponents(bool on)
{
    // The cursor handlers later read the axial slider's enabled state, set here through
    // setEnabledSlices, as the sign that the tab's tools are enabled as a whole.
    setEnabledMouseTools(on);
    setEnabledSlices(on);
    ui->m_checkBoxSynchronizeWithClipping->setEnabled(on);
    ui->m_checkBoxCursor->setEnabled(on);
    ui->m_checkBoxMouseMovePlane2D->setEnabled(on);
    ui->m_checkBoxMouseRotationPlane2D->setEnabled(on);
}

void QTab2DTools::initializeComponents(int dimX, int dimY, int dimZ)
{
    // Ranges come before values: with an old maximum of 100, a new value of 150 would be cut to
    // 100.
    setSliceRanges(dimX, dimY, dimZ);
    // Starts in the middle by whole-number division, so a dimZ of 25 gives axial slice 12. Signals
    // are blocked inside, so sliceMoved does not run and the record is written by hand below.
    setSliceValues(dimX / 2, dimY / 2, dimZ / 2);
    {
        // Blocked because the toggled slots would reset the clipping, move the slices and send a
        // cursor state to the views.
        const QSignalBlocker blockSync(ui->m_checkBoxSynchronizeWithClipping);
        const QSignalBlocker blockCursor(ui->m_checkBoxCursor);
        ui->m_checkBoxSynchronizeWithClipping->setChecked(false);
        ui->m_checkBoxCursor->setChecked(false);
    }
    // The switch follows the box, which the new tab shows off.
    if (m_host != nullptr)
        m_host->setSyncWithClip3D(false);
    if (lumo2DToolsState* state = currentState()) {
        state->axialSlice = dimZ / 2;
        state->coronalSlice = dimY / 2;
        state->sagittalSlice = dimX / 2;
    }
}

void QTab2DTools::updateValuesComponents(int dimX, int dimY, int dimZ)
{
    setSliceRanges(dimX, dimY, dimZ);
    lumo2DToolsState* state = currentState();
    // Without a record only the ranges have changed; the values, boxes and views stay as they
    // were.
    if (state == nullptr)
        return;
    if (lumoControl::m_registrationDone) {
        // The slices of a floating volume follow from the shared position through the matrix, so
        // its own tab gets its tools disabled. A registration tab keeps them.
        const bool floating = !m_host->isCurrentTabRegistration() && m_host->isCurrentVolumeFloating();
        setEnabledComponents(!floating);
        m_host->setSyncWithClip3D(ui->m_checkBoxSynchronizeWithClipping->isChecked());
        if (floating) {
            // The shared position is a fraction along each axis, with sagittal, coronal and axial
            // as x, y and z. The matrix therefore works without slice counts, and the result is
            // scaled by this volume's own dimensions below.
            glm::vec4 p = lumoControl::m_sliceRegistrationMatrix *
                          glm::vec4(lumoControl::m_sagittalSliceFraction, lumoControl::m_coronalSliceFraction,
                                    lumoControl::m_axialSliceFraction, 1.0f);
            // Brings the point back from homogeneous coordinates. Dividing by a w of 1 would
            // change nothing and a w of 0 cannot be divided by, so both leave the point as it is.
            if (p.w != 1.0f && p.w != 0.0f) {
                p.x /= p.w;
                p.y /= p.w;
                p.z /= p.w;
            }
            lumoControl::m_registeredSlicePoint = glm::vec3(p.x, p.y, p.z);
            // To the nearest slice: a mapping a hair below a slice's
            // fraction must not show the slice before it.
            state->axialSlice = static_cast<int>(std::lround(p.z * static_cast<float>(dimZ)));
            // For example, p.y of 0.4999 with a dimY of 200 gives 99.98, which rounds to 100 where
            // a plain cast would give 99.
            state->coronalSlice = static_cast<int>(std::lround(p.y * static_cast<float>(dimY)));
            state->sagittalSlice = static_cast<int>(std::lround(p.x * static_cast<float>(dimX)));
        } else {
            // The other tabs take the shared indices unmapped, replacing what their record held.
            state->axialSlice = lumoControl::m_axialSliceIndex;
            state->coronalSlice = lumoControl::m_coronalSliceIndex;
            state->sagittalSlice = lumoControl::m_sagittalSliceIndex;
        }
    }
    // Signals are blocked inside, so the widgets change without sliceMoved clipping the 3D box or
    // sending slices early.
    setSliceValues(state->sagittalSlice, state->coronalSlice, state->axialSlice);
    {
        // Showing the tab's own setting must not run the toggled slot, which would reset the
        // clipping and move the slices.
        const QSignalBlocker blocker(ui->m_checkBoxSynchronizeWithClipping);
        ui->m_checkBoxSynchronizeWithClipping->setChecked(state->syncWithClip3D);
    }
    // The new tab's views show (and say) the slices its spin boxes show:
    // slices are shared between tabs after a registration. The cursor state
    // goes first, so that with the cursor on the cursor point moves onto
    // these slices rather than the views following it elsewhere; the slices
    // are read before any is sent, as the views' cursor update moves the
    // sliders and the record with them.
    if (hasCurrentTab()) {
        sendCursorState();
        const int axial = state->axialSlice, sagittal = state->sagittalSlice, coronal = state->coronalSlice;
        sendSlice(kAxial, axial);
        sendSlice(kSagittal, sagittal);
        sendSlice(kCoronal, coronal);
    }
}

void QTab2DTools::setSlicesFromCursor()
{
    // Signals stay on here, so a changed value passes through sliceMoved to the views and the
    // record. A slider already at the value emits nothing, which keeps repeated updates from the
    // cursor from going round in circles.
    ui->m_sliderAxialSlice->setValue(static_cast<int>(lumoControl::m_sliceNumbers[kAxial]));
    ui->m_sliderSagitalSlice->setValue(static_cast<int>(lumoControl::m_sliceNumbers[kSagittal]));
    ui->m_sliderCoronalSlice->setValue(static_cast<int>(lumoControl::m_sliceNumbers[kCoronal]));
}

void QTab2DTools::applySynchronizeWithClipping()
{
    // Calls the slot directly because setting the box to the state it already has would emit
    // nothing. With the box off this still centres the slices and resets the clipping.
    on_m_checkBoxSynchronizeWithClipping_toggled(ui->m_checkBoxSynchronizeWithClipping->isChecked());
}

// ---------------------------------------------------------------------------
// Mouse tools

void QTab2DTools::clickedButtonGroupMouseTools2D(int idButton)
{
    // An id of -1, sent by the reset button's handler, stands for no chosen tool.
    if (hasCurrentTab())
        for (QWidgetOpenGLRegistration2D* view : currentRegistrationViews2D())
            if (view != nullptr)
                view->setIdButtomMenuMouseTools(idButton);
    for (QWidgetOpenGL2D* view : currentViews2D())
        if (view != nullptr)
            view->setIdButtomMenuMouseTools(idButton);
}

void QTab2DTools::on_m_pushButtonResetMouseTools2D_clicked()
{
    resetViewTransformations();
    QAbstractButton* checked = m_buttonGroupMouseTools2D->checkedButton();
    if (checked == nullptr)
        return;
    // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted for this
    // one change.
    m_buttonGroupMouseTools2D->setExclusive(false);
    checked->setChecked(false);
    m_buttonGroupMouseTools2D->setExclusive(true);
    // Unchecking from code does not emit idClicked, so it is emitted by hand to make the views
    // drop the tool.
    emit m_buttonGroupMouseTools2D->idClicked(-1);
}

void QTab2DTools::resetViewTransformations()
{
    for (QWidgetOpenGL2D* view : currentViews2D())
        if (view != nullptr)
            view->resetTransformationMouseTools();
    if (hasCurrentTab())
        for (QWidgetOpenGLRegistration2D* view : currentRegistrationViews2D())
            if (view != nullptr)
                view->resetTransformationMouseTools();
}

// ---------------------------------------------------------------------------
// Slices

void QTab2DTools::on_m_sliderAxialSlice_valueChanged(int value)
{
    sliceMoved(kAxial, value);
}

void QTab2DTools::on_m_sliderSagitalSlice_valueChanged(int value)
{
    sliceMoved(kSagittal, value);
}

void QTab2DTools::on_m_sliderCoronalSlice_valueChanged(int value)
{
    sliceMoved(kCoronal, value);
}

void QTab2DTools::sliceMoved(int orientation, int value)
{
    QTab3DTools* tab3D = tab3DTools();
    // Clipping comes first and does not depend on the views taking the slice. The sagittal maximum
    // is passed for all three orientations.
    if (ui->m_checkBoxSynchronizeWithClipping->isChecked() && tab3D != nullptr)
        tab3D->clipToSlice(lumoFocusOfOrientation(orientation), value, ui->m_sliderSagitalSlice->maximum(),
                           lumoControl::m_voxelOrder == 0);

    // A slice that sendSlice refuses is not written to the record.
    if (!hasCurrentTab() || !sendSlice(orientation, value))
        return;

    if (lumo2DToolsState* state = currentState()) {
        switch (orientation) {
        case kAxial: state->axialSlice = value; break;
        case kCoronal: state->coronalSlice = value; break;
        default: state->sagittalSlice = value; break;
        }
    }
}

bool QTab2DTools::sendSlice(int orientation, int value)
{
    QWidgetOpenGL2D* view = currentViews2D()[orientation];
    QWidgetOpenGLRegistration2D* registrationView = currentRegistrationViews2D()[orientation];
    // Before a registration each tab has its own slices, so whichever view exists for the
    // orientation takes the value.
    if (!lumoControl::m_registrationDone) {
        if (registrationView != nullptr)
            registrationView->setSlices(value);
        if (view != nullptr)
            view->setSlices(value);
        return true;
    }
    // Uses m_host untested, so callers check hasCurrentTab first. False is returned only here,
    // while a registration is done but its tab is not ready.
    if (!m_host->isRegistrationTabReady())
        return false;
    if (registrationView != nullptr)
        registrationView->setSlices(value);
    // After a registration a volume tab's view takes the slice only if it shows the reference
    // volume. For another volume the view is skipped, yet the result is still true and the record
    // is updated.
    if (!m_host->isCurrentTabRegistration() && m_host->isCurrentVolumeReference() && view != nullptr)
        view->setSlices(value);
    return true;
}

void QTab2DTools::on_m_sliderAxialSlice_sliderPressed()
{
    // Grabbing the handle moves the focus to the matching view; values set from code do not emit
    // sliderPressed and leave the focus alone.
    if (hasCurrentTab())
        m_host->lastFocusWidget(LUMO_FOCUS_AXIAL);
}

void QTab2DTools::on_m_sliderSagitalSlice_sliderPressed()
{
    if (hasCurrentTab())
        m_host->lastFocusWidget(LUMO_FOCUS_SAGITTAL);
}

void QTab2DTools::on_m_sliderCoronalSlice_sliderPressed()
{
    if (hasCurrentTab())
        m_host->lastFocusWidget(LUMO_FOCUS_CORONAL);
}

void QTab2DTools::on_m_pushButtonResetSlices_clicked()
{
    resetSlices();
}

void QTab2DTools::resetSlices()
{
    // Gives the same middle slices as initializeComponents, since the maxima are the dimensions,
    // but with signals on so that the views follow.
    ui->m_sliderAxialSlice->setValue(ui->m_sliderAxialSlice->maximum() / 2);
    ui->m_sliderCoronalSlice->setValue(ui->m_sliderCoronalSlice->maximum() / 2);
    ui->m_sliderSagitalSlice->setValue(ui->m_sliderSagitalSlice->maximum() / 2);
}

// ---------------------------------------------------------------------------
// Sync with the 3D clipping box

void QTab2DTools::on_m_checkBoxSynchronizeWithClipping_toggled(bool state)
{
    if (m_host != nullptr)
        m_host->setSyncWithClip3D(state);
    QTab3DTools* tab3D = tab3DTools();
    if (state) {
        // The clipping is reset before the slices move: the box is checked by now, so each slider
        // that moves clips through sliceMoved, and a later reset would undo that.
        if (tab3D != nullptr)
            tab3D->resetClipping();
        setSlicesToClipStart();
    } else {
        // When switched off by the user the box is already unchecked, so these moves no longer
        // clip.
        resetSlices();
        if (tab3D != nullptr)
            tab3D->resetClipping();
    }
}

void QTab2DTools::setSlicesToClipStart()
{
    const QTabViewerTools* viewerTools = m_host != nullptr ? m_host->getViewerTools() : nullptr;
    // Without viewer tools the radiological layout is assumed.
    const bool radiological = viewerTools == nullptr || viewerTools->isRadiological();
    if (radiological) {
        // With maxima of 100 axial and 512 coronal, the radiological start is axial 0 and coronal
        // 512; otherwise it is axial 100 and coronal 0.
        ui->m_sliderAxialSlice->setValue(0);
        ui->m_sliderCoronalSlice->setValue(ui->m_sliderCoronalSlice->maximum());
    } else {
        ui->m_sliderAxialSlice->setValue(ui->m_sliderAxialSlice->maximum());
        ui->m_sliderCoronalSlice->setValue(0);
    }
    ui->m_sliderSagitalSlice->setValue(ui->m_sliderSagitalSlice->maximum());
}

// ---------------------------------------------------------------------------
// 2D cursor and plane tools

void QTab2DTools::updateCursorStateToggled(bool state)
{
    // Switching on resets the mouse tool before its buttons are disabled, so the views do not keep
    // a tool that the user can no longer switch off.
    if (state) {
        on_m_pushButtonResetMouseTools2D_clicked();
        setEnabledMouseTools(false);
    } else if (hasCurrentTab() && ui->m_sliderAxialSlice->isEnabled() && !ui->m_checkBoxCursor->isChecked() &&
               !ui->m_checkBoxMouseMovePlane2D->isChecked() && !ui->m_checkBoxMouseRotationPlane2D->isChecked()) {
        // The cursor switched off gives the mouse tools back, unless the
        // tab's tools are disabled as a whole or a plane tool holds them.
        setEnabledMouseTools(true);
    }
    sendCursorState();
}

void QTab2DTools::on_m_checkBoxCursor_toggled(bool state)
{
    // A left click or drag places the cursor: no mouse tool meanwhile.
    if (state) {
        on_m_pushButtonResetMouseTools2D_clicked();
        setEnabledMouseTools(false);
    } else if (hasCurrentTab() && ui->m_sliderAxialSlice->isEnabled() && !cursorOn3D() &&
               !ui->m_checkBoxMouseMovePlane2D->isChecked() && !ui->m_checkBoxMouseRotationPlane2D->isChecked()) {
        // The tools come back only when nothing else holds them: the 3D cursor and both plane
        // tools are off, and the enabled axial slider shows that the tab's tools are in use.
        setEnabledMouseTools(true);
    }
    // Sent in both cases and worked out afresh, because the cursor stays on while the 3D cursor
    // box is still checked.
    sendCursorState();
}

bool QTab2DTools::cursorOn3D() const
{
    QTab3DTools* tab3D = tab3DTools();
    return tab3D != nullptr && tab3D->is3DCursorChecked();
}

void QTab2DTools::sendCursorState()
{
    // Either box shows the 2D cursor in the current tab's slice views.
    const bool on = ui->m_checkBoxCursor->isChecked() || cursorOn3D();
    if (hasCurrentTab())
        for (QWidgetOpenGLRegistration2D* view : currentRegistrationViews2D())
            if (view != nullptr)
                view->setEnableCursor(on);
    for (QWidgetOpenGL2D* view : currentViews2D())
        if (view != nullptr)
            view->setEnableCursor(on);
}

void QTab2DTools::on_m_checkBoxMouseMovePlane2D_toggled(bool state)
{
    if (state) {
        // The two plane tools exclude each other. If the other was on, its slot runs at once and
        // enables the mouse tools and the cursor box, so this must happen before they are disabled
        // below.
        ui->m_checkBoxMouseRotationPlane2D->setChecked(false);
        on_m_pushButtonResetMouseTools2D_clicked();
    }
    if (hasCurrentTab())
        for (QWidgetOpenGLRegistration2D* view : currentRegistrationViews2D())
            if (view != nullptr)
                view->setMovePlane(state);
    for (QWidgetOpenGL2D* view : currentViews2D())
        if (view != nullptr)
            view->setMouseMovePlane2D(state);
    const bool n = !state;
    setEnabledMouseTools(n);
    ui->m_checkBoxCursor->setEnabled(n);
    ui->m_checkBoxSynchronizeWithClipping->setEnabled(n);
    QTab3DTools* tab3D = tab3DTools();
    if (state) {
        // This box is already checked, so if the change comes back through
        // updateCursorStateToggled, the mouse tools stay disabled.
        if (tab3D != nullptr)
            tab3D->set3DCursorChecked(false);
        ui->m_checkBoxSynchronizeWithClipping->setChecked(false);
        // Called as well because setChecked emits nothing when the box was already off; the slices
        // are thus centred and the clipping reset in either case.
        on_m_checkBoxSynchronizeWithClipping_toggled(false);
    }
    if (hasCurrentTab())
        m_host->updateWindow3DInCurrentTab();
}

void QTab2DTools::on_m_checkBoxMouseRotationPlane2D_toggled(bool state)
{
    if (state) {
        // Must precede the disabling below, as the slot of the move tool enables the same widgets
        // when it is switched off.
        ui->m_checkBoxMouseMovePlane2D->setChecked(false);
        on_m_pushButtonResetMouseTools2D_clicked();
    }
    if (hasCurrentTab())
        for (QWidgetOpenGLRegistration2D* view : currentRegistrationViews2D())
            if (view != nullptr)
                view->setRotationPlane(state);
    for (QWidgetOpenGL2D* view : currentViews2D())
        if (view != nullptr)
            view->setMouseRotationPlane2D(state);
    const bool n = !state;
    setEnabledMouseTools(n);
    ui->m_checkBoxCursor->setEnabled(n);
    QTab3DTools* tab3D = tab3DTools();
    // The 3D cursor box is held for as long as the rotation tool is on and given back when it goes
    // off.
    if (tab3D != nullptr)
        tab3D->set3DCursorEnabled(n);
    if (state) {
        if (tab3D != nullptr)
            tab3D->set3DCursorChecked(false);
        ui->m_checkBoxSynchronizeWithClipping->setChecked(false);
        // Runs the reset even if the box was already off, as in the slot of the move tool.
        on_m_checkBoxSynchronizeWithClipping_toggled(false);
    }
    if (hasCurrentTab())
        m_host->updateWindow3DInCurrentTab();
}

// ---------------------------------------------------------------------------
// Internal

void QTab2DTools::setEnabledMouseTools(bool on)
{
    ui->m_radioButtonMouseRotation2D->setEnabled(on);
    ui->m_radioButtonMouseScale2D->setEnabled(on);
    ui->m_radioButtonMouseMove2D->setEnabled(on);
    ui->m_pushButtonResetMouseTools2D->setEnabled(on);
}

void QTab2DTools::setEnabledSlices(bool on)
{
    ui->m_sliderAxialSlice->setEnabled(on);
    ui->m_sliderSagitalSlice->setEnabled(on);
    ui->m_sliderCoronalSlice->setEnabled(on);
    ui->m_spinBoxAxialSlice->setEnabled(on);
    ui->m_spinBoxSagitalSlice->setEnabled(on);
    ui->m_spinBoxCoronalSlice->setEnabled(on);
    ui->m_pushButtonResetSlices->setEnabled(on);
}

void QTab2DTools::blockSliceSignals(bool block)
{
    // The casts give the list one common type, which sliders and spin boxes would not have by
    // themselves. Blocking does not nest: the first call with false unblocks all six, whoever
    // blocked them.
    for (QWidget* widget : {static_cast<QWidget*>(ui->m_sliderAxialSlice),
                            static_cast<QWidget*>(ui->m_sliderSagitalSlice),
                            static_cast<QWidget*>(ui->m_sliderCoronalSlice),
                            static_cast<QWidget*>(ui->m_spinBoxAxialSlice),
                            static_cast<QWidget*>(ui->m_spinBoxSagitalSlice),
                            static_cast<QWidget*>(ui->m_spinBoxCoronalSlice)})
        widget->blockSignals(block);
}

void QTab2DTools::setSliceRanges(int dimX, int dimY, int dimZ)
{
    // A smaller maximum can cut the current value down, and that change must not reach sliceMoved
    // as if the user had moved the slider.
    blockSliceSignals(true);
    ui->m_sliderSagitalSlice->setMaximum(dimX);
    ui->m_spinBoxSagitalSlice->setMaximum(dimX);
    ui->m_sliderCoronalSlice->setMaximum(dimY);
    ui->m_spinBoxCoronalSlice->setMaximum(dimY);
    ui->m_sliderAxialSlice->setMaximum(dimZ);
    ui->m_spinBoxAxialSlice->setMaximum(dimZ);
    blockSliceSignals(false);
}

void QTab2DTools::setSliceValues(int sagittal, int coronal, int axial)
{
    // Slider and spin box are both set, since blocked signals would also stop one from updating
    // the other. Views and record are left to the caller.
    blockSliceSignals(true);
    ui->m_sliderSagitalSlice->setValue(sagittal);
    ui->m_spinBoxSagitalSlice->setValue(sagittal);
    ui->m_sliderCoronalSlice->setValue(coronal);
    ui->m_spinBoxCoronalSlice->setValue(coronal);
    ui->m_sliderAxialSlice->setValue(axial);
    ui->m_spinBoxAxialSlice->setValue(axial);
    blockSliceSignals(false);
}
