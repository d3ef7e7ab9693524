/*
 * Keeps one set of viewer controls in step with whichever tab is current. The host supplies that
 * tab's views and its state record: the handlers write a change to the record and pass it to the
 * views, and updateValuesComponents loads the record back into the controls after a tab change.
 * The threshold setters block signals so that loading a range or value does not overwrite the
 * record. Without a current tab the view lookups give null and the views are left alone.
 */
#include "ui/QTabViewerTools.h"

#include "ui_QTabViewerTools.h"

#include "renderer/lumoControl.h"
#include "renderer/widgets/QWidgetOpenGL2D.h"
#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "renderer/widgets/QWidgetOpenGLRegistration2D.h"
#include "renderer/widgets/QWidgetOpenGLRegistration3D.h"
#include "ui/lumoToolTabHost.h"
#include "ui/lumoValueSpinBox.h"

#include <QButtonGroup>

// The host is kept but not owned; a null host is accepted and treated as having no current tab.
QTabViewerTools::QTabViewerTools(QWidget* parent, lumoToolTabHost* host)
    : QWidget(parent), ui(new Ui::QTabViewerTools), m_host(host)
{
    ui->setupUi(this);

    // Added radiological, neurological: automatic ids -2, -3.
    m_buttonGroupVoxelOrderView2D = new QButtonGroup(this);
    m_buttonGroupVoxelOrderView2D->setExclusive(true);
    // The order of these two calls matters: updateValuesComponents computes the ids from the voxel
    // order, counting down from -2.
    m_buttonGroupVoxelOrderView2D->addButton(ui->m_radioButtonRadiological);
    m_buttonGroupVoxelOrderView2D->addButton(ui->m_radioButtonNeurological);
    // Qt emits idClicked for clicks only, not for setChecked, so selecting a button from code does
    // not reach this slot.
    connect(m_buttonGroupVoxelOrderView2D, &QButtonGroup::idClicked, this, &QTabViewerTools::clickedGroupVoxelOrder);
    m_idNeurological = m_buttonGroupVoxelOrderView2D->id(ui->m_radioButtonNeurological);
    m_idRadiological = m_buttonGroupVoxelOrderView2D->id(ui->m_radioButtonRadiological);

    // Everything starts disabled. Once setEnabledComponents turns the check box on, ticking it
    // opens the sliders and spin boxes.
    setEnabledComponents(false);
    setEnabledThreshold(false);
    // Only "Radiological" can be picked.
    ui->m_radioButtonNeurological->hide();
}

QTabViewerTools::~QTabViewerTools()
{
    delete ui;
}

// ---------------------------------------------------------------------------
// Current tab

bool QTabViewerTools::hasCurrentTab() const
{
    return m_host != nullptr && m_host->hasCurrentTab();
}

bool QTabViewerTools::isRadiological() const
{
    return ui->m_radioButtonRadiological->isChecked();
}

QWidgetOpenGL3D* QTabViewerTools::currentView3D() const
{
    // Null on a registration tab (see currentViews().registration3D).
    return hasCurrentTab() ? m_host->getCurrentViews().volume3D : nullptr;
}

std::array<QWidgetOpenGL2D*, 3> QTabViewerTools::currentViews2D() const
{
    // The order is axial, sagittal, coronal. Entries can be null, so callers test each one.
    std::array<QWidgetOpenGL2D*, 3> views{{nullptr, nullptr, nullptr}};
    if (!hasCurrentTab())
        return views;
    const lumoTabViews current = m_host->getCurrentViews();
    views[0] = current.volumeAxial;
    views[1] = current.volumeSagittal;
    views[2] = current.volumeCoronal;
    return views;
}

lumoViewerToolsState* QTabViewerTools::currentState() const
{
    // Null without a host; callers then skip the record.
    return m_host != nullptr ? m_host->getCurrentViewerToolsState() : nullptr;
}

// ---------------------------------------------------------------------------
// Operations of the main window

void QTabViewerTools::setEnabledComponents(bool on)
{
    // The sliders and spin boxes are left out because they follow the check box through
    // setEnabledThreshold.
    ui->m_radioButtonRadiological->setEnabled(on);
    ui->m_radioButtonNeurological->setEnabled(on);
    ui->m_checkBoxEnableThreshold->setEnabled(on);
}

void QTabViewerTools::setValueScale(const lumoValueScale& scale)
{
    // Only the spin boxes receive the scale; the sliders keep plain integer positions.
    ui->m_spinBoxThresholdLower->setValueScale(scale);
    ui->m_spinBoxThresholdUpper->setValueScale(scale);
}

