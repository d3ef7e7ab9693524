/*
 * Runs the dialog that calibrates a tracked stylus against the volumes shown in tabs and then lets
 * stylus presses move the 3D cursor. Each volume tab taken up has a TabState with its points,
 * matrix and report; m_boundTab names the tab in use, and m_render3D and m_markerSet follow it.
 * Points are picked on the volume, then touched in the same order on the patient, and a worker
 * thread fits the matrix. A press enters through fromButtonClick and becomes a patient point or a
 * shown position and, when synchronized, also moves the cursor. Starting to edit points drops the
 * calibration.
 */
#include "QDigitizer/ui/QDialogDigitizer.h"

#include "QDigitizer/ui/QDialogConnectionSetting.h"
#include "QDigitizer/ui/lumoCalibrationRun.h"
#include "QDigitizer/ui/lumoTrackerResetCycle.h"
#include "QMarker/ui/lumoDigitizerLink.h"
#include "QMarker/ui/lumoMarkerFiles.h"
#include "QMarker/ui/lumoMarkerHost.h"
#include "QMarker/ui/lumoMarkerSet3D.h"
#include "QMarker/ui/lumoMarkerText.h"
#include "QMarker/ui/lumoOncePerTurn.h"
#include "icp/bridgeInterface.h"
#include "renderer/lumoControl.h"
#include "renderer/lumoRenderHelpers.h"
#include "renderer/render/lumoRender3D.h"
#include "ui/lumoDialogs.h"
#include "ui_QDialogDigitizer.h"
#include "utilities/lumoEnvironment.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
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

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
constexpr int kMinPoints = 4;
constexpr int kMaxPoints = 16;
// Longest wait for a stopped calibration when the program ends.
constexpr int kStopWaitMs = 800;
const char* const kNotConnected =
    "The digitizer is not connected. \nPlease re-configure the connection and try to connect it again.";

int tickFromEnvironment()
{
    return static_cast<int>(
        lumoEnvironment::integerIn("LUMO_TRACKER_TICK_MS", 1, 60000, lumoTrackerResetCycle::kStep));
}

QString text(const glm::vec3& v)
{
    return QString::fromStdString(vec3Text(v));
}

// Longest a user's input may have waited for the program and still be
// placed in time among the presses.
constexpr quint32 kMaxInputAgeMs = 10 * 60 * 1000;

// When a user's input happened, on the system's monotonic clock (ms); -1
// when that is not known. The X server stamps its events with that clock in
// ms, modulo 2^32; other platforms and synthetic events (stamp 0) are not
// placed.
qint64 inputTime(const QInputEvent* event)
{
    // Worked out once, as neither the platform nor the clock type changes while the program runs.
    // Both must fit, or the event stamp and the clock read below could not be compared.
    static const bool placed = QGuiApplication::platformName() == QLatin1String("xcb") &&
                               QElapsedTimer::clockType() == QElapsedTimer::MonotonicClock;
    if (!placed || event->timestamp() == 0)
        return -1;
    QElapsedTimer clock;
    clock.start();
    const qint64 now = clock.msecsSinceReference();
    const quint32 stamp = quint32(event->timestamp());
    // Unsigned subtraction stays right when the 32-bit stamp wraps. With now at 4294967306, whose
    // low 32 bits are 10, and a stamp of 4294967291, the age comes out as 15 ms.
    quint32 age = quint32(now) - stamp;
    // The server's clock may read a little ahead of this one.
    if (stamp - quint32(now) < 100)
        age = 0;
    // A stamp too old, or one that does not fit this clock, counts as unknown. A stamp 3 ms ahead
    // would also end here, with an age of 4294967293, had it not been set to 0 above.
    if (age > kMaxInputAgeMs)
        return -1;
    // Subtracting the age from the 64-bit time gives a full time again, free of the wrap of the
    // stamp.
    return now - qint64(age);
}
} // namespace

