/*
 * Turns the clipping sliders, mouse-tool buttons and 3D cursor box into calls on the 3D view the
 * host reports as current, volume or registration. A slider move runs its slot, which stores the
 * value in the current tab's record, pushes the paired slider if the two would cross, and sends
 * the six limits as fractions of the range. A tab change goes the other way: ranges and values are
 * written with signals blocked, so nothing reaches a view. Once a registration is done the limits
 * are shared through lumoControl, and the record is rebuilt from them.
 */
#include "ui/QTab3DTools.h"

#include "ui_QTab3DTools.h"

#include "renderer/lumoControl.h"
#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "renderer/widgets/QWidgetOpenGLRegistration3D.h"
#include "ui/lumoToolTabHost.h"

#include <QButtonGroup>

namespace {

// Slider value as a fraction of its maximum (0 for an empty range).
float fractionOf(const QSlider* slider)
{
    const int maximum = slider->maximum();
    // The guard avoids a division by zero. Otherwise value 64 of maximum 256 gives 0.25.
    if (maximum <= 0)
        return 0.0f;
    return static_cast<float>(slider->value()) / static_cast<float>(maximum);
}

} // namespace

QTab3DTools::QTab3DTools(QWidget* parent, lumoToolTabHost* host)
    : QWidget(parent), ui(new Ui::QTab3DTools), m_host(host)
{
    // setupUi also connects the slots named on_, widget, signal by that name, so renaming a widget
    // in the form or a slot here cuts the link without a compile error.
    ui->setupUi(this);

    // Added zoom, move, rotation: automatic ids -2, -3, -4.
    m_buttonGroupMouseTools3D = new QButtonGroup(this);
    m_buttonGroupMouseTools3D->setExclusive(true);
    m_buttonGroupMouseTools3D->addButton(ui->m_radioButtonMouseScale3D);
    m_buttonGroupMouseTools3D->addButton(ui->m_radioButtonMouseMove3D);
    m_buttonGroupMouseTools3D->addButton(ui->m_radioButtonMouseRotation3D);
    connect(m_buttonGroupMouseTools3D, &QButtonGroup::idClicked, this, &QTab3DTools::clickedButtonGroupMouseTools3D);
    // toggled fires for clicks and for setChecked alike, so listeners of cursorOnSurfaceToggled
    // also hear set3DCursorChecked when it changes the state.
    connect(ui->m_checkBox_3DCursorOnSurface, &QCheckBox::toggled, this, &QTab3DTools::cursorOnSurfaceToggled);
}

QTab3DTools::~QTab3DTools()
{
    // The form object only holds pointers; the widgets and the button group are children of this
    // page and are deleted by QWidget.
    delete ui;
}

QCheckBox* QTab3DTools::get3DCursorCheckBox() const
{
    return ui->m_checkBox_3DCursorOnSurface;
}

// ---------------------------------------------------------------------------
// Current tab

bool QTab3DTools::is3DCursorChecked() const
{
    return ui->m_checkBox_3DCursorOnSurface->isChecked();
}

void QTab3DTools::set3DCursorChecked(bool on)
{
    ui->m_checkBox_3DCursorOnSurface->setChecked(on);
}

void QTab3DTools::set3DCursorEnabled(bool on)
{
    ui->m_checkBox_3DCursorOnSurface->setEnabled(on);
}

void QTab3DTools::enableMouseTools()
{
    setEnabledMouseTools(true);
}

// Signals stay on here, so the moved slider's slot records the value, pushes its partner if needed
// and updates the view. The radiological flag picks which end of the axis is cut.
void QTab3DTools::clipToSlice(int orientation, int value, int sagittalMaximum, bool radiological)
{
    switch (orientation) {
    case LUMO_FOCUS_AXIAL:
        if (radiological)
            ui->m_sliderClipZBack->setValue(value);
        else
            ui->m_sliderClipZFront->setValue(value);
        break;
    case LUMO_FOCUS_CORONAL:
        // Coronal slices run against the y sliders: with a maximum of 200, slice 50 sets the
        // slider to 150.
        if (radiological)
            ui->m_sliderClipYBottom->setValue(ui->m_sliderClipYBottom->maximum() - value);
        else
            ui->m_sliderClipYTop->setValue(ui->m_sliderClipYTop->maximum() - value);
        break;
    default:
        // An orientation other than axial and coronal is taken as sagittal. The left slider is
        // mirrored against the caller's maximum: sagittalMaximum 255 and slice 55 give 200. The
        // right slider takes 55 as it is.
        if (radiological)
            ui->m_sliderClipXRight->setValue(value);
        else
            ui->m_sliderClipXLeft->setValue(sagittalMaximum - value);
        break;
    }
}

