#ifndef QDIALOG_DIGITIZER_H
#define QDIALOG_DIGITIZER_H

// The stylus tracker's tool dialog: connection and reset of the tracker,
// calibration points on the volume and on the patient, calibration and
// synchronisation of the stylus with the 3D cursor, per volume tab.

#include <QDialog>
#include <QHash>
#include <QList>

#include <memory>

#include "QMarker/ui/lumoMarkerHost.h"

#include <glm/glm.hpp>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMouseEvent;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimer;
class QWidget;
class QDialogConnectionSetting;
class lumoAcquisition;
class lumoCalibrationRun;
class lumoTrackerResetCycle;

namespace Ui {
class QDialogDigitizer;
}
class lumoDigitizerLink;
class lumoMarkerSet3D;
class lumoOncePerTurn;
class lumoRender3D;

class QDialogDigitizer : public QDialog
{
    Q_OBJECT

public:
    // host gives the main window's tabs and views; the dialog owns it.
    QDialogDigitizer(QWidget* parent, lumoMarkerHost* host);
    ~QDialogDigitizer() override;

    lumoDigitizerLink* digitizerLink() const { return m_link; }
    QDialogConnectionSetting* connectionSetting() const { return m_connectionSetting; }
    bool isSynchronized() const { return m_synchronized; }
    bool isCalibrated() const;
    glm::mat4 calibrationMatrix() const;
    QList<glm::vec3> pointsOnVolume() const;
    QList<glm::vec3> pointsOnPatient() const;
    lumoMarkerSet3D* markerSet() const { return m_markerSet; }
    glm::vec3 digitizerToVolume(const glm::vec3& p) const;
    glm::vec3 scaleByVolumeExtent(const glm::vec3& p) const;
    // The tick of the reset cycle in ms (500, or LUMO_TRACKER_TICK_MS).
    int resetTick() const;
    QString stateText() const;
    QString ledName() const { return m_ledName; }
    // Whether points or a calibration are kept for the tab of an id.
    bool keepsStateOfTab(lumoTabId id) const { return m_tabs.contains(id); }

    // Connection page.
    QTabWidget* tabWidgetDigitizer;
    QLineEdit* m_lineEditPortDevice;
    QPushButton* pushButton;
    QLabel* m_label_led;
    QPushButton* m_pushButtonConnect;
    QPushButton* m_pushButtonDisconnect;
    QPushButton* m_pushButtonResetTracker;
    QGroupBox* m_groupBoxStateAndSettings;
    QLineEdit* m_lineEditStatusTracker;
    QLineEdit* m_lineEditStationFound;
    QPushButton* m_pushButtonUpdateStateTracker;
    QGroupBox* m_groupBoxTrackcing_ControlsAndDataOutput;
    QPushButton* m_pushButtonGetPosition;
    QCheckBox* m_checkBoxEnableButtonTracker;
    QPlainTextEdit* m_plainTextEditOuputPositionTest;
    // Calibration page.
    QTabWidget* tabWidgetPointsOnVolume;
    QWidget* tabPointsOnVolume;
    QTabWidget* tabWidgetPointsOnPatient;
    QWidget* tabPointsOnPatient;
    QSpinBox* m_spinBNumberPointsForCalibration;
    QPushButton* m_pushBStartSelectionPointsOnVolume;
    QPushButton* m_pushBResetCancelPointsOnVolume;
    QLineEdit* m_lineENumberPointsEnteredOnVolume;
    QPushButton* m_pBLoadPointsOnVolume;
    QPushButton* m_pBSavePointsOnVolume;
    QSpinBox* m_spinBSelectPointAddedOnVolume;
    QPushButton* m_pushBModifyPointOnVolume;
    QPushButton* m_pushBRemoveLastPointOnVolume;
    QLineEdit* m_lineENumberPoints;
    QPushButton* m_pushBStartSelectionPointsOnPatient;
    QPushButton* m_pushBResetCancelPointsOnPatient;
    QLineEdit* m_lineENumberPointsEnteredOnPatient;
    QPushButton* m_pushBRemoveLastPointOnPatient;
    QSpinBox* m_spinBSelectPointAddedOnPatient;
    QPushButton* m_pushBModifyPointOnPatient;
    QCheckBox* m_checkBoxViewCalibrationPoints;
    QPushButton* m_pButtonCalibrateDigitizer;
    QCheckBox* m_checkBoxSynchronizeWithCursor;
    QCheckBox* m_cBStylusCursorTest;
    // The last calibration's residual and kept points.
    QLabel* m_labelCalibrationResult;

signals:
    void buttonPressed(glm::vec3 point);

public slots:
    void mousePressEvent3D(QMouseEvent* event, lumoRender3D* renderer);
    void initializingGlobalComponents(lumoAcquisition* acquisition);
    void enablingGlobalComponents(bool enable);
    void fromButtonClick(glm::vec3 p);
    void tabChanged(int index);
    // The tab of an id is gone: what was kept for it goes too, and the
    // dialog takes up the current tab when it was bound to that one.
    void tabRemoved(lumoTabId id);
    void on_m_pushBStartSelectionPointsOnVolume_clicked();
    void on_m_pushBResetCancelPointsOnVolume_clicked();
    void on_m_pushBRemoveLastPointOnVolume_clicked();
    void on_m_pushBModifyPointOnVolume_clicked();
    void on_m_pushBStartSelectionPointsOnPatient_clicked();
    void on_m_pushBRemoveLastPointOnPatient_clicked();
    void on_pushButton_clicked();
    void on_m_pushButtonResetTracker_clicked();
    void on_m_pushButtonUpdateStateTracker_clicked();
    void on_m_pushButtonConnect_clicked();
    void on_m_pushButtonDisconnect_clicked();
    void on_m_pushButtonGetPosition_clicked();
    void resetTracker();
    void on_m_pButtonCalibrateDigitizer_clicked();
    void on_m_pushBResetCancelPointsOnPatient_clicked();
    void enteringPointsOnPatientForCalibration(glm::vec3 p);
    void on_m_checkBoxEnableButtonTracker_clicked();
    void on_m_pushBModifyPointOnPatient_clicked();
    void on_m_checkBoxSynchronizeWithCursor_clicked();
    void on_m_checkBoxViewCalibrationPoints_clicked();
    void on_m_pBLoadPointsOnVolume_clicked();
    void on_m_pBSavePointsOnVolume_clicked();
    void on_m_cBStylusCursorTest_clicked();
    // The main window closes: a running calibration is stopped, the port
    // closed.
    void closingApplication();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // A user's click or key acts after the presses that came before it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Calibration state of one volume tab.
    struct TabState
    {
        QList<glm::vec3> volume;
        QList<glm::vec3> patient;
        glm::mat4 matrix{1.0f};
        bool calibrated = false;
        // The calibration's result text; whether presses drive the cursor
        // and whether the cursor then keeps to the surface.
        QString report;
        bool synchronized = false;
        bool cursorTest = false;
        // The number of calibration points chosen.
        int points = 0;
    };