QDialogDigitizer::QDialogDigitizer(QWidget* parent, lumoMarkerHost* host)
    : QDialog(parent), m_ui(new Ui::QDialogDigitizer), m_host(host), m_link(new lumoDigitizerLink(this))
{
    // Must come first: the connection dialog made below writes to the port field and the Connect
    // button while it is being constructed, and the signal connections need the form's widgets.
    buildForm();
    m_repaintOnce = std::make_unique<lumoOncePerTurn>(this, [this] { repaintOnce(); });
    m_connectionSetting = new QDialogConnectionSetting(this);
    m_connectionSetting->hide();
    lumoTrackerProtocol* tracker = m_connectionSetting->tracker();
    // The number of points is the bound tab's.
    connect(m_spinBNumberPointsForCalibration, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int n) {
        if (TabState* s = current())
            s->points = n;
    });
    connect(tracker, &lumoTrackerProtocol::buttonPressed, this, &QDialogDigitizer::fromButtonClick);
    connect(tracker, &lumoTrackerProtocol::pressRefused, this, &QDialogDigitizer::onPressRefused);
    connect(tracker, &lumoTrackerProtocol::deviceLost, this, &QDialogDigitizer::onDeviceLost);
    // The dialog stays disabled until enablingGlobalComponents(true) or one of the setSelecting
    // methods enables it.
    setEnabled(false);
    m_resetCycle = new lumoTrackerResetCycle(tracker, tickFromEnvironment(), this);
    connect(m_resetCycle, &lumoTrackerResetCycle::started, this, [this] {
        // This puts the form into the disconnected state, which enables Connect and disables
        // Disconnect. The two lines after it reverse both buttons for the time of the cycle, so
        // they have to follow it.
        setConnectedState(false);
        m_pushButtonConnect->setEnabled(false);
        // The cycle can be broken off.
        m_pushButtonDisconnect->setEnabled(true);
    });
    connect(m_resetCycle, &lumoTrackerResetCycle::stateTextChanged, this,
            [this](const QString& t) { showTrackerState(t); });
    connect(m_resetCycle, &lumoTrackerResetCycle::ledChanged, this, &QDialogDigitizer::setLed);
    connect(m_resetCycle, &lumoTrackerResetCycle::ready, this, [this] {
        lumoTrackerProtocol* t = m_connectionSetting->tracker();
        // The controls open first, then the tracker is woken and asked for its state. The button
        // mode is sent last, from the check box, so that after each reset cycle the tracker again
        // does what the form shows.
        setConnectedState(true);
        t->sendWake();
        on_m_pushButtonUpdateStateTracker_clicked();
        t->setStylusButtonMode(m_checkBoxEnableButtonTracker->isChecked());
    });
    connect(m_resetCycle, &lumoTrackerResetCycle::gaveUp, this, [this] {
        // Takes the same path as the user's Disconnect, so the cycle is stopped and the port
        // closed before the message appears.
        on_m_pushButtonDisconnect_clicked();
        // Shown once the tick has returned.
        QTimer::singleShot(0, this, [this] {
            alert("Alert Conexion", "The tracker does not answer: no valid status after three reset cycles."
                                    "\nPlease check the tracker and its connection and try to connect it "
                                    "again.");
        });
    });
    connect(m_resetCycle, &lumoTrackerResetCycle::portClosed, this, [this] { setConnectedState(false); });
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint);
    setConnectedState(false);
    enablePointControls(false);
    // Installed on the application and not on this dialog, so that eventFilter also sees clicks
    // and keys meant for other windows, such as a click on a tab of the main window.
    if (qApp != nullptr)
        qApp->installEventFilter(this);
}

QDialogDigitizer::~QDialogDigitizer()
{
    // eventFilter uses the connection dialog and its tracker, so the filter is taken off before
    // destruction goes any further.
    if (qApp != nullptr)
        qApp->removeEventFilter(this);
}

void QDialogDigitizer::buildForm()
{
    // The on_..._clicked methods of the form's widgets have no connect call in this class: setupUi
    // links slots to widgets by object name. Renaming a widget or its slot on one side only breaks
    // the link without a compile error.
    m_ui->setupUi(this);
    // The form's widgets, as the dialog's users name them.
    tabWidgetDigitizer = m_ui->tabWidgetDigitizer;
    m_lineEditPortDevice = m_ui->m_lineEditPortDevice;
    pushButton = m_ui->pushButton;
    m_label_led = m_ui->m_label_led;
    m_pushButtonConnect = m_ui->m_pushButtonConnect;
    m_pushButtonDisconnect = m_ui->m_pushButtonDisconnect;
    m_pushButtonResetTracker = m_ui->m_pushButtonResetTracker;
    m_groupBoxStateAndSettings = m_ui->m_groupBoxStateAndSettings;
    m_lineEditStatusTracker = m_ui->m_lineEditStatusTracker;
    m_lineEditStationFound = m_ui->m_lineEditStationFound;
    m_pushButtonUpdateStateTracker = m_ui->m_pushButtonUpdateStateTracker;
    m_groupBoxTrackcing_ControlsAndDataOutput = m_ui->m_groupBoxTrackcing_ControlsAndDataOutput;
    m_pushButtonGetPosition = m_ui->m_pushButtonGetPosition;
    m_checkBoxEnableButtonTracker = m_ui->m_checkBoxEnableButtonTracker;
    m_plainTextEditOuputPositionTest = m_ui->m_plainTextEditOuputPositionTest;
    tabWidgetPointsOnVolume = m_ui->tabWidgetPointsOnVolume;
    tabPointsOnVolume = m_ui->tabPointsOnVolume;
    tabWidgetPointsOnPatient = m_ui->tabWidgetPointsOnPatient;
    tabPointsOnPatient = m_ui->tabPointsOnPatient;
    m_spinBNumberPointsForCalibration = m_ui->m_spinBNumberPointsForCalibration;
    m_pushBStartSelectionPointsOnVolume = m_ui->m_pushBStartSelectionPointsOnVolume;
    m_pushBResetCancelPointsOnVolume = m_ui->m_pushBResetCancelPointsOnVolume;
    m_lineENumberPointsEnteredOnVolume = m_ui->m_lineENumberPointsEnteredOnVolume;
    m_pBLoadPointsOnVolume = m_ui->m_pBLoadPointsOnVolume;
    m_pBSavePointsOnVolume = m_ui->m_pBSavePointsOnVolume;
    m_spinBSelectPointAddedOnVolume = m_ui->m_spinBSelectPointAddedOnVolume;
    m_pushBModifyPointOnVolume = m_ui->m_pushBModifyPointOnVolume;
    m_pushBRemoveLastPointOnVolume = m_ui->m_pushBRemoveLastPointOnVolume;
    m_lineENumberPoints = m_ui->m_lineENumberPoints;
    m_pushBStartSelectionPointsOnPatient = m_ui->m_pushBStartSelectionPointsOnPatient;
    m_pushBResetCancelPointsOnPatient = m_ui->m_pushBResetCancelPointsOnPatient;
    m_lineENumberPointsEnteredOnPatient = m_ui->m_lineENumberPointsEnteredOnPatient;
    m_pushBRemoveLastPointOnPatient = m_ui->m_pushBRemoveLastPointOnPatient;
    m_spinBSelectPointAddedOnPatient = m_ui->m_spinBSelectPointAddedOnPatient;
    m_pushBModifyPointOnPatient = m_ui->m_pushBModifyPointOnPatient;
    m_checkBoxViewCalibrationPoints = m_ui->m_checkBoxViewCalibrationPoints;
    m_pButtonCalibrateDigitizer = m_ui->m_pButtonCalibrateDigitizer;
    m_checkBoxSynchronizeWithCursor = m_ui->m_checkBoxSynchronizeWithCursor;
    m_cBStylusCursorTest = m_ui->m_cBStylusCursorTest;
    m_labelCalibrationResult = m_ui->m_labelCalibrationResult;
}

