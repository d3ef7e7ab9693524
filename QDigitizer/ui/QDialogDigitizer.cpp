#include "QDigitizer/ui/QDialogDigitizer.h"

#include "QDigitizer/ui/QDialogConnectionSetting.h"
#include "QMarker/ui/lumoDigitizerLink.h"
#include "QMarker/ui/lumoMarkerFiles.h"
#include "QMarker/ui/lumoMarkerHost.h"
#include "QMarker/ui/lumoMarkerSet3D.h"
#include "QMarker/ui/lumoMarkerText.h"
#include "icp/bridgeInterface.h"
#include "renderer/lumoControl.h"
#include "renderer/lumoRenderHelpers.h"
#include "renderer/render/lumoRender3D.h"
#include "ui/lumoDialogs.h"
#include "utilities/lumoEnvironment.h"

#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace
{
// Nominal length of one reset tick: the cycle's texts and LED follow it
// whatever the real tick (LUMO_TRACKER_TICK_MS) is.
constexpr int kResetStep = 500;
constexpr int kMinPoints = 4;
constexpr int kMaxPoints = 16;
constexpr int kOutputLines = 1000;
// Longest wait for a stopped calibration when the program ends.
constexpr int kStopWaitMs = 800;
const char* const kWaitText = "Wait for the device status";
const char* const kNotConnected =
    "The digitizer is not connected. \nPlease re-configure the connection and try to connect it again.";

int tickFromEnvironment()
{
    return static_cast<int>(lumoEnvironment::integerIn("LUMO_TRACKER_TICK_MS", 1, 60000, kResetStep));
}

QString text(const glm::vec3& v)
{
    return QString::fromStdString(vec3Text(v));
}
} // namespace

QDialogDigitizer::QDialogDigitizer(QWidget* parent, lumoMarkerHost* host)
    : QDialog(parent), m_host(host), m_link(new lumoDigitizerLink(this)), m_resetTimer(new QTimer(this)),
      m_resetTick(tickFromEnvironment())
{
    buildForm();
    m_connectionSetting = new QDialogConnectionSetting(this);
    m_connectionSetting->hide();
    lumoTrackerProtocol* tracker = m_connectionSetting->tracker();
    connect(tracker, &lumoTrackerProtocol::buttonPressed, this, &QDialogDigitizer::fromButtonClick);
    connect(tracker, &lumoTrackerProtocol::pressRefused, this, &QDialogDigitizer::onPressRefused);
    connect(tracker, &lumoTrackerProtocol::deviceLost, this, &QDialogDigitizer::onDeviceLost);
    setEnabled(false);
    m_resetTimer->setObjectName("m_resetTimer");
    connect(m_resetTimer, &QTimer::timeout, this, &QDialogDigitizer::resetTracker);
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint);
    setConnectedState(false);
    enablePointControls(false);
}

QDialogDigitizer::~QDialogDigitizer() = default;

