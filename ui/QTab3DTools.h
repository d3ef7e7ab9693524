#ifndef QTAB3DTOOLS_H
#define QTAB3DTOOLS_H

#include <QList>
#include <QWidget>

namespace Ui {
class QTab3DTools;
}

class QButtonGroup;
class QCheckBox;
class QWidgetOpenGL3D;
class QWidgetOpenGLRegistration3D;
class lumoToolTabHost;
struct lumo3DToolsState;

// "3D Tools" page: mouse tool and reset of the current tab's 3D view, the 3D
// cursor on the volume surface and the six clipping sliders (kept ordered in
// pairs). The per-tab slider values live in the current tab's record.
class QTab3DTools : public QWidget
{
    Q_OBJECT

public:
    QTab3DTools(QWidget* parent, lumoToolTabHost* host);
    ~QTab3DTools() override;

    // Mouse-tool buttons, clipping sliders and spin boxes, and the cursor box.
    void setEnabledComponents(bool on);
    // A tab was just added and made current: whole box, cursor off.
    void initializeComponents(int dimX, int dimY, int dimZ);
    // The current tab changed: restore its box (nothing is sent to the view).
    void updateValuesComponents(int dimX, int dimY, int dimZ);
    // Whole box, with signals flowing (each slider's slot runs).
    void resetClipping();
    void setEnable3DCursorOnSurface(bool on);

    Ui::QTab3DTools* ui;
    QCheckBox* get3DCursorCheckBox() const;
    // The "3D Cursor" box: checked state (signals flowing) and whether it
    // can be used.
    bool is3DCursorChecked() const;
    void set3DCursorChecked(bool on);
    void set3DCursorEnabled(bool on);
    // The mouse-tool buttons and their reset, enabled again.
    void enableMouseTools();
    // Moves the clipping slider that follows a slice (a lumoFocusView 2D
    // orientation) while the 2D tools keep the box in step with the slices.
    void clipToSlice(int orientation, int value, int sagittalMaximum, bool radiological);
    QButtonGroup* getButtonGroupMouseTools3D() const { return m_buttonGroupMouseTools3D; }

signals:
    // The "3D Cursor" box was checked or unchecked.
    void cursorOnSurfaceToggled(bool on);

public slots:
    void clickedButtonGroupMouseTools3D(int idButton);
    void on_m_pushButtonResetMouseTools3D_clicked();
    void on_m_sliderClipXLeft_valueChanged(int value);
    void on_m_sliderClipXRight_valueChanged(int value);
    void on_m_sliderClipYBottom_valueChanged(int value);
    void on_m_sliderClipYTop_valueChanged(int value);
    void on_m_sliderClipZBack_valueChanged(int value);
    void on_m_sliderClipZFront_valueChanged(int value);
    void on_m_checkBox_3DCursorOnSurface_clicked();

private:
    void setEnabledMouseTools(bool on);
    void setEnabledClipping(bool on);
    // The six sliders and six spin boxes.
    QList<QWidget*> clippingWidgets() const;
    void blockClippingSignals(bool block);
    void setClippingRanges(int dimX, int dimY, int dimZ);
    void setClippingSliderValues(int xLeft, int xRight, int yBottom, int yTop, int zBack, int zFront);
    void applyClippingValues(float fXLeft, float fXRight, float fYBottom, float fYTop, float fZBack,
                             float fZFront);
    // Fractions of the six sliders, sent in the order the view expects.
    void sendClippingValues();

    // Null without a current tab or on a registration tab.
    QWidgetOpenGL3D* currentView3D() const;
    // Null without a current registration tab.
    QWidgetOpenGLRegistration3D* currentRegistrationView3D() const;
    // Null without a current tab (or when its record is missing).
    lumo3DToolsState* currentState() const;

    lumoToolTabHost* m_host = nullptr;
    QButtonGroup* m_buttonGroupMouseTools3D = nullptr;
};

#endif