// ---- per-tab state ----

QDialogDigitizer::TabState* QDialogDigitizer::current()
{
    // Null when no volume tab is bound; m_boundTab is 0 then. The pointer leads into m_tabs, so it
    // must be fetched again after anything that may add or remove a tab, such as a nested event
    // loop.
    auto it = m_tabs.find(m_boundTab);
    return it != m_tabs.end() ? &it.value() : nullptr;
}

const QDialogDigitizer::TabState* QDialogDigitizer::current() const
{
    auto it = m_tabs.find(m_boundTab);
    return it != m_tabs.end() ? &it.value() : nullptr;
}

// Finds the tab by asking the host for the renderers of each position in turn. The result is the
// tab's id, which stays the same when other tabs are removed, unlike its position; 0 means a null
// renderer or one that belongs to no volume tab.
lumoTabId QDialogDigitizer::tabOfRenderer(const lumoRender3D* renderer) const
{
    if (renderer == nullptr)
        return 0;
    for (int i = 0; i < m_host->getNumberOfTabs(); ++i) {
        lumoRender3D* r = nullptr;
        lumoRender2D *s = nullptr, *c = nullptr, *a = nullptr;
        if (m_host->getVolumeTabRenderers(i, r, s, c, a) && r == renderer)
            return m_host->getTabId(i);
    }
    return 0;
}

int QDialogDigitizer::resetTick() const
{
    return m_resetCycle->tick();
}

QString QDialogDigitizer::stateText() const
{
    return m_resetCycle->stateText();
}

bool QDialogDigitizer::isCalibrated() const
{
    const TabState* s = current();
    return s != nullptr && s->calibrated;
}

// Identity when no tab is bound. invalidateCalibration clears the calibrated flag but leaves the
// matrix, so ask isCalibrated before using the result.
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

// Binds a volume tab and starts it from scratch: the points stored for it are cleared even if it
// was taken up before. tabChanged, in contrast, only shows what a tab already has.
void QDialogDigitizer::takeUpTab(int index)
{
    lumoRender3D* r = nullptr;
    lumoRender2D *s = nullptr, *c = nullptr, *a = nullptr;
    if (!m_host->getVolumeTabRenderers(index, r, s, c, a) || r == nullptr || r->getMarkerSetDigitizer() == nullptr) {
        // Registration tabs carry no calibration.
        tabChanged(index);
        return;
    }
    // The binding is set before the pages are cleared further down, because clearVolumePage and
    // clearPatientPage empty the lists of whichever tab is bound.
    m_currentTab = index;
    m_boundTab = m_host->getTabId(index);
    m_render3D = r;
    m_markerSet = r->getMarkerSetDigitizer();
    m_markerSet->setRadius(0.025f);
    m_markerSet->setFixedFontSize(true);
    m_markerSet->setFontSize(0.035f);
    if (!m_tabs.contains(m_boundTab))
        m_tabs.insert(m_boundTab, TabState());
    enablePointControls(true);
    resetVolumeControls();
    clearVolumePage();
    // The spin box limits the 0 set by clearVolumePage to its own range, so the value is read
    // back. It is stored by hand because valueChanged stays silent when the box already held that
    // value.
    current()->points = m_spinBNumberPointsForCalibration->value();
    // The patient page opens only when the volume points are complete, since each touch is paired
    // with the volume point of the same number.
    tabWidgetPointsOnPatient->setEnabled(false);
    resetPatientControls();
    clearPatientPage();
    showStateOfTab();
}