void QDialogDigitizer::buildForm()
{
    setObjectName("QDialogDigitizer");
    setWindowTitle("Dialog");
    resize(347, 452);
    auto button = [this](const char* name, const char* label) {
        auto* b = new QPushButton(label, this);
        b->setObjectName(name);
        return b;
    };
    auto lineEdit = [this](const char* name, const char* value) {
        auto* e = new QLineEdit(value, this);
        e->setObjectName(name);
        e->setReadOnly(true);
        return e;
    };
    auto spin = [this](const char* name, int lo, int hi) {
        auto* s = new QSpinBox(this);
        s->setObjectName(name);
        s->setRange(lo, hi);
        return s;
    };
    auto check = [this](const char* name, const char* label) {
        auto* c = new QCheckBox(label, this);
        c->setObjectName(name);
        return c;
    };

    tabWidgetDigitizer = new QTabWidget(this);
    tabWidgetDigitizer->setObjectName("tabWidgetDigitizer");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabWidgetDigitizer);

    // Calibration page.
    auto* tabCalibration = new QWidget;
    tabCalibration->setObjectName("tabCalibration");
    auto* calibration = new QVBoxLayout(tabCalibration);
    tabWidgetPointsOnVolume = new QTabWidget;
    tabWidgetPointsOnVolume->setObjectName("tabWidgetPointsOnVolume");
    tabPointsOnVolume = new QWidget;
    tabPointsOnVolume->setObjectName("tabPointsOnVolume");
    m_spinBNumberPointsForCalibration = spin("m_spinBNumberPointsForCalibration", kMinPoints, kMaxPoints);
    m_pushBStartSelectionPointsOnVolume = button("m_pushBStartSelectionPointsOnVolume", "Start");
    m_pushBResetCancelPointsOnVolume = button("m_pushBResetCancelPointsOnVolume", "Reset/Cancel");
    m_lineENumberPointsEnteredOnVolume = lineEdit("m_lineENumberPointsEnteredOnVolume", "0");
    m_pBLoadPointsOnVolume = button("m_pBLoadPointsOnVolume", "Load");
    m_pBSavePointsOnVolume = button("m_pBSavePointsOnVolume", "Save");
    m_spinBSelectPointAddedOnVolume = spin("m_spinBSelectPointAddedOnVolume", 1, kMaxPoints);
    m_pushBModifyPointOnVolume = button("m_pushBModifyPointOnVolume", "Modify selected point");
    m_pushBRemoveLastPointOnVolume = button("m_pushBRemoveLastPointOnVolume", "Remove last point");
    {
        auto* grid = new QGridLayout(tabPointsOnVolume);
        grid->addWidget(new QLabel("Number points"), 0, 0);
        grid->addWidget(m_spinBNumberPointsForCalibration, 0, 1);
        grid->addWidget(m_pushBStartSelectionPointsOnVolume, 0, 2);
        grid->addWidget(m_pushBResetCancelPointsOnVolume, 0, 3);
        grid->addWidget(new QLabel("Points entered"), 1, 0);
        grid->addWidget(m_lineENumberPointsEnteredOnVolume, 1, 1);
        grid->addWidget(m_pBLoadPointsOnVolume, 1, 2);
        grid->addWidget(m_pBSavePointsOnVolume, 1, 3);
        auto* group = new QGroupBox("Modify calibration points");
        group->setObjectName("m_groupBoxModifyPV");
        auto* row = new QHBoxLayout(group);
        row->addWidget(new QLabel("Select  point"));
        row->addWidget(m_spinBSelectPointAddedOnVolume);
        row->addWidget(m_pushBModifyPointOnVolume);
        row->addWidget(m_pushBRemoveLastPointOnVolume);
        grid->addWidget(group, 2, 0, 1, 4);
    }
    tabWidgetPointsOnVolume->addTab(tabPointsOnVolume, "Points on Volume");
    tabWidgetPointsOnPatient = new QTabWidget;
    tabWidgetPointsOnPatient->setObjectName("tabWidgetPointsOnPatient");
    tabPointsOnPatient = new QWidget;
    tabPointsOnPatient->setObjectName("tabPointsOnPatient");
    m_lineENumberPoints = lineEdit("m_lineENumberPoints", "0");
    m_pushBStartSelectionPointsOnPatient = button("m_pushBStartSelectionPointsOnPatient", "Start");
    m_pushBResetCancelPointsOnPatient = button("m_pushBResetCancelPointsOnPatient", "Reset/Cancel");
    m_lineENumberPointsEnteredOnPatient = lineEdit("m_lineENumberPointsEnteredOnPatient", "0");
    m_pushBRemoveLastPointOnPatient = button("m_pushBRemoveLastPointOnPatient", "Remove last point");
    m_spinBSelectPointAddedOnPatient = spin("m_spinBSelectPointAddedOnPatient", 1, kMaxPoints);
    m_pushBModifyPointOnPatient = button("m_pushBModifyPointOnPatient", "Modify selected point");
    {
        auto* grid = new QGridLayout(tabPointsOnPatient);
        grid->addWidget(new QLabel("Number points"), 0, 0);
        grid->addWidget(m_lineENumberPoints, 0, 1);
        grid->addWidget(m_pushBStartSelectionPointsOnPatient, 0, 2);
        grid->addWidget(m_pushBResetCancelPointsOnPatient, 0, 3);
        grid->addWidget(new QLabel("Number of points entered"), 1, 0);
        grid->addWidget(m_lineENumberPointsEnteredOnPatient, 1, 1);
        grid->addWidget(m_pushBRemoveLastPointOnPatient, 1, 2);
        auto* group = new QGroupBox("Modify calibration points");
        group->setObjectName("m_groupBoxModifyPP");
        auto* row = new QHBoxLayout(group);
        row->addWidget(new QLabel("Select  point"));
        row->addWidget(m_spinBSelectPointAddedOnPatient);
        row->addWidget(m_pushBModifyPointOnPatient);
        grid->addWidget(group, 2, 0, 1, 4);
    }
    tabWidgetPointsOnPatient->addTab(tabPointsOnPatient, "Point on Patient");
    m_checkBoxViewCalibrationPoints = check("m_checkBoxViewCalibrationPoints",
                                            "Enable visualization of the calibration points.");
    m_checkBoxViewCalibrationPoints->setChecked(true);
    m_pButtonCalibrateDigitizer = button("m_pButtonCalibrateDigitizer", "calibrate");
    m_checkBoxSynchronizeWithCursor = check("m_checkBoxSynchronizeWithCursor", "Synchronizate");
    m_cBStylusCursorTest = check("m_cBStylusCursorTest", "Stylus-Cursor test");
    m_cBStylusCursorTest->setEnabled(false);
    m_labelCalibrationResult = new QLabel;
    m_labelCalibrationResult->setObjectName("m_labelCalibrationResult");
    m_labelCalibrationResult->setWordWrap(true);
    auto* frameCalibration = new QFrame;
    frameCalibration->setObjectName("m_frameCalibration");
    {
        auto* row = new QHBoxLayout(frameCalibration);
        row->addWidget(m_pButtonCalibrateDigitizer);
        row->addWidget(m_checkBoxSynchronizeWithCursor);
        row->addWidget(m_cBStylusCursorTest);
    }
    calibration->addWidget(tabWidgetPointsOnVolume);
    calibration->addWidget(tabWidgetPointsOnPatient);
    calibration->addWidget(m_checkBoxViewCalibrationPoints);
    calibration->addWidget(frameCalibration);
    calibration->addWidget(m_labelCalibrationResult);
    calibration->addStretch();
    tabWidgetDigitizer->addTab(tabCalibration, "Calibration");

    // Connection page.
    auto* tabConnection = new QWidget;
    tabConnection->setObjectName("tabConnection");
    auto* connection = new QVBoxLayout(tabConnection);
    auto* groupConnection = new QGroupBox("Selecting device and connection");
    groupConnection->setObjectName("m_groupBoxConnection");
    m_lineEditPortDevice = lineEdit("m_lineEditPortDevice", "");
    m_lineEditPortDevice->setMaximumWidth(100);
    pushButton = button("pushButton", "Setting serial port");
    {
        auto* row = new QHBoxLayout(groupConnection);
        row->addWidget(new QLabel("Current port device"));
        row->addWidget(m_lineEditPortDevice);
        row->addWidget(pushButton);
    }
    auto* groupOptions = new QGroupBox("Connect options");
    groupOptions->setObjectName("groupBox_15");
    m_label_led = new QLabel;
    m_label_led->setObjectName("m_label_led");
    m_pushButtonConnect = button("m_pushButtonConnect", "Connect");
    m_pushButtonDisconnect = button("m_pushButtonDisconnect", "Disconnect");
    m_pushButtonResetTracker = button("m_pushButtonResetTracker", "Reset tracker");
    {
        auto* row = new QHBoxLayout(groupOptions);
        row->addWidget(m_label_led);
        row->addWidget(m_pushButtonConnect);
        row->addWidget(m_pushButtonDisconnect);
        row->addWidget(m_pushButtonResetTracker);
    }
    m_groupBoxStateAndSettings = new QGroupBox("Get state digitizer");
    m_groupBoxStateAndSettings->setObjectName("m_groupBoxStateAndSettings");
    m_lineEditStatusTracker = lineEdit("m_lineEditStatusTracker", "");
    m_lineEditStationFound = lineEdit("m_lineEditStationFound", "");
    m_pushButtonUpdateStateTracker = button("m_pushButtonUpdateStateTracker", "Refresh state");
    {
        auto* grid = new QGridLayout(m_groupBoxStateAndSettings);
        grid->addWidget(new QLabel("Informations"), 0, 0);
        grid->addWidget(m_lineEditStatusTracker, 0, 1, 1, 2);
        grid->addWidget(new QLabel("Stations found"), 1, 0);
        grid->addWidget(m_lineEditStationFound, 1, 1);
        grid->addWidget(m_pushButtonUpdateStateTracker, 1, 2);
    }
    m_groupBoxTrackcing_ControlsAndDataOutput = new QGroupBox("Setting and test the tracker:");
    m_groupBoxTrackcing_ControlsAndDataOutput->setObjectName("m_groupBoxTrackcing_ControlsAndDataOutput");
    m_pushButtonGetPosition = button("m_pushButtonGetPosition", "Get  position");
    m_checkBoxEnableButtonTracker = check("m_checkBoxEnableButtonTracker", "Enable button point/track");
    m_checkBoxEnableButtonTracker->setChecked(true);
    m_plainTextEditOuputPositionTest = new QPlainTextEdit;
    m_plainTextEditOuputPositionTest->setObjectName("m_plainTextEditOuputPositionTest");
    m_plainTextEditOuputPositionTest->setMaximumHeight(50);
    // Refused records are appended here: keep the last lines only.
    m_plainTextEditOuputPositionTest->setMaximumBlockCount(kOutputLines);
    {
        auto* box = new QVBoxLayout(m_groupBoxTrackcing_ControlsAndDataOutput);
        auto* row = new QHBoxLayout;
        row->addWidget(m_pushButtonGetPosition);
        row->addWidget(m_checkBoxEnableButtonTracker);
        box->addLayout(row);
        box->addWidget(m_plainTextEditOuputPositionTest);
    }
    connection->addWidget(groupConnection);
    connection->addWidget(groupOptions);
    connection->addWidget(m_groupBoxStateAndSettings);
    connection->addWidget(m_groupBoxTrackcing_ControlsAndDataOutput);
    connection->addStretch();
    tabWidgetDigitizer->addTab(tabConnection, "Connection");

    const std::pair<QPushButton*, void (QDialogDigitizer::*)()> clicks[] = {
        {m_pushBStartSelectionPointsOnVolume, &QDialogDigitizer::on_m_pushBStartSelectionPointsOnVolume_clicked},
        {m_pushBResetCancelPointsOnVolume, &QDialogDigitizer::on_m_pushBResetCancelPointsOnVolume_clicked},
        {m_pushBRemoveLastPointOnVolume, &QDialogDigitizer::on_m_pushBRemoveLastPointOnVolume_clicked},
        {m_pushBModifyPointOnVolume, &QDialogDigitizer::on_m_pushBModifyPointOnVolume_clicked},
        {m_pushBStartSelectionPointsOnPatient, &QDialogDigitizer::on_m_pushBStartSelectionPointsOnPatient_clicked},
        {m_pushBRemoveLastPointOnPatient, &QDialogDigitizer::on_m_pushBRemoveLastPointOnPatient_clicked},
        {pushButton, &QDialogDigitizer::on_pushButton_clicked},
        {m_pushButtonResetTracker, &QDialogDigitizer::on_m_pushButtonResetTracker_clicked},
        {m_pushButtonUpdateStateTracker, &QDialogDigitizer::on_m_pushButtonUpdateStateTracker_clicked},
        {m_pushButtonConnect, &QDialogDigitizer::on_m_pushButtonConnect_clicked},
        {m_pushButtonDisconnect, &QDialogDigitizer::on_m_pushButtonDisconnect_clicked},
        {m_pushButtonGetPosition, &QDialogDigitizer::on_m_pushButtonGetPosition_clicked},
        {m_pButtonCalibrateDigitizer, &QDialogDigitizer::on_m_pButtonCalibrateDigitizer_clicked},
        {m_pushBResetCancelPointsOnPatient, &QDialogDigitizer::on_m_pushBResetCancelPointsOnPatient_clicked},
        {m_pushBModifyPointOnPatient, &QDialogDigitizer::on_m_pushBModifyPointOnPatient_clicked},
        {m_pBLoadPointsOnVolume, &QDialogDigitizer::on_m_pBLoadPointsOnVolume_clicked},
        {m_pBSavePointsOnVolume, &QDialogDigitizer::on_m_pBSavePointsOnVolume_clicked},
    };
    for (const auto& c : clicks)
        connect(c.first, &QPushButton::clicked, this, c.second);
    const std::pair<QCheckBox*, void (QDialogDigitizer::*)()> checks[] = {
        {m_checkBoxEnableButtonTracker, &QDialogDigitizer::on_m_checkBoxEnableButtonTracker_clicked},
        {m_checkBoxSynchronizeWithCursor, &QDialogDigitizer::on_m_checkBoxSynchronizeWithCursor_clicked},
        {m_checkBoxViewCalibrationPoints, &QDialogDigitizer::on_m_checkBoxViewCalibrationPoints_clicked},
        {m_cBStylusCursorTest, &QDialogDigitizer::on_m_cBStylusCursorTest_clicked},
    };
    for (const auto& c : checks)
        connect(c.first, &QCheckBox::clicked, this, c.second);
}