void QTabViewerTools::initializeComponents(int min, int max)
{
    // The range is set before the values, since Qt clamps a value to the current range: going from
    // 0..255 to 0..3000, an upper value of 3000 set first would end up as 255.
    setThresholdMinimum(min);
    setThresholdMaximum(max);
    setThresholdLowerValue(min);
    setThresholdUpperValue(max);
    {
        // Keeps the toggled handler from running in the middle of the reset; the record is filled
        // in below.
        const QSignalBlocker blocker(ui->m_checkBoxEnableThreshold);
        ui->m_checkBoxEnableThreshold->setChecked(false);
    }
    if (QAbstractButton* button = m_buttonGroupVoxelOrderView2D->button(m_idRadiological))
        button->setChecked(true);
    // Written directly because the blocked setters bypass the slots that otherwise store these
    // values.
    if (lumoViewerToolsState* state = currentState()) {
        state->thresholdLower = min;
        state->thresholdUpper = max;
        state->thresholdEnabled = false;
        state->voxelOrderId = m_idRadiological;
    }
}

void QTabViewerTools::updateValuesComponents(int min, int max)
{
    // Narrowing the range can clamp the old tab's values. The setters do this silently; otherwise
    // the slots would write clamped values into the new tab's record before it is read.
    setThresholdMinimum(min);
    setThresholdMaximum(max);
    lumoViewerToolsState* state = currentState();
    if (state == nullptr)
        return;
    const bool registrationTab = m_host->isCurrentTabRegistration();
    // The threshold slots act on the volume's 3D view, which a registration tab lacks, so its
    // record is reset to the full range with thresholding off.
    if (registrationTab) {
        state->thresholdLower = min;
        state->thresholdUpper = max;
        state->thresholdEnabled = false;
    }
    ui->m_checkBoxEnableThreshold->setEnabled(!registrationTab);

    // Copies: the slots below write the record while it is being applied.
    const int lower = state->thresholdLower;
    const int upper = state->thresholdUpper;
    const bool enabled = state->thresholdEnabled;
    const int voxelOrderId = state->voxelOrderId;
    setThresholdLowerValue(lower);
    setThresholdUpperValue(upper);
    ui->m_checkBoxEnableThreshold->setChecked(enabled);
    // setChecked emits toggled only when the state changes. The explicit call covers two tabs with
    // the same state, so the enabling and the full-range reset are applied either way.
    on_m_checkBoxEnableThreshold_toggled(enabled);

    // After a registration the shared voxel order overrides the tab's own choice: order 0 gives id
    // -2, radiological, and order 1 gives -3, neurological.
    const int id = lumoControl::m_registrationDone ? -2 - lumoControl::m_voxelOrder : voxelOrderId;
    const QSignalBlocker blockGroup(m_buttonGroupVoxelOrderView2D);
    const QSignalBlocker blockRadiological(ui->m_radioButtonRadiological);
    const QSignalBlocker blockNeurological(ui->m_radioButtonNeurological);
    // An id without a button leaves the selection as it is.
    if (QAbstractButton* button = m_buttonGroupVoxelOrderView2D->button(id))
        button->setChecked(true);
}

// ---------------------------------------------------------------------------
// Rendering

void QTabViewerTools::on_m_comboBoxFBOSize_activated(int index)
{
    // The registration and the volume 3D view are looked up separately and each is null when the
    // tab lacks it, so the index reaches whichever exists.
    if (hasCurrentTab())
        if (QWidgetOpenGLRegistration3D* view = m_host->getCurrentViews().registration3D)
            view->setFBOSize(index);
    if (QWidgetOpenGL3D* view = currentView3D())
        view->setFBOSize(index);
}

void QTabViewerTools::on_m_comboBoxSteps_activated(int index)
{
    if (hasCurrentTab())
        if (QWidgetOpenGLRegistration3D* view = m_host->getCurrentViews().registration3D)
            view->setSteps(index);
    if (QWidgetOpenGL3D* view = currentView3D())
        view->setSteps(index);
}

// ---------------------------------------------------------------------------
// Voxel order