void QDialogDigitizer::tabChanged(int index)
{
    m_currentTab = index;
    lumoRender3D* r = nullptr;
    lumoRender2D *s = nullptr, *c = nullptr, *a = nullptr;
    const lumoTabId id = m_host->getTabId(index);
    // A volume tab counts only once takeUpTab has entered it in m_tabs; any other tab leads to the
    // unbound state below.
    if (m_host->getVolumeTabRenderers(index, r, s, c, a) && r != nullptr && m_tabs.contains(id)) {
        m_boundTab = id;
        m_render3D = r;
        m_markerSet = r->getMarkerSetDigitizer();
        const TabState* state = current();
        m_lineENumberPointsEnteredOnVolume->setText(QString::number(state->volume.size()));
        m_lineENumberPointsEnteredOnPatient->setText(QString::number(state->patient.size()));
        showPointCountOfTab(*state);
        enablePointControls(true);
    } else {
        // These three are cleared together. The point methods return early on a null state or
        // marker set, so nothing can be entered while no tab is bound.
        m_boundTab = 0;
        m_render3D = nullptr;
        m_markerSet = nullptr;
        enablePointControls(false);
    }
    showStateOfTab();
}

void QDialogDigitizer::showPointCountOfTab(const TabState& state)
{
    // Copied before setValue, which can run the valueChanged handler and so write to the points of
    // the bound tab, the very state passed in here.
    const int n = state.points;
    m_spinBNumberPointsForCalibration->setValue(n);
    m_spinBSelectPointAddedOnVolume->setMaximum(n);
    m_spinBSelectPointAddedOnPatient->setMaximum(n);
    // The patient page shows N only for a full set: 6 points of 6 show 6, while 4 of 6 show 0.
    const bool complete = !state.volume.isEmpty() && state.volume.size() == n;
    m_lineENumberPoints->setText(QString::number(complete ? n : 0));
    // N holds for the points the tab has; it is chosen before the first.
    m_spinBNumberPointsForCalibration->setEnabled(state.volume.isEmpty() && !m_selectingPointsOnVolume);
}

void QDialogDigitizer::tabRemoved(lumoTabId id)
{
    // The state goes first, so that tabChanged at the end cannot bind the removed tab again. The
    // binding itself goes by id, so for any other tab only the position has to be corrected.
    m_tabs.remove(id);
    if (id != m_boundTab) {
        // Positions after the removed tab moved down by one.
        for (int i = 0; i < m_host->getNumberOfTabs(); ++i)
            if (m_boundTab != 0 && m_host->getTabId(i) == m_boundTab)
                m_currentTab = i;
        return;
    }
    // Nothing of the removed tab is entered any more.
    if (m_selectingPointsOnVolume)
        setSelectingPointsOnVolume(false);
    if (m_selectingPointsOnPatient)
        setSelectingPointsOnPatient(false);
    m_modifyingPointOnVolume = false;
    m_modifyingPointOnPatient = false;
    // The selection flags must be down by now: showPointCountOfTab keeps N locked as long as a
    // selection on the volume runs.
    tabChanged(m_host->getCurrentTabIndex());
}

void QDialogDigitizer::enablingGlobalComponents(bool enable)
{
    setEnabled(enable);
}

void QDialogDigitizer::enablePointControls(bool e)
{
    tabWidgetPointsOnVolume->setEnabled(e);
    // This call can close the patient page but not open it. Completing, loading or resetting the
    // volume points does that, so a mere tab change does not unlock it too early.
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
    // Comes after enableComponents, so that this dialog stays usable during the selection whatever
    // that call does to it. Its Reset button is the way out of a selection.
    setEnabled(true);
    if (on)
        m_host->enableMouseTools3D();
}

void QDialogDigitizer::setSelectingPointsOnPatient(bool on)
{
    m_selectingPointsOnPatient = on;
    // One touch, one point: a press right after another is refused.
    m_connectionSetting->tracker()->setRefuseQuickRepeats(on);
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

// The state before the first point: N can be chosen and the selection started, and everything that
// needs an existing point is off.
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
    // Through valueChanged this also overwrites the N stored for the bound tab, so a caller that
    // wants to keep N must read it first, as resetVolumePoints does. The markers are not touched
    // here; the caller removes them.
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
    if (TabState* s = current()) {
        s->synchronized = false;
        s->cursorTest = false;
    }
    m_synchronized = false;
    m_link->setSynchronized(false);
    // setChecked does not emit clicked, so the click slots do not run here, and the state, the
    // link and the page locks are set directly.
    m_checkBoxSynchronizeWithCursor->setChecked(false);
    m_cBStylusCursorTest->setChecked(false);
    m_cBStylusCursorTest->setEnabled(false);
    tabPointsOnVolume->setEnabled(true);
    tabPointsOnPatient->setEnabled(true);
}

// Called when points are changed or a new calibration starts, since the old fit no longer belongs
// to the points. The synchronization ends with it, because presses would otherwise go on through
// an outdated matrix.
void QDialogDigitizer::invalidateCalibration()
{
    m_labelCalibrationResult->clear();
    if (TabState* s = current()) {
        s->calibrated = false;
        s->report.clear();
    }
    endSynchronization();
    enableSynchronization(false);
}

void QDialogDigitizer::showStateOfTab()
{
    const TabState* s = current();
    const bool calibrated = s != nullptr && s->calibrated;
    // Remembered before the box changes, so that the host's cursor mode is set only when the test
    // really switches on or off. A cursor mode set for another purpose, such as a selection on the
    // volume, is then left alone.
    const bool testBefore = m_cBStylusCursorTest->isChecked();
    // The calibrated flag is false when s is null, so it guards this and the later uses of s.
    m_synchronized = calibrated && s->synchronized;
    m_link->setSynchronized(m_synchronized);
    m_checkBoxSynchronizeWithCursor->setChecked(m_synchronized);
    enableSynchronization(calibrated);
    m_cBStylusCursorTest->setEnabled(m_synchronized);
    m_cBStylusCursorTest->setChecked(m_synchronized && s->cursorTest);
    tabPointsOnVolume->setEnabled(!m_synchronized);
    tabPointsOnPatient->setEnabled(!m_synchronized);
    showReport(calibrated ? s->report : QString());
    if (m_cBStylusCursorTest->isChecked() != testBefore)
        m_host->setCursorOnSurface(m_cBStylusCursorTest->isChecked());
}