// ---- per-tab state ----

QDialogDigitizer::TabState* QDialogDigitizer::current()
{
    auto it = m_tabs.find(m_render3D);
    return (m_render3D != nullptr && it != m_tabs.end()) ? &it.value() : nullptr;
}

const QDialogDigitizer::TabState* QDialogDigitizer::current() const
{
    auto it = m_tabs.find(m_render3D);
    return (m_render3D != nullptr && it != m_tabs.end()) ? &it.value() : nullptr;
}

bool QDialogDigitizer::isCalibrated() const
{
    const TabState* s = current();
    return s != nullptr && s->calibrated;
}

glm::mat4 QDialogDigitizer::calibrationMatrix() const
{
    const TabState* s = current();
    return s != nullptr ? s->matrix : glm::mat4(1.0f);
}

QList<glm::vec3> QDialogDigitizer::pointsOnVolume() const
{
    const TabState* s = current();
    return s != nullptr ? s->volume : QList<glm::vec3>();
}

QList<glm::vec3> QDialogDigitizer::pointsOnPatient() const
{
    const TabState* s = current();
    return s != nullptr ? s->patient : QList<glm::vec3>();
}

void QDialogDigitizer::initializingGlobalComponents(lumoAcquisition*)
{
    takeUpTab(m_host->getCurrentTabIndex());
}

void QDialogDigitizer::takeUpTab(int index)
{
    lumoRender3D* r = nullptr;
    lumoRender2D *s = nullptr, *c = nullptr, *a = nullptr;
    endSynchronization();
    if (!m_host->getVolumeTabRenderers(index, r, s, c, a) || r == nullptr || r->getMarkerSetDigitizer() == nullptr) {
        // Registration tabs carry no calibration.
        tabChanged(index);
        return;
    }
    m_currentTab = index;
    m_render3D = r;
    m_markerSet = r->getMarkerSetDigitizer();
    m_markerSet->setRadius(0.025f);
    m_markerSet->setFixedFontSize(true);
    m_markerSet->setFontSize(0.035f);
    if (!m_tabs.contains(r))
        m_tabs.insert(r, TabState());
    enablePointControls(true);
    resetVolumeControls();
    clearVolumePage();
    tabWidgetPointsOnPatient->setEnabled(false);
    resetPatientControls();
    clearPatientPage();
    enableSynchronization(false);
}

void QDialogDigitizer::tabChanged(int index)
{
    endSynchronization();
    m_currentTab = index;
    lumoRender3D* r = nullptr;
    lumoRender2D *s = nullptr, *c = nullptr, *a = nullptr;
    if (m_host->getVolumeTabRenderers(index, r, s, c, a) && r != nullptr && m_tabs.contains(r)) {
        m_render3D = r;
        m_markerSet = r->getMarkerSetDigitizer();
        const TabState* state = current();
        m_lineENumberPointsEnteredOnVolume->setText(QString::number(state->volume.size()));
        m_lineENumberPointsEnteredOnPatient->setText(QString::number(state->patient.size()));
        enablePointControls(true);
        enableSynchronization(state->calibrated);
    } else {
        m_render3D = nullptr;
        m_markerSet = nullptr;
        enablePointControls(false);
    }
}

