#ifndef QTABVIEWERTOOLS_H
#define QTABVIEWERTOOLS_H

#include "model/lumoValueScale.h"

#include <QWidget>

#include <array>

namespace Ui {
class QTabViewerTools;
}

class QButtonGroup;
class QWidgetOpenGL2D;
class QWidgetOpenGL3D;
class lumoToolTabHost;
struct lumoViewerToolsState;

// "Viewer Tools" page: voxel order of the current tab's slice views, the
// background-noise thresholds of its 3D view, the 3D render-target size and
// the ray samples. Thresholds, their switch and the voxel order are kept in
// the current tab's record; the two combo boxes are not.
class QTabViewerTools : public QWidget
{
    Q_OBJECT

public:
    QTabViewerTools(QWidget* parent, lumoToolTabHost* host);
    ~QTabViewerTools() override;

    // Voxel-order buttons and the threshold switch (not the threshold
    // widgets, which follow the switch).
    void setEnabledComponents(bool on);
    // A tab was just added and made current: full range, switch off,
    // radiological.
    void initializeComponents(int min, int max);
    // The current tab changed: restore its thresholds, switch and order.
    void updateValuesComponents(int min, int max);
    // The real values of the threshold numbers, which the two spin boxes
    // show (set before the two operations above).
    void setValueScale(const lumoValueScale& scale);

    int getIdNeurological() const { return m_idNeurological; }
    int getIdRadiological() const { return m_idRadiological; }
    QButtonGroup* getButtonGroupVoxelOrderView2D() const { return m_buttonGroupVoxelOrderView2D; }

    // The "Radiological" voxel order is picked.
    bool isRadiological() const;

    Ui::QTabViewerTools* ui;

public slots:
    void on_m_comboBoxFBOSize_activated(int index);
    void clickedGroupVoxelOrder(int idButton);
    void on_m_comboBoxSteps_activated(int index);
    void on_m_hSliderThresholdLower_valueChanged(int value);
    void on_m_checkBoxEnableThreshold_toggled(bool state);
    void on_m_hSliderThresholdUpper_valueChanged(int value);

private:
    void setEnabledThreshold(bool on);
    void blockThresholdSignals(bool block);
    void setThresholdMinimum(int value);
    void setThresholdMaximum(int value);
    void setThresholdLowerValue(int value);
    void setThresholdUpperValue(int value);

    bool hasCurrentTab() const;
    // Null without a current tab or on a registration tab.
    QWidgetOpenGL3D* currentView3D() const;
    // Axial, sagittal, coronal; nulls as for currentView3D.
    std::array<QWidgetOpenGL2D*, 3> currentViews2D() const;
    lumoViewerToolsState* currentState() const;

    lumoToolTabHost* m_host = nullptr;
    QButtonGroup* m_buttonGroupVoxelOrderView2D = nullptr;
    int m_idNeurological = -3;
    int m_idRadiological = -2;
};

#endif