void QDialogDigitizer::showReport(const QString& t)
{
    m_labelCalibrationResult->setText(t);
    // Its lines wrap: the dialog grows to hold them rather than squeeze the pages.
    if (!t.isEmpty() && m_labelCalibrationResult->isVisible())
        m_labelCalibrationResult->setMinimumHeight(
            m_labelCalibrationResult->heightForWidth(m_labelCalibrationResult->width()));
}

void QDialogDigitizer::applyVisualization()
{
    if (m_markerSet != nullptr)
        m_markerSet->setVisible(m_checkBoxViewCalibrationPoints->isChecked());
    updateViews();
}

// First step of the point edits: drops the calibration, shows the markers and locks the check box
// so that they stay visible while points are entered. The box is unlocked when the last patient
// point is in, when calibration is asked for, or when a volume tab is shown.
void QDialogDigitizer::commonOpening()
{
    invalidateCalibration();
    m_checkBoxViewCalibrationPoints->setChecked(true);
    m_checkBoxViewCalibrationPoints->setEnabled(false);
    applyVisualization();
}

// Inside a stylus press the repaint is put off to the event loop, so a burst of presses is not
// held up by drawing. Otherwise the views are repainted at once.
void QDialogDigitizer::updateViews()
{
    if (m_inPress)
        repaintAfterPress(false);
    else
        m_host->updateWindowsInCurrentTab();
}

void QDialogDigitizer::repaintAfterPress(bool followCursor)
{
    // The wish to follow the cursor is kept once raised: a request with true and then one with
    // false still end in cursorMoved, which covers both.
    m_followQueued = m_followQueued || followCursor;
    // One repaint however many presses come before the event loop turns.
    m_repaintOnce->request();
}

void QDialogDigitizer::repaintOnce()
{
    // Taken and cleared before the host is called, so a request that arrives during the repaint is
    // kept for the next turn and not wiped out afterwards.
    const bool follow = m_followQueued;
    m_followQueued = false;
    // Following the cursor repaints every view of the tab.
    if (follow)
        m_host->cursorMoved();
    else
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
    // Connect opens a port only when none is open; Disconnect has to come first.
    if (m_connectionSetting->isPortOpen()) {
        alert("Alert Conexion",
              "The serial port is connected. \nPlease re-configure the connection and try to connect it again.");
        return;
    }
    QString error;
    if (m_connectionSetting->connectPort(&error)) {
        m_resetCycle->begin();
        // Positions are taken in centimetres from here on. scaleByVolumeExtent and the mapping
        // given to the calibration both count on that unit.
        m_connectionSetting->tracker()->setUnits("cm.");
    } else {
        alert("Alert Conexion", QString(kNotConnected) + (error.isEmpty() ? QString() : "\n" + error));
    }
}

void QDialogDigitizer::stopResetCycle()
{
    m_resetCycle->stop();
}

void QDialogDigitizer::on_m_pushButtonDisconnect_clicked()
{
    // The order matters: the cycle is stopped before the port it talks through is closed. The
    // state update at the end then finds the port closed and blanks both fields.
    stopResetCycle();
    m_connectionSetting->closePort();
    setConnectedState(false);
    on_m_pushButtonUpdateStateTracker_clicked();
}

void QDialogDigitizer::onDeviceLost(const QString& reason)
{
    stopResetCycle();
    // No tab's presses drive the cursor any more.
    for (TabState& s : m_tabs)
        s.synchronized = false;
    // Clears the flags and boxes of the dialog and the bound tab. The calibrations are kept in all
    // tabs, so after a new connection the user only has to switch the synchronization on again.
    endSynchronization();
    m_link->announceLoss();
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
    m_resetCycle->resume();
}

void QDialogDigitizer::resetTracker()
{
    m_resetCycle->step();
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
    // Moves the cursor as a press would, but with false neither buttonPressed nor the link reports
    // it, because no stylus button was pressed.
    if (m_synchronized)
        synchronisedPress(p, false);
}

void QDialogDigitizer::onPressRefused(const QString& why)
{
    m_plainTextEditOuputPositionTest->appendPlainText(why);
}

bool QDialogDigitizer::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel: {
        // A tab clicked, Stop pressed: the presses that came before act
        // first, where they were meant to.
        const qint64 at = inputTime(static_cast<QInputEvent*>(event));
        // A time of -1 means the input cannot be placed among the presses; then nothing is handed
        // on early and the presses arrive in their usual way.
        if (at >= 0)
            m_connectionSetting->tracker()->handOnArrivedBefore(at);
        break;
    }
    default: break;
    }
    return QDialog::eventFilter(watched, event);
}