void QDialogDigitizer::enablingGlobalComponents(bool enable)
{
    setEnabled(enable);
}

void QDialogDigitizer::enablePointControls(bool e)
{
    tabWidgetPointsOnVolume->setEnabled(e);
    tabWidgetPointsOnPatient->setEnabled(e && tabWidgetPointsOnPatient->isEnabled());
    m_checkBoxViewCalibrationPoints->setEnabled(e);
    m_pButtonCalibrateDigitizer->setEnabled(e);
    if (!e)
        enableSynchronization(false);
}

// ---- control states ----

void QDialogDigitizer::setLed(const QString& name)
{
    m_ledName = name;
    m_label_led->setPixmap(QPixmap(name));
}

void QDialogDigitizer::setConnectedState(bool c)
{
    setLed(c ? ":/led_green" : ":/led_red");
    m_pushButtonDisconnect->setEnabled(c);
    m_pushButtonResetTracker->setEnabled(c);
    m_groupBoxStateAndSettings->setEnabled(c);
    m_groupBoxTrackcing_ControlsAndDataOutput->setEnabled(c);
    m_pushButtonConnect->setEnabled(!c);
}

void QDialogDigitizer::showTrackerState(const QString& t)
{
    m_lineEditStationFound->setText(t);
    m_lineEditStatusTracker->setText(t);
}

void QDialogDigitizer::showTrackerState(int station, const QString& t)
{
    m_lineEditStationFound->setText(QString::number(station));
    m_lineEditStatusTracker->setText(t);
}

void QDialogDigitizer::setSelectingPointsOnVolume(bool on)
{
    m_selectingPointsOnVolume = on;
    m_host->setCursorOnSurface(on);
    m_host->enableComponents(!on);
    setEnabled(true);
    if (on)
        m_host->enableMouseTools3D();
}

void QDialogDigitizer::setSelectingPointsOnPatient(bool on)
{
    m_selectingPointsOnPatient = on;
    m_host->enableComponents(!on);
    setEnabled(true);
}

void QDialogDigitizer::enableModifyPointOnVolume(bool e)
{
    m_spinBSelectPointAddedOnVolume->setEnabled(e);
    m_pushBModifyPointOnVolume->setEnabled(e);
}

void QDialogDigitizer::enableModifyPointOnPatient(bool e)
{
    m_spinBSelectPointAddedOnPatient->setEnabled(e);
    m_pushBModifyPointOnPatient->setEnabled(e);
}

void QDialogDigitizer::resetVolumeControls()
{
    m_spinBNumberPointsForCalibration->setEnabled(true);
    m_pushBStartSelectionPointsOnVolume->setEnabled(true);
    m_pushBResetCancelPointsOnVolume->setEnabled(false);
    m_pushBRemoveLastPointOnVolume->setEnabled(false);
    m_pBSavePointsOnVolume->setEnabled(false);
    enableModifyPointOnVolume(false);
}

void QDialogDigitizer::resetPatientControls()
{
    m_pushBStartSelectionPointsOnPatient->setEnabled(true);
    m_pushBResetCancelPointsOnPatient->setEnabled(false);
    m_pushBRemoveLastPointOnPatient->setEnabled(false);
    enableModifyPointOnPatient(false);
}

void QDialogDigitizer::clearVolumePage()
{
    m_spinBNumberPointsForCalibration->setValue(0);
    m_lineENumberPointsEnteredOnVolume->setText("0");
    m_spinBSelectPointAddedOnVolume->setValue(0);
    if (TabState* s = current())
        s->volume.clear();
}

void QDialogDigitizer::clearPatientPage()
{
    m_lineENumberPoints->setText("0");
    m_lineENumberPointsEnteredOnPatient->setText("0");
    m_spinBSelectPointAddedOnPatient->setValue(0);
    if (TabState* s = current())
        s->patient.clear();
}

void QDialogDigitizer::enableSynchronization(bool e)
{
    m_checkBoxSynchronizeWithCursor->setEnabled(e);
}

void QDialogDigitizer::endSynchronization()
{
    m_synchronized = false;
    m_link->setSynchronized(false);
    m_checkBoxSynchronizeWithCursor->setChecked(false);
    m_cBStylusCursorTest->setChecked(false);
    m_cBStylusCursorTest->setEnabled(false);
    tabPointsOnVolume->setEnabled(true);
    tabPointsOnPatient->setEnabled(true);
}

void QDialogDigitizer::invalidateCalibration()
{
    m_labelCalibrationResult->clear();
    if (TabState* s = current())
        s->calibrated = false;
    endSynchronization();
    enableSynchronization(false);
}

void QDialogDigitizer::applyVisualization()
{
    if (m_markerSet != nullptr)
        m_markerSet->setVisible(m_checkBoxViewCalibrationPoints->isChecked());
    updateViews();
}

void QDialogDigitizer::commonOpening()
{
    invalidateCalibration();
    m_checkBoxViewCalibrationPoints->setChecked(true);
    m_checkBoxViewCalibrationPoints->setEnabled(false);
    applyVisualization();
}

void QDialogDigitizer::updateViews()
{
    m_host->updateWindowsInCurrentTab();
}

void QDialogDigitizer::alert(const QString& title, const QString& t)
{
    lumoDialogs::information(this, title, t);
}

// ---- connection ----

void QDialogDigitizer::on_pushButton_clicked()
{
    m_connectionSetting->show();
}

void QDialogDigitizer::on_m_pushButtonConnect_clicked()
{
    if (m_connectionSetting->isPortOpen()) {
        alert("Alert Conexion",
              "The serial port is connected. \nPlease re-configure the connection and try to connect it again.");
        return;
    }
    QString error;
    if (m_connectionSetting->connectPort(&error)) {
        m_resetElapsed = 0;
        m_resetRetries = 0;
        m_resetTimer->start(m_resetTick);
        m_connectionSetting->tracker()->setUnits("cm.");
    } else {
        alert("Alert Conexion", QString(kNotConnected) + (error.isEmpty() ? QString() : "\n" + error));
    }
}

void QDialogDigitizer::stopResetCycle()
{
    m_resetTimer->stop();
    m_resetElapsed = 0;
    m_resetRetries = 0;
    m_stateText.clear();
}

void QDialogDigitizer::on_m_pushButtonDisconnect_clicked()
{
    stopResetCycle();
    m_connectionSetting->closePort();
    setConnectedState(false);
    on_m_pushButtonUpdateStateTracker_clicked();
}