QWidgetOpenGL3D* QTab3DTools::currentView3D() const
{
    // Null on a registration tab, whose view is driven through currentRegistrationView3D.
    return m_host != nullptr ? m_host->getCurrentViews().volume3D : nullptr;
}

QWidgetOpenGLRegistration3D* QTab3DTools::currentRegistrationView3D() const
{
    return m_host != nullptr ? m_host->getCurrentViews().registration3D : nullptr;
}

lumo3DToolsState* QTab3DTools::currentState() const
{
    return m_host != nullptr ? m_host->getCurrent3DToolsState() : nullptr;
}

// ---------------------------------------------------------------------------
// Operations of the main window and the other tabs

void QTab3DTools::setEnabledComponents(bool on)
{
    setEnabledMouseTools(on);
    setEnabledClipping(on);
    ui->m_checkBox_3DCursorOnSurface->setEnabled(on);
}

void QTab3DTools::initializeComponents(int dimX, int dimY, int dimZ)
{
    // Ranges come before values, since a value above the old maximum would be cut.
    setClippingRanges(dimX, dimY, dimZ);
    setClippingSliderValues(0, dimX, 0, dimY, 0, dimZ);
    {
        // Blocked so that unchecking the box for a new tab doesn't emit cursorOnSurfaceToggled.
        const QSignalBlocker blocker(ui->m_checkBox_3DCursorOnSurface);
        ui->m_checkBox_3DCursorOnSurface->setChecked(false);
    }
    // The slider slots didn't run, so the record is filled by hand with the same whole box.
    if (lumo3DToolsState* state = currentState()) {
        state->xLeft = 0;
        state->xRight = dimX;
        state->yBottom = 0;
        state->yTop = dimY;
        state->zBack = 0;
        state->zFront = dimZ;
    }
}

void QTab3DTools::updateValuesComponents(int dimX, int dimY, int dimZ)
{
    setClippingRanges(dimX, dimY, dimZ);
    lumo3DToolsState* state = currentState();
    // Without a record the ranges have changed but the slider values stay, apart from being cut to
    // a lower maximum.
    if (state == nullptr)
        return;
    // Until a registration is done each tab keeps its own box, in slider units.
    if (!lumoControl::m_registrationDone) {
        setClippingSliderValues(state->xLeft, state->xRight, state->yBottom, state->yTop, state->zBack,
                                state->zFront);
        return;
    }
    // A non-null record implies a host, so m_host needs no test here. A volume tab showing the
    // floating volume takes that volume's own limits and has its controls disabled; the other tabs
    // share m_clipMin and m_clipMax.
    const bool floating = !m_host->isCurrentTabRegistration() && m_host->isCurrentVolumeFloating();
    setEnabledComponents(!floating);
    const glm::vec3 first = floating ? lumoControl::m_floatingClipMin : lumoControl::m_clipMin;
    const glm::vec3 second = floating ? lumoControl::m_floatingClipMax : lumoControl::m_clipMax;
    auto scaled = [](float fraction, int dimension) {
        // The cast drops the fraction: 0.5 of a dimension of 181 is 90.5 and becomes 90.
        return static_cast<int>(fraction * static_cast<float>(dimension));
    };
    state->xLeft = scaled(first.x, dimX);
    state->xRight = scaled(second.x, dimX);
    state->yBottom = scaled(first.y, dimY);
    state->yTop = scaled(second.y, dimY);
    // z is crossed because applyClippingValues stores the front slider's fraction in m_clipMin.z
    // and the back slider's in m_clipMax.z. With dimZ 100, back 25 and front 75 are stored as max
    // 0.25 and min 0.75, and come back here as 25 and 75.
    state->zBack = scaled(second.z, dimZ);
    state->zFront = scaled(first.z, dimZ);
    setClippingSliderValues(state->xLeft, state->xRight, state->yBottom, state->yTop, state->zBack,
                            state->zFront);
}

void QTab3DTools::resetClipping()
{
    // Only the spin boxes are written, so the reset depends on the sliders following them. A spin
    // box already at its limit emits nothing.
    ui->m_spinBoxXLeftClipping->setValue(0);
    ui->m_spinBoxXRightClipping->setValue(ui->m_spinBoxXRightClipping->maximum());
    ui->m_spinBoxYBottomClipping->setValue(0);
    ui->m_spinBoxYTopClipping->setValue(ui->m_spinBoxYTopClipping->maximum());
    ui->m_spinBoxZBackClipping->setValue(0);
    ui->m_spinBoxZFrontClipping->setValue(ui->m_spinBoxZFrontClipping->maximum());
}

void QTab3DTools::setEnable3DCursorOnSurface(bool on)
{
    if (m_host == nullptr || !m_host->hasCurrentTab())
        return;
    // A registration view isn't told about the cursor, but its window is still updated below.
    if (!m_host->isCurrentTabRegistration()) {
        if (QWidgetOpenGL3D* view = currentView3D())
            view->setEnable3DCursorOnSurface(on);
    }
    m_host->updateWindow3DInCurrentTab();
}