void QDialogDigitizer::keyPressEvent(QKeyEvent* event)
{
    // Only a capital P reads a position; the text of an unshifted key is a small p and does
    // nothing.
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
    // N is fixed for the whole selection, and both point selectors are limited to it so that they
    // cannot name a point beyond the last.
    const int n = m_spinBNumberPointsForCalibration->value();
    m_spinBSelectPointAddedOnVolume->setMaximum(n);
    m_spinBSelectPointAddedOnPatient->setMaximum(n);
    enableModifyPointOnVolume(false);
    tabWidgetPointsOnPatient->setEnabled(false);
    // Patient points are paired with volume points by their place in the list, so new volume
    // points make the touched ones useless.
    resetPatientPoints(false);
    tabWidgetPointsOnPatient->setEnabled(false);
}

void QDialogDigitizer::mousePressEvent3D(QMouseEvent* event, lumoRender3D* renderer)
{
    // The press belongs to a volume tab only when it is one we took up.
    const lumoTabId id = tabOfRenderer(renderer);
    if (id != 0 && m_tabs.contains(id)) {
        m_boundTab = id;
        m_render3D = renderer;
        m_markerSet = renderer->getMarkerSetDigitizer();
    }
    // A null event only binds the tab. Picking needs the middle button and a running selection.
    if (event != nullptr && event->button() == Qt::MiddleButton && m_selectingPointsOnVolume)
        pickPointOnVolume();
}

