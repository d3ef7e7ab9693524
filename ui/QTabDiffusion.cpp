/*
 * Switches between DWI and DTI mode, picks a map or volume number, and passes each choice to the
 * observers of the current list. m_listStates holds one record per list, at the same index as the
 * base class's list, and m_observers is a copy of the current list's observers that must be
 * refreshed when the list or its members change. The list hooks restore the controls from the
 * record with signals blocked; the toggled and valueChanged slots go the other way, updating the
 * record and the observers. While m_steering is false, currentState gives null.
 */
#include "ui/QTabDiffusion.h"

#include "ui/QMainWindowLumo.h"
#include "ui/lumoDialogs.h"
#include "ui_QTabDiffusion.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalBlocker>

#include <algorithm>
#include <iostream>
#include <new>

namespace {

// The wait cursor for as long as the tensor fit runs, restored however it ends.
struct WaitCursor
{
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. A copy would
    // restore twice, hence the deleted copy operations.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

QTabDiffusion::QTabDiffusion(QWidget* parent)
    : QWidget(parent), ui(new Ui::QTabDiffusion)
{
    ui->setupUi(this);
    ui->m_lineEditGradientDirectionX->setReadOnly(true);
    ui->m_lineEditGradientDirectionY->setReadOnly(true);
    ui->m_lineEditGradientDirectionZ->setReadOnly(true);
    // Wide enough for the longest text of six significant digits.
    for (QLineEdit* field :
         {ui->m_lineEditGradientDirectionX, ui->m_lineEditGradientDirectionY, ui->m_lineEditGradientDirectionZ}) {
        // With six digits the 'g' format turns to exponents below 0.0001, so twelve characters is
        // the limit: -0.000123456 and -1.23456e-05 are both that long.
        const int width = field->fontMetrics().horizontalAdvance(QStringLiteral("-0.000123456")) + 12;
        field->setMinimumWidth(width);
        // The maximum is raised if needed but not lowered, so a narrower limit from the form can't
        // cut the text.
        field->setMaximumWidth(std::max(width, field->maximumWidth()));
    }
    disableAll();
    // Raising the minimum can change the value, which would run the volume slot.
    const QSignalBlocker blocker(ui->m_spinBoxVolumeNumber);
    ui->m_spinBoxVolumeNumber->setMinimum(1);
}

QTabDiffusion::~QTabDiffusion()
{
    delete ui;
}

QString QTabDiffusion::gradientText(float value)
{
    // 0.70710678 becomes 0.707107, 1 stays 1, and 0.00005 becomes 5e-05.
    return QString::number(static_cast<double>(value), 'g', 6);
}

// ---------------------------------------------------------------------------
// Enabled state

void QTabDiffusion::setEnabledMapButtons(bool enable)
{
    // Only the FA button follows the flag; the other two stay disabled either way.
    ui->m_radioButtonFA->setEnabled(enable);
    ui->m_radioButtonColorCodedFA->setEnabled(false);
    ui->m_radioButtonMD->setEnabled(false);
}

void QTabDiffusion::setEnabledVolumeControls(bool enable)
{
    ui->m_spinBoxVolumeNumber->setEnabled(enable);
    // The fields are emptied even when enabling, so a caller that wants them filled must call
    // showGradient afterwards.
    ui->m_lineEditGradientDirectionX->clear();
    ui->m_lineEditGradientDirectionY->clear();
    ui->m_lineEditGradientDirectionZ->clear();
}

void QTabDiffusion::disableAll()
{
    setEnabledMapButtons(false);
    setEnabledVolumeControls(false);
    ui->m_radioButtonDWI->setEnabled(false);
    ui->m_radioButtonDTI->setEnabled(false);
}

void QTabDiffusion::updateEnabledState()
{
    // The DWI button decides the rest, so it must be set before this is called.
    const bool dwi = ui->m_radioButtonDWI->isChecked();
    setEnabledVolumeControls(dwi);
    setEnabledMapButtons(!dwi);
    ui->m_radioButtonDWI->setEnabled(true);
    ui->m_radioButtonDTI->setEnabled(true);
}

void QTabDiffusion::updateMainWindow()
{
    if (m_mainWindow != nullptr)
        m_mainWindow->updateWindowsInCurrentTab();
}

// ---------------------------------------------------------------------------
// Per-list state

lumoDiffusionTabState* QTabDiffusion::currentState()
{
    // Null when not steering, without lists, or when the index has no record. The pointer goes
    // into m_listStates, so adding or deleting a list can make it invalid; fetch it anew rather
    // than keep it.
    if (!m_steering)
        return nullptr;
    const unsigned short current = getCurrentList();
    if (getNumberOfLists() == 0 || current >= m_listStates.size())
        return nullptr;
    return &m_listStates[current];
}

void QTabDiffusion::refreshObservers()
{
    // This is a copy, so an attach or detach shows here only after the next refresh.
    m_observers = m_steering && getNumberOfLists() > 0 ? getObserverList()
                                                       : std::vector<lumoToolTabDiffusionInterface*>();
}

void QTabDiffusion::deleteList(unsigned short n)
{
    // Tested before the base class deletes the list and the count changes. Erasing the record
    // keeps the later ones aligned: deleting list 1 of 0, 1 and 2 moves record 2 to index 1.
    const bool listed = n < getNumberOfLists();
    lumoBaseToolTabSubject<QTabDiffusion>::deleteList(n);
    if (listed && n < m_listStates.size())
        m_listStates.erase(m_listStates.begin() + n);
}

void QTabDiffusion::changeList(unsigned short n)
{
    lumoBaseToolTabSubject<QTabDiffusion>::changeList(n);
    if (n < getNumberOfLists())
        return;
    // Reached when n is past the last list. The flag is cleared first because refreshObservers
    // tests it and then empties m_observers; onCreateList or onChangeList sets it again.
    m_steering = false;
    refreshObservers();
    disableAll();
}

void QTabDiffusion::showGradient(const lumoDiffusionTabState& state)
{
    ui->m_lineEditGradientDirectionX->setText(gradientText(state.gradientX));
    ui->m_lineEditGradientDirectionY->setText(gradientText(state.gradientY));
    ui->m_lineEditGradientDirectionZ->setText(gradientText(state.gradientZ));
}

void QTabDiffusion::initializeListState(lumoDiffusionTabState& state)
{
    // Needs at least one observer, since front() of an empty vector is undefined. The first
    // observer speaks for the whole list, and volume numbers start at 1.
    lumoToolTabDiffusionInterface* first = m_observers.front();
    state.modeButton = ui->m_radioButtonDWI;
    state.mapButton = ui->m_radioButtonFA;
    state.numberOfVolumes = first->getNumberOfVolumes();
    first->getGradientDirection(1, state.gradientX, state.gradientY, state.gradientZ);
    state.currentVolume = 1;
}

void QTabDiffusion::restoreListState(const lumoDiffusionTabState& state)
{
    if (state.modeButton != nullptr) {
        // Blocked so that the slot doesn't apply the mode again, which for DTI would mean the
        // tensor fit. The button that loses its check still emits toggled(false), which the slots
        // ignore.
        const QSignalBlocker blocker(state.modeButton);
        state.modeButton->setChecked(true);
    }
    if (state.mapButton != nullptr) {
        const QSignalBlocker blocker(state.mapButton);
        state.mapButton->setChecked(true);
    }
    // The maximum first, or a value above the old maximum is cut.
    const QSignalBlocker blocker(ui->m_spinBoxVolumeNumber);
    // A count of 0 still gives the range 1 to 1, in line with the minimum set in the constructor.
    ui->m_spinBoxVolumeNumber->setMaximum(std::max<int>(1, state.numberOfVolumes));
    ui->m_spinBoxVolumeNumber->setValue(state.currentVolume);
}

void QTabDiffusion::onCreateList()
{
    m_steering = true;
    // Appended so that the new list has a record at its own index before currentState looks for
    // it.
    m_listStates.push_back(lumoDiffusionTabState());
    // The new list is current and empty: nothing to steer until an attach.
    refreshObservers();
    disableAll();
}

void QTabDiffusion::onAttach()
{
    refreshObservers();
    lumoDiffusionTabState* state = currentState();
    if (state == nullptr || m_observers.empty())
        return;
    // The first observer of a list fills the record, which starts with DWI, FA and volume 1.
    // showGradient comes last because updateEnabledState empties the fields. Later observers leave
    // the record alone and only take on the mode the buttons show.
    if (m_observers.size() == 1) {
        initializeListState(*state);
        restoreListState(*state);
        updateEnabledState();
        showGradient(*state);
    }
    lumoToolTabDiffusionInterface* added = m_observers.back();
    if (ui->m_radioButtonDWI->isChecked())
        applyDWIMode(added);
    else
        applyDTIMode(added);
}

void QTabDiffusion::onChangeList()
{
    m_steering = true;
    refreshObservers();
    lumoDiffusionTabState* state = currentState();
    if (m_observers.empty() || state == nullptr) {
        disableAll();
        return;
    }
    // Only the page is brought back; no observer is called, so no tensor fit starts here.
    restoreListState(*state);
    updateEnabledState();
    // The fields after the enabled state, which empties them.
    showGradient(*state);
}

void QTabDiffusion::onDetach()
{
    // The record and the controls stay as they are, even when the last observer has gone.
    refreshObservers();
}

// ---------------------------------------------------------------------------
// Modes

void QTabDiffusion::applyDWIMode(lumoToolTabDiffusionInterface* observer)
{
    lumoDiffusionTabState* state = currentState();
    observer->changeToDWIMode();
    // Without a record the first volume is taken.
    observer->setDWIVolume(state != nullptr ? state->currentVolume : 1);
    if (state != nullptr)
        showGradient(*state);
}

void QTabDiffusion::applyDTIMode(lumoToolTabDiffusionInterface* observer)
{
    // The mode comes first, then the map whose button is checked; with none checked no map is
    // asked for.
    observer->changeToDTIMode();
    if (ui->m_radioButtonColorCodedFA->isChecked())
        observer->showColorCodedFA();
    else if (ui->m_radioButtonFA->isChecked())
        observer->showFA();
    else if (ui->m_radioButtonMD->isChecked())
        observer->showMD();
}

void QTabDiffusion::on_m_radioButtonDWI_toggled(bool checked)
{
    // A switch toggles both mode buttons, and the one losing its check arrives with false, so only
    // the newly checked one acts.
    if (!checked || !m_steering)
        return;
    std::cout << "on_m_radioButtonDWI_toggled" << std::endl;
    setEnabledMapButtons(false);
    // This empties the gradient fields; applyDWIMode fills them again from the record.
    setEnabledVolumeControls(true);
    if (lumoDiffusionTabState* state = currentState())
        state->modeButton = ui->m_radioButtonDWI;
    for (lumoToolTabDiffusionInterface* observer : m_observers)
        applyDWIMode(observer);
    updateMainWindow();
}

void QTabDiffusion::on_m_radioButtonDTI_toggled(bool checked)
{
    if (!checked || !m_steering)
        return;
    setEnabledMapButtons(true);
    setEnabledVolumeControls(false);
    // The record says DTI before the fit runs; if the fit is refused, revertToDWI sets it back.
    if (lumoDiffusionTabState* state = currentState())
        state->modeButton = ui->m_radioButtonDTI;
    const QString refused = switchObserversToDTI();
    if (!refused.isEmpty()) {
        revertToDWI(refused);
        return;
    }
    updateMainWindow();
}

QString QTabDiffusion::switchObserversToDTI()
{
    // The tensor fit blocks the window.
    const WaitCursor wait;
    // The wait cursor ends when this method returns, so the normal one is back before revertToDWI
    // opens its warning.
    try {
        for (lumoToolTabDiffusionInterface* observer : m_observers)
            applyDTIMode(observer);
    } catch (const std::bad_alloc&) {
        return QStringLiteral("There is not enough memory for the tensor fit.");
    }
    // Only the first observer is asked for an error. An empty text counts as success, which is
    // also the result without observers.
    const std::string refused = m_observers.empty() ? std::string() : m_observers.front()->getDTIErrorMessage();
    return QString::fromStdString(refused);
}

void QTabDiffusion::revertToDWI(const QString& why)
{
    {
        // Blocked so that the DWI slot doesn't run. The button must be set before
        // updateEnabledState reads it below.
        const QSignalBlocker blocker(ui->m_radioButtonDWI);
        ui->m_radioButtonDWI->setChecked(true);
    }
    lumoDiffusionTabState* state = currentState();
    if (state != nullptr)
        state->modeButton = ui->m_radioButtonDWI;
    updateEnabledState();
    if (state != nullptr)
        showGradient(*state);
    // Shown last, when the buttons, the record and the gradient fields agree again.
    lumoDialogs::warning(this, QStringLiteral("Alert"), QStringLiteral("No tensor map: ") + why);
}

void QTabDiffusion::on_m_radioButtonColorCodedFA_toggled(bool checked)
{
    if (!checked)
        return;
    // m_steering needs no test here: when changeList has cleared it, currentState gives null and
    // m_observers is empty.
    if (lumoDiffusionTabState* state = currentState())
        state->mapButton = ui->m_radioButtonColorCodedFA;
    for (lumoToolTabDiffusionInterface* observer : m_observers)
        observer->showColorCodedFA();
}

void QTabDiffusion::on_m_radioButtonFA_toggled(bool checked)
{
    if (!checked)
        return;
    if (lumoDiffusionTabState* state = currentState())
        state->mapButton = ui->m_radioButtonFA;
    for (lumoToolTabDiffusionInterface* observer : m_observers)
        observer->showFA();
}

void QTabDiffusion::on_m_radioButtonMD_toggled(bool checked)
{
    if (!checked)
        return;
    if (lumoDiffusionTabState* state = currentState())
        state->mapButton = ui->m_radioButtonMD;
    for (lumoToolTabDiffusionInterface* observer : m_observers)
        observer->showMD();
}

void QTabDiffusion::on_m_spinBoxVolumeNumber_valueChanged(int n)
{
    lumoDiffusionTabState* state = currentState();
    if (m_observers.empty() || state == nullptr)
        return;
    for (lumoToolTabDiffusionInterface* observer : m_observers)
        observer->setDWIVolume(n);
    // Choosing volume 7 sends 7 to each observer, stores 7, then reads gradient 7 from the first
    // observer into the record. Coming back to this list later shows both from the record without
    // asking an observer.
    state->currentVolume = static_cast<unsigned short>(n);
    m_observers.front()->getGradientDirection(static_cast<unsigned short>(n), state->gradientX, state->gradientY,
                                              state->gradientZ);
    showGradient(*state);
    updateMainWindow();
}