// ---------------------------------------------------------------------------
// Mouse tools

void QTab3DTools::clickedButtonGroupMouseTools3D(int idButton)
{
    if (QWidgetOpenGLRegistration3D* view = currentRegistrationView3D())
        view->setIdButtomMenuMouseTools(idButton);
    if (QWidgetOpenGL3D* view = currentView3D())
        view->setIdButtomMenuMouseTools(idButton);
}

void QTab3DTools::on_m_pushButtonResetMouseTools3D_clicked()
{
    if (QWidgetOpenGLRegistration3D* view = currentRegistrationView3D())
        view->resetTransformationMouseTools();
    if (QWidgetOpenGL3D* view = currentView3D())
        view->resetTransformationMouseTools();
    ui->m_radioButtonMouseRotation3D->setChecked(true);
    ui->m_radioButtonMouseRotation3D->setFocus();
    // setChecked doesn't emit idClicked, so the handler is called directly; otherwise the view
    // would keep its former tool. checkedId is now the rotation button's -4.
    clickedButtonGroupMouseTools3D(m_buttonGroupMouseTools3D->checkedId());
}

// ---------------------------------------------------------------------------
// Clipping

void QTab3DTools::on_m_sliderClipXLeft_valueChanged(int value)
{
    if (lumo3DToolsState* state = currentState())
        state->xLeft = value;
    // Keeps left at or below right by pushing the right slider along. With left moved to 120 and
    // right at 100, right becomes 120; its slot runs at once, finds that 120 is not below 120,
    // sends the box and stops there. This slot then sends the same box again.
    if (ui->m_sliderClipXRight->value() < value)
        ui->m_sliderClipXRight->setValue(value);
    sendClippingValues();
}

void QTab3DTools::on_m_sliderClipXRight_valueChanged(int value)
{
    if (lumo3DToolsState* state = currentState())
        state->xRight = value;
    // The mirror of the left slot: moving right below left drags left down to the same value, and
    // the equal pair ends the exchange.
    if (value < ui->m_sliderClipXLeft->value())
        ui->m_sliderClipXLeft->setValue(value);
    sendClippingValues();
}

void QTab3DTools::on_m_sliderClipYBottom_valueChanged(int value)
{
    if (lumo3DToolsState* state = currentState())
        state->yBottom = value;
    if (ui->m_sliderClipYTop->value() < value)
        ui->m_sliderClipYTop->setValue(value);
    sendClippingValues();
}

void QTab3DTools::on_m_sliderClipYTop_valueChanged(int value)
{
    if (lumo3DToolsState* state = currentState())
        state->yTop = value;
    if (value < ui->m_sliderClipYBottom->value())
        ui->m_sliderClipYBottom->setValue(value);
    sendClippingValues();
}

void QTab3DTools::on_m_sliderClipZBack_valueChanged(int value)
{
    if (lumo3DToolsState* state = currentState())
        state->zBack = value;
    // The z pair is ordered by slider value, back at or below front, even though the two fractions
    // reach the view crossed.
    if (ui->m_sliderClipZFront->value() < value)
        ui->m_sliderClipZFront->setValue(value);
    sendClippingValues();
}

void QTab3DTools::on_m_sliderClipZFront_valueChanged(int value)
{
    if (lumo3DToolsState* state = currentState())
        state->zFront = value;
    if (value < ui->m_sliderClipZBack->value())
        ui->m_sliderClipZBack->setValue(value);
    sendClippingValues();
}

// Reads the six sliders afresh, so a partner just pushed by the calling slot is included.
void QTab3DTools::sendClippingValues()
{
    // The front slider bounds the view's back plane and the back slider its
    // front plane: the whole z range gives back 1 and front 0.
    applyClippingValues(fractionOf(ui->m_sliderClipXLeft), fractionOf(ui->m_sliderClipXRight),
                        fractionOf(ui->m_sliderClipYBottom), fractionOf(ui->m_sliderClipYTop),
                        fractionOf(ui->m_sliderClipZFront), fractionOf(ui->m_sliderClipZBack));
}

void QTab3DTools::applyClippingValues(float fXLeft, float fXRight, float fYBottom, float fYTop, float fZBack,
                                      float fZFront)
{
    if (m_host == nullptr || !m_host->hasCurrentTab())
        return;
    // The shared box is written from a registration tab at any time, and from a volume tab once a
    // registration is done; before that a volume tab's box stays in its record. m_clipMin.z holds
    // the back value, so with ordered sliders it is not below m_clipMax.z.
    if (m_host->isCurrentTabRegistration() || lumoControl::m_registrationDone) {
        lumoControl::m_clipMin = glm::vec3(fXLeft, fYBottom, fZBack);
        lumoControl::m_clipMax = glm::vec3(fXRight, fYTop, fZFront);
    }
    if (QWidgetOpenGLRegistration3D* view = currentRegistrationView3D())
        view->setClippingValues(fXLeft, fXRight, fYBottom, fYTop, fZBack, fZFront);
    if (QWidgetOpenGL3D* view = currentView3D())
        view->setClippingValues(fXLeft, fXRight, fYBottom, fYTop, fZBack, fZFront);
}