void QDialogDigitizer::pickPointOnVolume()
{
    TabState* s = current();
    if (s == nullptr || m_markerSet == nullptr)
        return;
    // The point is the 3D cursor's position, not the mouse position of the event, so the cursor
    // must already be where the user wants the point.
    const glm::vec3 cursor = lumoControl::m_cursorPoint;
    const int n = m_spinBNumberPointsForCalibration->value();
    // Modify replaces one point and ends the selection. This happens before the index is checked,
    // so a number without a point changes nothing but still leaves the modify state.
    if (m_modifyingPointOnVolume) {
        setSelectingPointsOnVolume(false);
        m_modifyingPointOnVolume = false;
        // The selector counts from 1 and the lists from 0: point 3 is index 2. The same index
        // addresses the marker and the stored point, so both have to change together.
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
    // Marker set and list grow in step, and the label is the new point's number: with two points
    // stored the next marker is called 3.
    if (m_markerSet->getNumberOfMarkers() < n) {
        m_markerSet->addMarker(QString::number(s->volume.size() + 1), cursor, m_colorPoint);
        s->volume.append(cursor);
        m_lineENumberPointsEnteredOnVolume->setText(QString::number(m_markerSet->getNumberOfMarkers()));
        m_pushBRemoveLastPointOnVolume->setEnabled(true);
    }
    // The last point ends the selection by itself. With N at 6 the sixth pick closes it, opens
    // Modify, Save and the patient page, and leaves Reset as the way to start over.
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
    // Read before clearVolumePage sets the box to 0. With keepN it is put back, so removing the
    // last remaining point does not cost the user the chosen number.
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
    // The touched points go as well, as they have no volume points left to be paired with.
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
    // A full set had ended the selection, so removing a point must open it again. With N at 6,
    // going from 6 to 5 restarts it, while from 5 to 4 it is still running.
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
    // With no point left the page returns to its first state with N kept, and the selection has to
    // be started again.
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
    // The cursor jumps to the chosen point, so the user corrects from the old place instead of
    // searching for it.
    lumoControl::m_cursorPoint = m_markerSet->getPosition(i);
    m_markerSet->setColor(i, m_colorSelectedOnVolume);
    // Makes the next middle click replace this point instead of adding a new one.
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
    const lumoMarkerReadResult read = readPointFile(path, kMaxPoints);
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
    // The file is taken whole or not at all: one bad line, a set of 3 points or one of 17 is
    // enough to refuse it. All reasons are collected into a single message.
    if (!read.problems.isEmpty() || !read.capacityNote.isEmpty() || read.markers.size() < kMinPoints) {
        QString why = QString("The file must hold %1 to %2 points, one per line; nothing was loaded.")
                          .arg(kMinPoints)
                          .arg(kMaxPoints);
        if (!read.capacityNote.isEmpty())
            why += QString("\nIt holds more than %1.").arg(kMaxPoints);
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
    // From here on the old points are gone. Markers and list are filled in the same order, because
    // every later step addresses both with one index.
    m_markerSet->removeAllMarkers();
    s->volume.clear();
    s->patient.clear();
    for (int k = 0; k < read.markers.size(); ++k) {
        m_markerSet->addMarker(QString::number(k + 1), read.markers[k].position, m_colorPoint);
        s->volume.append(read.markers[k].position);
    }
    const int n = read.markers.size();
    // Has to come before the fields are written: it sets the patient page's number of points to 0,
    // and the lines below put n there.
    resetPatientPoints(false);
    m_spinBNumberPointsForCalibration->setValue(n);
    m_spinBSelectPointAddedOnVolume->setMaximum(n);
    m_spinBSelectPointAddedOnPatient->setMaximum(n);
    m_lineENumberPointsEnteredOnVolume->setText(QString::number(n));
    m_lineENumberPoints->setText(QString::number(n));
    // From here the controls match the state after the last point has been picked by hand, so the
    // patient page can be used directly.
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
    // Only a complete set is saved; with 4 of 6 points entered the call does nothing.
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
    // The volume must have all N points first, since the k-th touch is matched with the k-th
    // volume point.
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
    // The volume page is locked during the touches, as a change there would shift the pairs under
    // the user's hands.
    tabWidgetPointsOnVolume->setEnabled(false);
}

void QDialogDigitizer::fromButtonClick(glm::vec3 p)
{
    // Its repaints wait for the next turn of the event loop.
    const bool outer = m_inPress;
    // The former value is put back afterwards instead of false: a press handled inside another
    // must not end the deferred repaints of the outer one.
    m_inPress = true;
    handlePress(p);
    m_inPress = outer;
}

void QDialogDigitizer::handlePress(const glm::vec3& p)
{
    m_lastStylusPoint = p;
    // While points are entered, the output box is left to the entry method, which adds lines to
    // it. Starting that selection ends the synchronization, so a touch on the patient does not
    // normally move the cursor too.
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
        // The number must name a point already touched. If it does not, nothing is replaced, but
        // the modify state still ends below.
        if (i >= 0 && i < s->patient.size()) {
            s->patient[i] = p;
            m_markerSet->setColor(i, m_colorEnteredOnPatient);
        }
        tabWidgetPointsOnVolume->setEnabled(true);
        setSelectingPointsOnPatient(false);
        m_modifyingPointOnPatient = false;
        updateViews();
        return;
    }
    if (s->patient.size() < n) {
        s->patient.append(p);
        m_lineENumberPointsEnteredOnPatient->setText(QString::number(s->patient.size()));
        m_plainTextEditOuputPositionTest->appendPlainText(text(p));
        // Colours the marker of the point just touched, so the volume shows how far the entry has
        // come: after the third touch, index 2 changes colour.
        if (s->patient.size() - 1 < m_markerSet->getNumberOfMarkers())
            m_markerSet->setColor(s->patient.size() - 1, m_colorEnteredOnPatient);
        m_pushBRemoveLastPointOnPatient->setEnabled(true);
    }
    // The Nth touch ends the selection, so further presses are only shown. Both pages are open
    // again and the markers' check box is unlocked; the calibration itself waits for its button.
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
    // Saved before clearPatientPage writes 0 into the field. This is the number shown on the
    // patient page, not the spin box.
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
    // A full set had closed the selection, so taking a point away opens it again for the missing
    // touch.
    if (s->patient.size() == n) {
        setSelectingPointsOnPatient(true);
        enableModifyPointOnPatient(false);
        m_spinBSelectPointAddedOnPatient->setValue(0);
    }
    if (!s->patient.isEmpty()) {
        s->patient.removeLast();
        // After the removal the list's size is the index of the point just removed: with 5 left it
        // is 5, the sixth marker, which gets its plain colour back.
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
    // The next press replaces the chosen point instead of adding one. The volume page stays locked
    // until enteringPointsOnPatientForCalibration has taken that press.
    m_modifyingPointOnPatient = true;
    tabWidgetPointsOnVolume->setEnabled(false);
    m_host->updateWindow3DInCurrentTab();
    setSelectingPointsOnPatient(true);
}

// ---- calibration and synchronisation ----

glm::vec3 QDialogDigitizer::scaleByVolumeExtent(const glm::vec3& p) const
{
    // The extent is in millimetres and the tracker reports centimetres, hence the division by 10.
    // A volume of 200 mm gives 20, and a coordinate of 10 cm becomes 0.5 before textureToVertex.
    const float extentCm =
        (m_render3D != nullptr ? getMaxPhysicalExtent(m_render3D->getAcquisition()) : 0.0f) / 10.0f;
    // Written as a negation so that a NaN extent is caught along with 0, which stands for no
    // renderer. The division below is avoided and every point then gives the same result.
    if (!(extentCm > 0.0f))
        return textureToVertex(glm::vec3(0.0f));
    return textureToVertex(p / extentCm);
}

glm::vec3 QDialogDigitizer::digitizerToVolume(const glm::vec3& p) const
{
    // The matrix was fitted to points scaled this way in calibrate, so a press must be scaled the
    // same way before the matrix is applied.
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
    // Points are matched by index, so both lists must have the same length.
    if (s->volume.size() == s->patient.size())
        calibrate(s->volume.size());
    else
        alert("Alert", "Select again the points for calibration. 1");
    // The calibration ran in an event loop: look the state up again.
    s = current();
    enableSynchronization(s != nullptr && s->calibrated);
}

void QDialogDigitizer::calibrate(int n)
{
    TabState* s = current();
    // The id is kept, not the pointer: tabs may change while the event loop below runs, and the
    // result belongs to the tab that started it.
    const lumoTabId tab = m_boundTab;
    QList<glm::vec3> data;
    for (const glm::vec3& p : s->patient)
        data.append(scaleByVolumeExtent(p));
    m_labelCalibrationResult->clear();

    // The search runs on a worker thread; the window keeps painting behind
    // a modal progress dialog whose Cancel stops the search.
    auto run = std::make_shared<lumoCalibrationRun>();
    m_closing = false;
    // Tracker centimetres to the normalised space, as scaleByVolumeExtent.
    const float extentMm = m_render3D != nullptr ? getMaxPhysicalExtent(m_render3D->getAcquisition()) : 0.0f;
    // Must agree with scaleByVolumeExtent, so change both together. For 200 mm the first value is
    // 0.1.
    if (extentMm > 0.0f)
        run->bridge().setTrackerMapping(20.0 / double(extentMm), -1.0);
    // A copy, so the points handed to the search do not depend on the tab's state staying in
    // place.
    const QList<glm::vec3> model = s->volume;
    QProgressDialog progress("Calibrating the digitizer...", "Cancel", 0, 0, this);
    progress.setObjectName("calibrationProgress");
    progress.setWindowTitle("LUMO");
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(0);
    QEventLoop loop;
    // The run must know the loop before it starts, or a search that ends quickly would have
    // nothing to wake. m_run lets closingApplication reach the run while this method waits.
    run->setLoop(&loop);
    connect(&progress, &QProgressDialog::canceled, this, [run] { run->cancel(); });
    run->start(n, model, data);
    m_run = run;
    progress.show();
    // exec can return before the search is over, so the run itself is asked each time and the loop
    // is entered again if needed.
    while (!run->isDone()) {
        // While the application quits, exec returns at once without serving
        // events: stop the worker instead of waiting on it.
        if (loop.exec() != 0 || m_closing) {
            // The window's close has waited for it already.
            run->stop(m_closing ? 0 : kStopWaitMs);
            break;
        }
    }
    // The loop is a local object, so the run has to forget it before this method returns.
    run->setLoop(nullptr);
    m_run.reset();
    const bool finished = run->isDone();
    // An unfinished worker ends with the process.
    run->release();
    progress.reset();
    // A search broken off by the program's end stores nothing and shows no message.
    if (m_closing || !finished)
        return;
    // The tab may have gone while the search ran: its result goes with it.
    auto kept = m_tabs.find(tab);
    if (kept == m_tabs.end())
        return;
    // Looked up again after the event loop, since the pointer taken at the start may no longer be
    // valid.
    s = &kept.value();

    if (!run->succeeded()) {
        s->calibrated = false;
        s->report.clear();
        alert("Alert", run->refusalText());
        return;
    }
    const glm::mat4& m = run->matrix();
    std::printf("mc: ");
    // GLM stores matrices by column, so each bracket printed is one column, and the last one holds
    // the translation.
    for (int c = 0; c < 4; ++c)
        std::printf("(%f, %f, %f, %f)", m[c][0], m[c][1], m[c][2], m[c][3]);
    std::printf("\n");
    s->matrix = m;
    s->calibrated = true;
    // The residual over the points kept, over all, and the points dropped
    // by their number in the list.
    s->report = run->resultText();
    // The report is stored with its tab in any case but shown only if that tab is still the bound
    // one; otherwise showStateOfTab brings it up later.
    if (tab == m_boundTab)
        showReport(s->report);
    for (const std::string& line : run->bridge().notices())
        m_plainTextEditOuputPositionTest->appendPlainText(QString::fromStdString(line));
}

void QDialogDigitizer::closingApplication()
{
    // The program ends: no calibration outlives it, and the port and its
    // lock are given back.
    m_closing = true;
    // m_closing is raised before anything is stopped, so that the loop in calibrate, once it
    // wakes, sees the flag and leaves without waiting again. The reset cycle stops before its port
    // is closed.
    stopResetCycle();
    if (m_run)
        m_run->stop(kStopWaitMs);
    m_connectionSetting->closePort();
}

void QDialogDigitizer::on_m_checkBoxSynchronizeWithCursor_clicked()
{
    // The click has already toggled the box, so endSynchronization is needed to clear it again.
    if (!isCalibrated()) {
        alert("Alert", "The digitizer is not calibrated.\nPlease calibrate it again.");
        endSynchronization();
        return;
    }
    m_synchronized = m_checkBoxSynchronizeWithCursor->isChecked();
    m_link->setSynchronized(m_synchronized);
    // The point pages are locked while presses drive the cursor, because an edit there would drop
    // the calibration in use.
    tabPointsOnVolume->setEnabled(!m_synchronized);
    tabPointsOnPatient->setEnabled(!m_synchronized);
    m_cBStylusCursorTest->setEnabled(m_synchronized);
    m_cBStylusCursorTest->setChecked(m_synchronized);
    if (TabState* s = current())
        s->synchronized = m_synchronized;
    // setChecked above does not emit clicked, so the slot is called by hand to store the test
    // state and pass it to the host.
    on_m_cBStylusCursorTest_clicked();
}

void QDialogDigitizer::synchronisedPress(const glm::vec3& p, bool emitSignal)
{
    if (!isCalibrated())
        return;
    const glm::vec3 q = digitizerToVolume(p);
    // Written before the host and the listeners are told, because cursorMoved carries no position
    // of its own.
    lumoControl::m_cursorPoint = q;
    m_plainTextEditOuputPositionTest->appendPlainText(text(q));
    // The views and the slice sliders follow the cursor.
    if (m_inPress)
        repaintAfterPress(true);
    else
        m_host->cursorMoved();
    // Listeners get the position in the volume's space, not the tracker's. A position read with
    // Get Position comes with false and is not announced.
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
    // Kept per tab, so that showStateOfTab can restore the test when the user comes back to this
    // tab.
    if (TabState* s = current())
        s->cursorTest = m_cBStylusCursorTest->isChecked();
    m_host->setCursorOnSurface(m_cBStylusCursorTest->isChecked());
}