void QDialogDigitizer::onDeviceLost(const QString& reason)
{
    stopResetCycle();
    endSynchronization();
    setConnectedState(false);
    showTrackerState(QString());
    // Shown once the exchange that found the loss has returned.
    QTimer::singleShot(0, this, [this, reason] {
        alert("Alert Conexion", "The connection to the digitizer was lost (" + reason +
                                    ").\nPlease re-configure the connection and try to connect it again.");
    });
}

void QDialogDigitizer::on_m_pushButtonResetTracker_clicked()
{
    m_resetTimer->start(m_resetTick);
}

void QDialogDigitizer::resetTracker()
{
    lumoTrackerProtocol* tracker = m_connectionSetting->tracker();
    if (!tracker->isOpen()) {
        stopResetCycle();
        setConnectedState(false);
        return;
    }
    const int t = m_resetElapsed;
    if (t == 0) {
        tracker->reinitialize();
        setConnectedState(false);
        m_pushButtonConnect->setEnabled(false);
        // The cycle can be broken off.
        m_pushButtonDisconnect->setEnabled(true);
        m_stateText = kWaitText;
        showTrackerState(m_stateText);
    }
    if (t % 500 == 0) {
        m_stateText += ".";
        showTrackerState(m_stateText);
    }
    if (t % 2000 == 0) {
        m_stateText = kWaitText;
        showTrackerState(m_stateText);
    }
    setLed((t / 1000) % 2 == 0 ? ":/led_gray" : ":/led_yellow");
    m_resetElapsed = t + kResetStep;
    if (m_resetElapsed == m_resetDuration) {
        m_resetTimer->stop();
        m_resetElapsed = 0;
        m_stateText.clear();
        if (tracker->isOpen() && tracker->isTrackerReady()) {
            setConnectedState(true);
            tracker->sendWake();
            on_m_pushButtonUpdateStateTracker_clicked();
            tracker->setStylusButtonMode(m_checkBoxEnableButtonTracker->isChecked());
            m_resetRetries = 0;
        } else if (tracker->isOpen() && m_resetRetries <= 1) {
            ++m_resetRetries;
            m_resetTimer->start(m_resetTick);
        } else {
            on_m_pushButtonDisconnect_clicked();
            // Shown once the tick has returned.
            QTimer::singleShot(0, this, [this] {
                alert("Alert Conexion", "The tracker does not answer: no valid status after three reset cycles."
                                        "\nPlease check the tracker and its connection and try to connect it "
                                        "again.");
            });
            return;
        }
    }
    if (!tracker->isOpen())
        return;
    tracker->setUnits("cm.");
    QString units;
    if (tracker->getUnits(units))
        std::printf("current units: %s\n", qPrintable(units));
}

void QDialogDigitizer::on_m_pushButtonUpdateStateTracker_clicked()
{
    lumoTrackerProtocol* tracker = m_connectionSetting->tracker();
    if (!tracker->isOpen()) {
        showTrackerState(QString());
        return;
    }
    int station = 0;
    QString t;
    tracker->getTrackerState(station, t);
    showTrackerState(station, t);
}

void QDialogDigitizer::on_m_checkBoxEnableButtonTracker_clicked()
{
    m_connectionSetting->tracker()->setStylusButtonMode(m_checkBoxEnableButtonTracker->isChecked());
}

void QDialogDigitizer::on_m_pushButtonGetPosition_clicked()
{
    lumoTrackerProtocol* tracker = m_connectionSetting->tracker();
    QString reply;
    tracker->getPositionText(reply);
    std::printf("DataRead(Position): %s\n", qPrintable(reply));
    glm::vec3 p;
    QString why;
    if (!tracker->getPosition(p, &why)) {
        m_plainTextEditOuputPositionTest->setPlainText("No position from the digitizer: " + why);
        return;
    }
    m_plainTextEditOuputPositionTest->setPlainText("From digitizer space: \n" + text(p));
    m_plainTextEditOuputPositionTest->moveCursor(QTextCursor::End);
    if (m_synchronized)
        synchronisedPress(p, false);
}

void QDialogDigitizer::onPressRefused(const QString& why)
{
    m_plainTextEditOuputPositionTest->appendPlainText(why);
}

void QDialogDigitizer::keyPressEvent(QKeyEvent* event)
{
    if (m_connectionSetting->isPortOpen() && event->text().startsWith('P'))
        on_m_pushButtonGetPosition_clicked();
    // Nothing goes on to the dialog: Escape does not close it.
}

// ---- points on the volume ----

void QDialogDigitizer::on_m_pushBStartSelectionPointsOnVolume_clicked()
{
    if (m_host->getNumberOfTabs() == 0 || current() == nullptr)
        return;
    commonOpening();
    setSelectingPointsOnVolume(true);
    m_pushBStartSelectionPointsOnVolume->setEnabled(false);
    m_spinBNumberPointsForCalibration->setEnabled(false);
    m_pushBResetCancelPointsOnVolume->setEnabled(true);
    const int n = m_spinBNumberPointsForCalibration->value();
    m_spinBSelectPointAddedOnVolume->setMaximum(n);
    m_spinBSelectPointAddedOnPatient->setMaximum(n);
    enableModifyPointOnVolume(false);
    tabWidgetPointsOnPatient->setEnabled(false);
    resetPatientPoints(false);
    tabWidgetPointsOnPatient->setEnabled(false);
}

void QDialogDigitizer::mousePressEvent3D(QMouseEvent* event, lumoRender3D* renderer)
{
    // The press belongs to a volume tab only when the renderer is one we took up.
    if (renderer != nullptr && m_tabs.contains(renderer)) {
        m_render3D = renderer;
        m_markerSet = renderer->getMarkerSetDigitizer();
    }
    if (event != nullptr && event->button() == Qt::MiddleButton && m_selectingPointsOnVolume)
        pickPointOnVolume();
}

void QDialogDigitizer::pickPointOnVolume()
{
    TabState* s = current();
    if (s == nullptr || m_markerSet == nullptr)
        return;
    const glm::vec3 cursor = lumoControl::m_cursorPoint;
    const int n = m_spinBNumberPointsForCalibration->value();
    if (m_modifyingPointOnVolume) {
        setSelectingPointsOnVolume(false);
        m_modifyingPointOnVolume = false;
        const int i = m_spinBSelectPointAddedOnVolume->value() - 1;
        if (i >= 0 && i < s->volume.size() && i < m_markerSet->getNumberOfMarkers()) {
            m_markerSet->setPosition(i, cursor);
            s->volume[i] = cursor;
            m_markerSet->setColor(i, m_colorPoint);
        }
        tabWidgetPointsOnPatient->setEnabled(true);
        updateViews();
        return;
    }
    if (m_markerSet->getNumberOfMarkers() < n) {
        m_markerSet->addMarker(QString::number(s->volume.size() + 1), cursor, m_colorPoint);
        s->volume.append(cursor);
        m_lineENumberPointsEnteredOnVolume->setText(QString::number(m_markerSet->getNumberOfMarkers()));
        m_pushBRemoveLastPointOnVolume->setEnabled(true);
    }
    if (m_markerSet->getNumberOfMarkers() == n) {
        setSelectingPointsOnVolume(false);
        m_pushBStartSelectionPointsOnVolume->setEnabled(false);
        m_spinBNumberPointsForCalibration->setEnabled(false);
        m_pushBResetCancelPointsOnVolume->setEnabled(true);
        enableModifyPointOnVolume(true);
        tabWidgetPointsOnPatient->setEnabled(true);
        m_lineENumberPoints->setText(QString::number(n));
        m_pBSavePointsOnVolume->setEnabled(true);
    }
    updateViews();
}