void QTabViewerTools::clickedGroupVoxelOrder(int idButton)
{
    // The group's id, -2 or -3, is stored and passed on unchanged, to the volume slices and to the
    // fused slices alike.
    if (lumoViewerToolsState* state = currentState())
        state->voxelOrderId = idButton;
    for (QWidgetOpenGL2D* view : currentViews2D())
        if (view != nullptr)
            view->setVoxelOrder(idButton);
    if (hasCurrentTab()) {
        const lumoTabViews current = m_host->getCurrentViews();
        for (int focus : {LUMO_FOCUS_AXIAL, LUMO_FOCUS_SAGITTAL, LUMO_FOCUS_CORONAL})
            if (QWidgetOpenGLRegistration2D* view = current.registration2D(focus))
                view->setVoxelOrder(idButton);
    }
}

// ---------------------------------------------------------------------------
// Thresholds

void QTabViewerTools::on_m_hSliderThresholdLower_valueChanged(int value)
{
    // On a registration tab there is no volume view, so only the record changes.
    if (lumoViewerToolsState* state = currentState())
        state->thresholdLower = value;
    if (QWidgetOpenGL3D* view = currentView3D())
        view->setThresholdLower(value);
}

void QTabViewerTools::on_m_hSliderThresholdUpper_valueChanged(int value)
{
    if (lumoViewerToolsState* state = currentState())
        state->thresholdUpper = value;
    if (QWidgetOpenGL3D* view = currentView3D())
        view->setThresholdUpper(value);
}

void QTabViewerTools::on_m_checkBoxEnableThreshold_toggled(bool state)
{
    if (lumoViewerToolsState* record = currentState())
        record->thresholdEnabled = state;
    setEnabledThreshold(state);
    // Switching off opens the thresholds to the full range. Signals stay live here so that the
    // slider slots carry the change to the record and the view: with a range of 0..255, a stored
    // 50..200 becomes 0..255, and switching on again starts from there.
    if (!state) {
        ui->m_hSliderThresholdLower->setValue(ui->m_hSliderThresholdLower->minimum());
        ui->m_hSliderThresholdUpper->setValue(ui->m_hSliderThresholdUpper->maximum());
    }
}

// ---------------------------------------------------------------------------
// Internal

void QTabViewerTools::setEnabledThreshold(bool on)
{
    ui->m_hSliderThresholdLower->setEnabled(on);
    ui->m_hSliderThresholdUpper->setEnabled(on);
    ui->m_spinBoxThresholdLower->setEnabled(on);
    ui->m_spinBoxThresholdUpper->setEnabled(on);
}

void QTabViewerTools::blockThresholdSignals(bool block)
{
    // blockSignals does not count calls: one false releases the widget however often it was
    // blocked, so these pairs must not be nested.
    ui->m_hSliderThresholdLower->blockSignals(block);
    ui->m_hSliderThresholdUpper->blockSignals(block);
    ui->m_spinBoxThresholdLower->blockSignals(block);
    ui->m_spinBoxThresholdUpper->blockSignals(block);
}

void QTabViewerTools::setThresholdMinimum(int value)
{
    // Raising the minimum can move a value, for example 20 becomes 50 when the minimum does; the
    // block keeps that from reaching the slots.
    blockThresholdSignals(true);
    ui->m_hSliderThresholdLower->setMinimum(value);
    ui->m_hSliderThresholdUpper->setMinimum(value);
    ui->m_spinBoxThresholdLower->setMinimum(value);
    ui->m_spinBoxThresholdUpper->setMinimum(value);
    blockThresholdSignals(false);
}

void QTabViewerTools::setThresholdMaximum(int value)
{
    blockThresholdSignals(true);
    ui->m_hSliderThresholdLower->setMaximum(value);
    ui->m_hSliderThresholdUpper->setMaximum(value);
    ui->m_spinBoxThresholdLower->setMaximum(value);
    ui->m_spinBoxThresholdUpper->setMaximum(value);
    blockThresholdSignals(false);
}

void QTabViewerTools::setThresholdLowerValue(int value)
{
    // Slider and spin box are both written because, with signals blocked, neither can update the
    // other.
    blockThresholdSignals(true);
    ui->m_hSliderThresholdLower->setValue(value);
    ui->m_spinBoxThresholdLower->setValue(value);
    blockThresholdSignals(false);
}

void QTabViewerTools::setThresholdUpperValue(int value)
{
    // Call this after the range setters, as a value outside the current range is clamped.
    blockThresholdSignals(true);
    ui->m_hSliderThresholdUpper->setValue(value);
    ui->m_spinBoxThresholdUpper->setValue(value);
    blockThresholdSignals(false);
}