    void buildForm();
    TabState* current();
    const TabState* current() const;
    void takeUpTab(int index);
    void showPointCountOfTab(const TabState& state);
    // The volume tab whose 3D view a renderer draws (0 for none).
    lumoTabId tabOfRenderer(const lumoRender3D* renderer) const;
    void setConnectedState(bool connected);
    void setLed(const QString& name);
    void showTrackerState(const QString& text);
    void showTrackerState(int station, const QString& text);
    void setSelectingPointsOnVolume(bool on);
    void setSelectingPointsOnPatient(bool on);
    void enableModifyPointOnVolume(bool e);
    void enableModifyPointOnPatient(bool e);
    void resetVolumeControls();
    void resetPatientControls();
    void clearVolumePage();
    void clearPatientPage();
    void enableSynchronization(bool e);
    void enablePointControls(bool e);
    // Calibration of the current tab no longer holds.
    void invalidateCalibration();
    void endSynchronization();
    // The controls show the calibration, report and synchronisation of the
    // current tab, and presses follow them.
    void showStateOfTab();
    void showReport(const QString& text);
    void commonOpening();
    void applyVisualization();
    void pickPointOnVolume();
    void resetVolumePoints(bool keepN);
    void resetPatientPoints(bool keepN);
    void calibrate(int n);
    void handlePress(const glm::vec3& p);
    void synchronisedPress(const glm::vec3& p, bool emitSignal);
    void stopResetCycle();
    void onDeviceLost(const QString& reason);
    void onPressRefused(const QString& why);
    void updateViews();
    // A repaint (following the cursor, when asked) at the next turn of the
    // event loop, once for every press handled before it.
    void repaintAfterPress(bool followCursor);
    void repaintOnce();
    void alert(const QString& title, const QString& text);

    std::unique_ptr<Ui::QDialogDigitizer> m_ui;
    std::shared_ptr<lumoCalibrationRun> m_run;
    bool m_closing = false;
    std::unique_ptr<lumoMarkerHost> m_host;
    QDialogConnectionSetting* m_connectionSetting;
    lumoDigitizerLink* m_link;
    // The bound tab: its id, 3D renderer and digitizer marker set.
    lumoTabId m_boundTab = 0;
    lumoRender3D* m_render3D = nullptr;
    lumoMarkerSet3D* m_markerSet = nullptr;
    // By tab id; an entry goes with its tab.
    QHash<lumoTabId, TabState> m_tabs;
    bool m_selectingPointsOnVolume = false;
    bool m_selectingPointsOnPatient = false;
    bool m_modifyingPointOnVolume = false;
    bool m_modifyingPointOnPatient = false;
    glm::vec4 m_colorPoint{0.0f, 0.0f, 0.5f, 0.5f};
    glm::vec4 m_colorSelectedOnVolume{0.0f, 1.0f, 1.0f, 1.0f};
    glm::vec4 m_colorEnteredOnPatient{0.0f, 0.5f, 0.0f, 0.5f};
    glm::vec4 m_colorSelectedOnPatient{1.0f, 1.0f, 0.0f, 1.0f};
    lumoTrackerResetCycle* m_resetCycle = nullptr;
    QString m_ledName;
    bool m_synchronized = false;
    glm::vec3 m_lastStylusPoint{0.0f};
    bool m_inPress = false;
    bool m_followQueued = false;
    std::unique_ptr<lumoOncePerTurn> m_repaintOnce;
    int m_currentTab = -1;
};

#endif