void QDialogDigitizer::resetVolumePoints(bool keepN)
{
    const int n = m_spinBNumberPointsForCalibration->value();
    commonOpening();
    if (m_markerSet != nullptr)
        m_markerSet->removeAllMarkers();
    clearVolumePage();
    if (keepN)
        m_spinBNumberPointsForCalibration->setValue(n);
    resetVolumeControls();
    setSelectingPointsOnVolume(false);
    enableModifyPointOnVolume(false);
    tabWidgetPointsOnPatient->setEnabled(true);
    updateViews();
    resetPatientPoints(false);
}

void QDialogDigitizer::on_m_pushBResetCancelPointsOnVolume_clicked()
{
    m_modifyingPointOnVolume = false;
    resetVolumePoints(false);
}

void QDialogDigitizer::on_m_pushBRemoveLastPointOnVolume_clicked()
{
    TabState* s = current();
    if (s == nullptr || m_markerSet == nullptr)
        return;
    commonOpening();
    const int n = m_spinBNumberPointsForCalibration->value();
    if (m_markerSet->getNumberOfMarkers() == n) {
        setSelectingPointsOnVolume(true);
        enableModifyPointOnVolume(false);
        m_spinBSelectPointAddedOnVolume->setValue(0);
        m_pBSavePointsOnVolume->setEnabled(false);
    }
    if (m_markerSet->getNumberOfMarkers() > 0) {
        m_markerSet->removeLastMarker();
        if (!s->volume.isEmpty())
            s->volume.removeLast();
        m_lineENumberPointsEnteredOnVolume->setText(QString::number(m_markerSet->getNumberOfMarkers()));
    }
    if (m_markerSet->getNumberOfMarkers() == 0) {
        resetVolumePoints(true);
        return;
    }
    resetPatientPoints(false);
    tabWidgetPointsOnPatient->setEnabled(false);
    updateViews();
}

void QDialogDigitizer::on_m_pushBModifyPointOnVolume_clicked()
{
    if (current() == nullptr || m_markerSet == nullptr)
        return;
    commonOpening();
    const int i = m_spinBSelectPointAddedOnVolume->value() - 1;
    if (i < 0 || i >= m_markerSet->getNumberOfMarkers())
        return;
    lumoControl::m_cursorPoint = m_markerSet->getPosition(i);
    m_markerSet->setColor(i, m_colorSelectedOnVolume);
    m_modifyingPointOnVolume = true;
    setSelectingPointsOnVolume(true);
    tabWidgetPointsOnPatient->setEnabled(false);
}

void QDialogDigitizer::on_m_pBLoadPointsOnVolume_clicked()
{
    TabState* s = current();
    if (s == nullptr || m_markerSet == nullptr)
        return;
    QString selected = "Text files (*.txt)";
    const QString path = lumoDialogs::getOpenFileName(this, tr("Open File"), QDir::currentPath(),
                                                      "Text files (*.txt);;Data files (*.dat);;All files (*.*)",
                                                      &selected);
    if (path.isEmpty()) {
        alert("Alert", "The file was not loaded.");
        return;
    }
    // Read aside first: the current points stay until the file is good.
    const lumoMarkerReadResult read = readPointFile(path, kMaxPoints + 1);
    if (read.status == lumoMarkerReadResult::NotOpen) {
        alert("Alert", kMarkerFileNotOpen);
        return;
    }
    if (read.status == lumoMarkerReadResult::Empty) {
        alert("Alert", kMarkerFileEmpty);
        return;
    }
    if (read.status == lumoMarkerReadResult::Refused) {
        alert("Alert", read.message());
        return;
    }
    if (!read.problems.isEmpty() || read.markers.size() < kMinPoints || read.markers.size() > kMaxPoints) {
        QString why = QString("The file must hold %1 to %2 points, one per line; nothing was loaded.")
                          .arg(kMinPoints)
                          .arg(kMaxPoints);
        if (!read.problems.isEmpty())
            why += "\n" + read.problems.join("\n");
        alert("Alert", why);
        return;
    }
    m_modifyingPointOnVolume = false;
    invalidateCalibration();
    m_checkBoxViewCalibrationPoints->setChecked(false);
    m_checkBoxViewCalibrationPoints->setEnabled(false);
    setSelectingPointsOnVolume(false);
    m_markerSet->removeAllMarkers();
    s->volume.clear();
    s->patient.clear();
    for (int k = 0; k < read.markers.size(); ++k) {
        m_markerSet->addMarker(QString::number(k + 1), read.markers[k].position, m_colorPoint);
        s->volume.append(read.markers[k].position);
    }
    const int n = read.markers.size();
    resetPatientPoints(false);
    m_spinBNumberPointsForCalibration->setValue(n);
    m_spinBSelectPointAddedOnVolume->setMaximum(n);
    m_spinBSelectPointAddedOnPatient->setMaximum(n);
    m_lineENumberPointsEnteredOnVolume->setText(QString::number(n));
    m_lineENumberPoints->setText(QString::number(n));
    m_pushBStartSelectionPointsOnVolume->setEnabled(false);
    m_spinBNumberPointsForCalibration->setEnabled(false);
    m_pushBResetCancelPointsOnVolume->setEnabled(true);
    m_pushBRemoveLastPointOnVolume->setEnabled(true);
    enableModifyPointOnVolume(true);
    tabWidgetPointsOnPatient->setEnabled(true);
    m_pBSavePointsOnVolume->setEnabled(true);
    updateViews();
}

void QDialogDigitizer::on_m_pBSavePointsOnVolume_clicked()
{
    if (m_markerSet == nullptr || m_markerSet->getNumberOfMarkers() != m_spinBNumberPointsForCalibration->value())
        return;
    QString selected = "Text files (*.txt)";
    const QString path = lumoDialogs::getSaveFileName(this, "Save markers", QDir::currentPath(),
                                                      "Text files (*.txt);;Dat files (*.dat);;All files (*.*)",
                                                      &selected);
    if (path.isEmpty()) {
        alert("Alert", kMarkerFileNotSaved);
        return;
    }
    const QList<glm::vec3> positions = m_markerSet->getPositions();
    QString error;
    if (!writePointFile(path, std::vector<glm::vec3>(positions.begin(), positions.end()), &error))
        alert("Alert", QString(kMarkerFileNotSaved) + (error.isEmpty() ? QString() : "\n" + error));
}

