#ifndef QTAB2DTOOLS_H
#define QTAB2DTOOLS_H

#include <QWidget>

#include <array>

namespace Ui {
class QTab2DTools;
}

class QButtonGroup;
class QTab3DTools;
class QWidgetOpenGL2D;
class QWidgetOpenGLRegistration2D;
class lumoToolTabHost;
struct lumo2DToolsState;

// "2D Tools" page: mouse tool and reset of the current tab's three slice
// views, their slices (optionally cutting the 3D view through the 3D tools
// tab's clipping sliders), the 2D cursor and the two plane tools. The per-tab
// slices and sync switch live in the current tab's record.
// The host's 3D tools tab must exist before this tab is made.
class QTab2DTools : public QWidget
{
    Q_OBJECT

public:
    QTab2DTools(QWidget* parent, lumoToolTabHost* host);
    ~QTab2DTools() override;

    void setEnabledComponents(bool on);
    // A tab was just added and made current: middle slices, sync off.
    void initializeComponents(int dimX, int dimY, int dimZ);
    // The current tab changed: restore its slices and sync switch.
    void updateValuesComponents(int dimX, int dimY, int dimZ);
    // Moves the slice sliders to the slices last shown per orientation.
    void setSlicesFromCursor();
    // Runs the sync slot with the check box's state (unused).
    void applySynchronizeWithClipping();

    // The form; the main window's slice player moves its slice sliders.
    Ui::QTab2DTools* ui;
    QButtonGroup* getButtonGroupMouseTools2D() const { return m_buttonGroupMouseTools2D; }

public slots:
    void clickedButtonGroupMouseTools2D(int idButton);
    void on_m_sliderAxialSlice_valueChanged(int value);
    void updateCursorStateToggled(bool state);
    void on_m_checkBoxCursor_toggled(bool state);
    void on_m_pushButtonResetMouseTools2D_clicked();
    void on_m_checkBoxMouseRotationPlane2D_toggled(bool state);
    void on_m_checkBoxMouseMovePlane2D_toggled(bool state);
    void on_m_sliderSagitalSlice_valueChanged(int value);
    void on_m_sliderCoronalSlice_valueChanged(int value);
    void on_m_checkBoxSynchronizeWithClipping_toggled(bool state);
    void on_m_pushButtonResetSlices_clicked();
    void on_m_sliderAxialSlice_sliderPressed();
    void on_m_sliderSagitalSlice_sliderPressed();
    void on_m_sliderCoronalSlice_sliderPressed();

private:
    bool cursorOn3D() const;
    // Hands a slice to the current tab's view of an orientation, as the
    // registration state allows; false when no view may be told yet.
    bool sendSlice(int orientation, int value);
    // Tells the current tab's slice views whether the 2D cursor is shown.
    void sendCursorState();
    void setEnabledMouseTools(bool on);
    void setEnabledSlices(bool on);
    void blockSliceSignals(bool block);
    void setSliceRanges(int dimX, int dimY, int dimZ);
    void setSliceValues(int sagittal, int coronal, int axial);
    void resetSlices();
    void setSlicesToClipStart();
    void resetViewTransformations();
    // Common path of the three slice slots (orientation 0 axial, 1 sagittal,
    // 2 coronal).
    void sliceMoved(int orientation, int value);

    // Axial, sagittal, coronal views of the current volume tab; nulls
    // without a current tab or on a registration tab.
    std::array<QWidgetOpenGL2D*, 3> currentViews2D() const;
    // The same of the current registration tab.
    std::array<QWidgetOpenGLRegistration2D*, 3> currentRegistrationViews2D() const;
    QTab3DTools* tab3DTools() const;
    bool hasCurrentTab() const;
    lumo2DToolsState* currentState() const;

    lumoToolTabHost* m_host = nullptr;
    QButtonGroup* m_buttonGroupMouseTools2D = nullptr;
};

#endif