// ---------------------------------------------------------------------------
// 3D cursor

void QTab3DTools::on_m_checkBox_3DCursorOnSurface_clicked()
{
    // clicked comes from the user and not from setChecked, so code that changes the box must call
    // setEnable3DCursorOnSurface itself if the view is to follow.
    setEnable3DCursorOnSurface(ui->m_checkBox_3DCursorOnSurface->isChecked());
}

// ---------------------------------------------------------------------------
// Internal

void QTab3DTools::setEnabledMouseTools(bool on)
{
    ui->m_radioButtonMouseRotation3D->setEnabled(on);
    ui->m_radioButtonMouseMove3D->setEnabled(on);
    ui->m_radioButtonMouseScale3D->setEnabled(on);
    ui->m_pushButtonResetMouseTools3D->setEnabled(on);
}

// Enabling and signal blocking both work from this one list, so a clipping widget left out of it
// would escape both.
QList<QWidget*> QTab3DTools::clippingWidgets() const
{
    return {ui->m_sliderClipXLeft,        ui->m_sliderClipXRight,        ui->m_sliderClipYBottom,
            ui->m_sliderClipYTop,         ui->m_sliderClipZBack,         ui->m_sliderClipZFront,
            ui->m_spinBoxXLeftClipping,   ui->m_spinBoxXRightClipping,   ui->m_spinBoxYBottomClipping,
            ui->m_spinBoxYTopClipping,    ui->m_spinBoxZBackClipping,    ui->m_spinBoxZFrontClipping};
}

void QTab3DTools::setEnabledClipping(bool on)
{
    for (QWidget* widget : clippingWidgets())
        widget->setEnabled(on);
}

// Passing false unblocks at once, whatever earlier calls did, so pairs of these calls must not be
// nested.
void QTab3DTools::blockClippingSignals(bool block)
{
    for (QWidget* widget : clippingWidgets())
        widget->blockSignals(block);
}

void QTab3DTools::setClippingRanges(int dimX, int dimY, int dimZ)
{
    // Lowering a maximum can cut a value and would then run a slot that writes into the record of
    // the tab that has just become current. A slider at 200 cut to a new maximum of 128 would
    // store 128 before updateValuesComponents had read the saved value.
    blockClippingSignals(true);
    ui->m_sliderClipXLeft->setMaximum(dimX);
    ui->m_sliderClipXRight->setMaximum(dimX);
    ui->m_spinBoxXLeftClipping->setMaximum(dimX);
    ui->m_spinBoxXRightClipping->setMaximum(dimX);
    ui->m_sliderClipYBottom->setMaximum(dimY);
    ui->m_sliderClipYTop->setMaximum(dimY);
    ui->m_spinBoxYBottomClipping->setMaximum(dimY);
    ui->m_spinBoxYTopClipping->setMaximum(dimY);
    ui->m_sliderClipZBack->setMaximum(dimZ);
    ui->m_sliderClipZFront->setMaximum(dimZ);
    ui->m_spinBoxZBackClipping->setMaximum(dimZ);
    ui->m_spinBoxZFrontClipping->setMaximum(dimZ);
    blockClippingSignals(false);
}

void QTab3DTools::setClippingSliderValues(int xLeft, int xRight, int yBottom, int yTop, int zBack, int zFront)
{
    // With signals blocked a slider and its spin box can't follow each other, so both are set. The
    // order within a pair isn't enforced either: callers must pass each low value at or below its
    // high one.
    blockClippingSignals(true);
    ui->m_sliderClipXLeft->setValue(xLeft);
    ui->m_spinBoxXLeftClipping->setValue(xLeft);
    ui->m_sliderClipXRight->setValue(xRight);
    ui->m_spinBoxXRightClipping->setValue(xRight);
    ui->m_sliderClipYBottom->setValue(yBottom);
    ui->m_spinBoxYBottomClipping->setValue(yBottom);
    ui->m_sliderClipYTop->setValue(yTop);
    ui->m_spinBoxYTopClipping->setValue(yTop);
    ui->m_sliderClipZBack->setValue(zBack);
    ui->m_spinBoxZBackClipping->setValue(zBack);
    ui->m_sliderClipZFront->setValue(zFront);
    ui->m_spinBoxZFrontClipping->setValue(zFront);
    blockClippingSignals(false);
}