// ---- points on the patient ----

void QDialogDigitizer::on_m_pushBStartSelectionPointsOnPatient_clicked()
{
    TabState* s = current();
    if (m_host->getNumberOfTabs() == 0 || s == nullptr)
        return;
    const int n = m_spinBNumberPointsForCalibration->value();
    if (n != s->volume.size()) {
        alert("Alert Calibration points", "Please, first enter all the calibration points on the volume.");
        return;
    }
    if (!m_connectionSetting->isPortOpen()) {
        lumoDialogs::message(nullptr, "The digitizer is not connected. \nPlease try to connect it again.");
        return;
    }
    commonOpening();
    setSelectingPointsOnPatient(true);
    m_pushBStartSelectionPointsOnPatient->setEnabled(false);
    m_pushBResetCancelPointsOnPatient->setEnabled(true);
    m_spinBSelectPointAddedOnPatient->setMaximum(n);
    enableModifyPointOnPatient(false);
    tabWidgetPointsOnVolume->setEnabled(false);
}

void QDialogDigitizer::fromButtonClick(glm::vec3 p)
{
    m_lastStylusPoint = p;
    if (m_selectingPointsOnPatient) {
        enteringPointsOnPatientForCalibration(p);
    } else {
        m_plainTextEditOuputPositionTest->setPlainText("From digitizer space: \n" + text(p));
        m_plainTextEditOuputPositionTest->moveCursor(QTextCursor::End);
    }
    if (m_synchronized)
        synchronisedPress(p, true);
}

void QDialogDigitizer::enteringPointsOnPatientForCalibration(glm::vec3 p)
{
    TabState* s = current();
    if (!m_selectingPointsOnPatient || s == nullptr || m_markerSet == nullptr)
        return;
    const int n = m_spinBNumberPointsForCalibration->value();
    if (m_modifyingPointOnPatient) {
        const int i = m_spinBSelectPointAddedOnPatient->value() - 1;
        if (i >= 0 && i < s->patient.size()) {
            s->patient[i] = p;
            m_markerSet->setColor(i, m_colorEnteredOnPatient);
        }
        tabWidgetPointsOnVolume->setEnabled(true);
        setSelectingPointsOnPatient(false);
        m_modifyingPointOnPatient = false;
        m_host->updateWindow3DInCurrentTab();
        return;
    }
    if (s->patient.size() < n) {
        s->patient.append(p);
        m_lineENumberPointsEnteredOnPatient->setText(QString::number(s->patient.size()));
        m_plainTextEditOuputPositionTest->appendPlainText(text(p));
        if (s->patient.size() - 1 < m_markerSet->getNumberOfMarkers())
            m_markerSet->setColor(s->patient.size() - 1, m_colorEnteredOnPatient);
        m_pushBRemoveLastPointOnPatient->setEnabled(true);
    }
    if (s->patient.size() == n) {
        setSelectingPointsOnPatient(false);
        m_pushBStartSelectionPointsOnPatient->setEnabled(false);
        m_pushBResetCancelPointsOnPatient->setEnabled(true);
        enableModifyPointOnPatient(true);
        tabWidgetPointsOnVolume->setEnabled(true);
        m_checkBoxViewCalibrationPoints->setChecked(true);
        m_checkBoxViewCalibrationPoints->setEnabled(true);
        applyVisualization();
        invalidateCalibration();
    }
    updateViews();
}

void QDialogDigitizer::resetPatientPoints(bool keepN)
{
    Q_UNUSED(keepN);
    commonOpening();
    if (m_markerSet != nullptr)
        m_markerSet->setColorForAll(m_colorPoint);
    const QString n = m_lineENumberPoints->text();
    clearPatientPage();
    if (keepN)
        m_lineENumberPoints->setText(n);
    resetPatientControls();
    m_modifyingPointOnPatient = false;
    setSelectingPointsOnPatient(false);
    enableModifyPointOnPatient(false);
    tabWidgetPointsOnVolume->setEnabled(true);
    updateViews();
}

void QDialogDigitizer::on_m_pushBResetCancelPointsOnPatient_clicked()
{
    resetPatientPoints(false);
}

void QDialogDigitizer::on_m_pushBRemoveLastPointOnPatient_clicked()
{
    TabState* s = current();
    if (s == nullptr || m_markerSet == nullptr)
        return;
    commonOpening();
    const int n = m_spinBNumberPointsForCalibration->value();
    if (s->patient.size() == n) {
        setSelectingPointsOnPatient(true);
        enableModifyPointOnPatient(false);
        m_spinBSelectPointAddedOnPatient->setValue(0);
    }
    if (!s->patient.isEmpty()) {
        s->patient.removeLast();
        if (s->patient.size() < m_markerSet->getNumberOfMarkers())
            m_markerSet->setColor(s->patient.size(), m_colorPoint);
        m_lineENumberPointsEnteredOnPatient->setText(QString::number(s->patient.size()));
    }
    if (s->patient.isEmpty())
        resetPatientPoints(true);
    updateViews();
}

void QDialogDigitizer::on_m_pushBModifyPointOnPatient_clicked()
{
    if (current() == nullptr || m_markerSet == nullptr)
        return;
    commonOpening();
    const int i = m_spinBSelectPointAddedOnPatient->value() - 1;
    if (i >= 0 && i < m_markerSet->getNumberOfMarkers())
        m_markerSet->setColor(i, m_colorSelectedOnPatient);
    m_modifyingPointOnPatient = true;
    tabWidgetPointsOnVolume->setEnabled(false);
    m_host->updateWindow3DInCurrentTab();
    setSelectingPointsOnPatient(true);
}

// ---- calibration and synchronisation ----

glm::vec3 QDialogDigitizer::scaleByVolumeExtent(const glm::vec3& p) const
{
    const float extentCm =
        (m_render3D != nullptr ? getMaxPhysicalExtent(m_render3D->getAcquisition()) : 0.0f) / 10.0f;
    if (!(extentCm > 0.0f))
        return textureToVertex(glm::vec3(0.0f));
    return textureToVertex(p / extentCm);
}

glm::vec3 QDialogDigitizer::digitizerToVolume(const glm::vec3& p) const
{
    glm::vec4 q = calibrationMatrix() * glm::vec4(scaleByVolumeExtent(p), 1.0f);
    return homogeneousToVec3(q);
}

void QDialogDigitizer::on_m_pButtonCalibrateDigitizer_clicked()
{
    TabState* s = current();
    if (s == nullptr)
        return;
    m_checkBoxViewCalibrationPoints->setChecked(false);
    m_checkBoxViewCalibrationPoints->setEnabled(true);
    applyVisualization();
    invalidateCalibration();
    if (s->volume.size() == s->patient.size())
        calibrate(s->volume.size());
    else
        alert("Alert", "Select again the points for calibration. 1");
    enableSynchronization(s->calibrated);
}

// One calibration on the worker thread. The worker marks it done and wakes
// the waiting loop while that loop still exists (loop is cleared, under the
// lock, before it goes).
struct QDialogDigitizer::CalibrationRun
{
    bridgeInterface bridge;
    glm::mat4 matrix{1.0f};
    bool ok = false;
    std::string message;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    QEventLoop* loop = nullptr;

    void finish()
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        if (loop != nullptr)
            QMetaObject::invokeMethod(loop, "quit", Qt::QueuedConnection);
        finished.notify_all();
    }
    bool isDone()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return done;
    }
    // Asks the worker to stop and waits for it at most ms; true once done.
    bool stop(int ms)
    {
        bridge.cancel();
        std::unique_lock<std::mutex> lock(mutex);
        return finished.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done; });
    }
    void leave()
    {
        std::lock_guard<std::mutex> lock(mutex);
        loop = nullptr;
    }
};

void QDialogDigitizer::calibrate(int n)
{
    TabState* s = current();
    QList<glm::vec3> data;
    for (const glm::vec3& p : s->patient)
        data.append(scaleByVolumeExtent(p));
    m_labelCalibrationResult->clear();

    // The search runs on a worker thread; the window keeps painting behind
    // a modal progress dialog whose Cancel stops the search.
    auto run = std::make_shared<CalibrationRun>();
    m_closing = false;
    // Tracker centimetres to the normalised space, as scaleByVolumeExtent.
    const float extentMm = m_render3D != nullptr ? getMaxPhysicalExtent(m_render3D->getAcquisition()) : 0.0f;
    if (extentMm > 0.0f)
        run->bridge.setTrackerMapping(20.0 / double(extentMm), -1.0);
    const QList<glm::vec3> model = s->volume;
    QProgressDialog progress("Calibrating the digitizer...", "Cancel", 0, 0, this);
    progress.setObjectName("calibrationProgress");
    progress.setWindowTitle("LUMO");
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(0);
    QEventLoop loop;
    run->loop = &loop;
    connect(&progress, &QProgressDialog::canceled, this, [run] { run->bridge.cancel(); });
    std::thread worker([run, n, model, data] {
        try {
            run->matrix = run->bridge.registerPoints(n, model, data);
            run->ok = true;
        } catch (const std::exception& e) {
            run->message = e.what();
        }
        run->finish();
    });
    m_run = run;
    progress.show();
    while (!run->isDone()) {
        // While the application quits, exec returns at once without serving
        // events: stop the worker instead of waiting on it.
        if (loop.exec() != 0 || m_closing) {
            // The window's close has waited for it already.
            run->stop(m_closing ? 0 : kStopWaitMs);
            break;
        }
    }
    run->leave();
    m_run.reset();
    const bool finished = run->isDone();
    if (finished)
        worker.join();
    else
        worker.detach(); // ends with the process; it holds its own run
    progress.reset();
    if (m_closing || !finished)
        return;

    const double mm = run->bridge.millimetresPerUnit();
    if (!run->ok) {
        s->calibrated = false;
        QString message = QString::fromStdString(run->message);
        if (run->bridge.residual() > run->bridge.acceptanceBound())
            message += QString("\nResidual: %1 mm.").arg(run->bridge.residual() * mm, 0, 'f', 2);
        alert("Alert", message);
        return;
    }
    const glm::mat4& m = run->matrix;
    std::printf("mc: ");
    for (int c = 0; c < 4; ++c)
        std::printf("(%f, %f, %f, %f)", m[c][0], m[c][1], m[c][2], m[c][3]);
    std::printf("\n");
    s->matrix = m;
    s->calibrated = true;
    // The residual over the points kept, over all, and the points dropped
    // by their number in the list.
    const bridgeInterface& b = run->bridge;
    QString result = QString("Calibrated: residual %1 mm over the %2 of %3 points kept, %4 mm over all %3.")
                         .arg(b.residual() * mm, 0, 'f', 2)
                         .arg(b.keptPoints())
                         .arg(b.totalPoints())
                         .arg(b.residualOverAll() * mm, 0, 'f', 2);
    QStringList dropped;
    for (const bridgeInterface::DroppedPoint& p : b.droppedPoints())
        dropped << QString("point %1 at %2 mm").arg(p.number).arg(p.distance * mm, 0, 'f', 2);
    result += dropped.isEmpty() ? QString("\nNo point dropped.") : "\nDropped: " + dropped.join(", ") + ".";
    m_labelCalibrationResult->setText(result);
    for (const std::string& line : b.notices())
        m_plainTextEditOuputPositionTest->appendPlainText(QString::fromStdString(line));
}

void QDialogDigitizer::closingApplication()
{
    // The program ends: no calibration outlives it, and the port and its
    // lock are given back.
    m_closing = true;
    stopResetCycle();
    if (m_run)
        m_run->stop(kStopWaitMs);
    m_connectionSetting->closePort();
}

void QDialogDigitizer::on_m_checkBoxSynchronizeWithCursor_clicked()
{
    if (!isCalibrated()) {
        alert("Alert", "The digitizer is not calibrated.\nPlease calibrate it again.");
        endSynchronization();
        return;
    }
    m_synchronized = m_checkBoxSynchronizeWithCursor->isChecked();
    m_link->setSynchronized(m_synchronized);
    tabPointsOnVolume->setEnabled(!m_synchronized);
    tabPointsOnPatient->setEnabled(!m_synchronized);
    m_cBStylusCursorTest->setEnabled(m_synchronized);
    m_cBStylusCursorTest->setChecked(m_synchronized);
    on_m_cBStylusCursorTest_clicked();
}

void QDialogDigitizer::synchronisedPress(const glm::vec3& p, bool emitSignal)
{
    if (!isCalibrated())
        return;
    const glm::vec3 q = digitizerToVolume(p);
    lumoControl::m_cursorPoint = q;
    m_plainTextEditOuputPositionTest->appendPlainText(text(q));
    // The views and the slice sliders follow the cursor.
    m_host->cursorMoved();
    if (emitSignal) {
        emit buttonPressed(q);
        m_link->pressButton(q);
    }
}

void QDialogDigitizer::on_m_checkBoxViewCalibrationPoints_clicked()
{
    applyVisualization();
}

void QDialogDigitizer::on_m_cBStylusCursorTest_clicked()
{
    m_host->setCursorOnSurface(m_cBStylusCursorTest->isChecked());
}
