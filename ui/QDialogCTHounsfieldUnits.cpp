/*
 * Limits the CT volume in the main window's current 3D view to a range of Hounsfield units, and
 * also offers cleaning, depth options and a table of tissue intervals. Two sliders and their spin
 * boxes hold the bounds; Apply orders and clamps them to what the volume can store before passing
 * them to the view. Clicking a category and then a tissue shows its interval with a check mark,
 * which is kept in m_tissueTable until a button sends the whole table to the view. The view is
 * looked up anew for each action, and without a suitable one the action does nothing.
 */
#include "ui/QDialogCTHounsfieldUnits.h"

#include "ui_QDialogCTHounsfieldUnits.h"

#include "model/lumoAcquisition.h"
#include "renderer/render/lumoRender3D.h"
#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "ui/QMainWindowLumo.h"
#include "ui/lumoCleaning.h"

#include <QKeyEvent>
#include <QListWidgetItem>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStringListModel>

#include <algorithm>
#include <cmath>
#include <limits>

// If the parent is not a QMainWindowLumo the cast gives null; the dialog still opens, but it finds
// no view to act on.
QDialogCTHounsfieldUnits::QDialogCTHounsfieldUnits(QWidget* parent)
    : QDialog(parent),
      m_ui(new Ui::QDialogCTHounsfieldUnits),
      m_mainWindow(qobject_cast<QMainWindowLumo*>(parent)),
      m_tissueTable(),
      m_currentCategory(),
      m_categoryModel(nullptr),
      m_tissueModel(nullptr),
      m_intervalList()
{
    m_ui->setupUi(this);

    // Each box shows its slider's value whatever moved it (a drag, an arrow
    // key, the other bound's rule); a typed bound counts once typing is done
    // (Return, leaving the box, or Apply), never digit by digit.
    for (QSpinBox* box : {m_ui->spinBox, m_ui->spinBox_2})
        box->setKeyboardTracking(false);
    connect(m_ui->horizontalSlider_2, &QSlider::valueChanged, m_ui->spinBox, &QSpinBox::setValue);
    connect(m_ui->horizontalSlider_3, &QSlider::valueChanged, m_ui->spinBox_2, &QSpinBox::setValue);
    {
        // The boxes' signals are blocked for this first copy, so that taking over the sliders'
        // values does not run the linked-bounds rule and move a slider.
        const QSignalBlocker lowerBlocker(m_ui->spinBox);
        const QSignalBlocker upperBlocker(m_ui->spinBox_2);
        m_ui->spinBox->setValue(m_ui->horizontalSlider_2->value());
        m_ui->spinBox_2->setValue(m_ui->horizontalSlider_3->value());
    }

    // The table has to be filled first: both the interval list and the category model are built
    // from it.
    fillTissueTable();
    rebuildIntervalList();

    m_categoryModel = new QStringListModel(m_tissueTable.keys(), this);
    m_ui->listView->setModel(m_categoryModel);
    m_tissueModel = new QStringListModel(this);
    m_ui->listView_2->setModel(m_tissueModel);

    if (m_mainWindow) {
        connect(m_mainWindow, &QMainWindowLumo::tabModalityChanged, this,
                [this](int) { updateFilterAvailability(); });
        connect(m_mainWindow, &QMainWindowLumo::enablingComponents, this,
                [this](bool) { updateFilterAvailability(); });
    }
    updateFilterAvailability();
}

QDialogCTHounsfieldUnits::~QDialogCTHounsfieldUnits()
{
    delete m_ui;
}

void QDialogCTHounsfieldUnits::fillTissueTable()
{
    struct Entry {
        const char* category;
        const char* tissue;
        int lower;
        int upper;
    };
    // The names are shown in the lists and also serve as lookup keys, so a tissue must be unique
    // within its category; a second entry would overwrite the first. Intervals may overlap, as
    // muscle (35 to 55) and grey matter (37 to 45) do.
    static const Entry entries[] = {
        {"Air", "Air", -1024, -1000},
        {"Blood", "Clotted", 50, 75},
        {"Blood", "normal", 13, 50},
        {"Bones", "Bones", 700, 3000},
        {"Fat", "Fat", -120, -90},
        {"Foreign body", "Aluminum, tarmac, car window glass, bottle glass, and other rocks", 2100, 2300},
        {"Foreign body", "Copper", 14000, 17000},
        {"Foreign body", "Gold, steel, and brass", 30000, 50000},
        {"Foreign body", "Limestone", 2800, 14000},
        {"Foreign body", "Silver", 17000, 20000},
        {"Foreign body", "Steel", 20000, 30000},
        {"Foreign body", "Windowpane glass", 500, 2100},
        {"Parenchyma", "Grey matter", 37, 45},
        {"Parenchyma", "Lymph nodes", 10, 20},
        {"Parenchyma", "Muscle", 35, 55},
        {"Parenchyma", "White matter", 20, 30},
        {"Soft Tissue", "Soft Tissue", -300, -100},
        {"Water", "Water", -1, 1},
    };
    m_tissueTable.clear();
    // x and y hold the bounds and z the check mark, 1 when checked; all start unchecked.
    for (const Entry& e : entries)
        m_tissueTable[QString::fromUtf8(e.category)][QString::fromUtf8(e.tissue)] = glm::ivec3(e.lower, e.upper, 0);
}

// Flattens the table into one list. Unchecked intervals are included as well, with their mark in
// z.
void QDialogCTHounsfieldUnits::rebuildIntervalList()
{
    m_intervalList.clear();
    for (auto c = m_tissueTable.constBegin(); c != m_tissueTable.constEnd(); ++c)
        for (auto t = c.value().constBegin(); t != c.value().constEnd(); ++t)
            m_intervalList.append(t.value());
}

// ---------------------------------------------------------------------------
// Target view

QWidgetOpenGL3D* QDialogCTHounsfieldUnits::currentView3D() const
{
    // A view can only come from the main window, so an action that got one may use m_mainWindow
    // without testing it.
    return m_mainWindow ? m_mainWindow->getCurrentVolumeView3D() : nullptr;
}

// Gives the current view only if it has a renderer with an acquisition whose modality is exactly
// "CT"; otherwise null.
QWidgetOpenGL3D* QDialogCTHounsfieldUnits::currentCTView3D() const
{
    QWidgetOpenGL3D* view = currentView3D();
    if (!view || !view->getRenderer())
        return nullptr;
    const lumoAcquisition* acquisition = view->getRenderer()->getAcquisition();
    if (!acquisition || acquisition->getModality() != "CT")
        return nullptr;
    return view;
}

// Only the controls that work in Hounsfield units depend on a CT volume; cleaning and the depth
// options act on any current 3D view.
void QDialogCTHounsfieldUnits::updateFilterAvailability()
{
    const bool ct = currentCTView3D() != nullptr;
    m_ui->pushButtonApply->setEnabled(ct);
    m_ui->checkBox_1->setEnabled(ct);
    m_ui->pushButton->setEnabled(ct);
}

void QDialogCTHounsfieldUnits::showEvent(QShowEvent* event)
{
    updateFilterAvailability();
    QDialog::showEvent(event);
}

void QDialogCTHounsfieldUnits::keyPressEvent(QKeyEvent* event)
{
    // Return in a bound box ends the typing there (the box has taken the
    // number); it does not press the default button: only "Apply" windows
    // the volume, with both bounds as shown.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const QWidget* focus = focusWidget();
    // The focus may be on the box itself or on the line edit inside it, so both are tested.
    const bool inBox = focus && (focus == m_ui->spinBox || focus == m_ui->spinBox_2 ||
                                 m_ui->spinBox->isAncestorOf(focus) || m_ui->spinBox_2->isAncestorOf(focus));
    if (enter && inBox) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Finds the whole Hounsfield values that the volume's stored levels can reach. Rounding goes
// inwards: levels reaching from -1024.5 to 64510.5 give -1024 .. 64510. On failure it returns
// false and leaves the outputs as they were; either output pointer may be null.
bool QDialogCTHounsfieldUnits::representableRange(const lumoAcquisition* acquisition, int* lowHU, int* highHU)
{
    if (!acquisition)
        return false;
    const lumoValueScale scale = acquisition->getValueScale();
    // Written as a negation so that a slope that is not a number is refused along with zero and
    // negative ones.
    if (!(scale.slope > 0.0))
        return false;
    // The values of the stored levels 0 .. 65535.
    const double low = std::ceil(scale.value(0.0));
    const double high = std::floor(scale.value(65535.0));
    // Rounding inwards can leave nothing: from 0.2 to 0.8 there is no whole value, and low becomes
    // 1 and high 0.
    if (!(low <= high))
        return false;
    const double intMin = static_cast<double>(std::numeric_limits<int>::min());
    const double intMax = static_cast<double>(std::numeric_limits<int>::max());
    // Clamped while still a double, because converting a value outside the range of int is
    // undefined.
    if (lowHU)
        *lowHU = static_cast<int>(std::clamp(low, intMin, intMax));
    if (highHU)
        *highHU = static_cast<int>(std::clamp(high, intMin, intMax));
    return true;
}

// Accepts the bounds in either order and clamps each to the volume's range. With a range of -1024
// .. 64510, bounds of 50 and -2000 give -1024 .. 50. Two bounds beyond the same end both land on
// that end, so low and high can be equal.
bool QDialogCTHounsfieldUnits::windowForVolume(const lumoAcquisition* acquisition, int lower, int upper, int* low,
                                               int* high)
{
    int rangeLow = 0;
    int rangeHigh = 0;
    if (!representableRange(acquisition, &rangeLow, &rangeHigh))
        return false;
    const int a = std::min(lower, upper);
    const int b = std::max(lower, upper);
    if (low)
        *low = std::clamp(a, rangeLow, rangeHigh);
    if (high)
        *high = std::clamp(b, rangeLow, rangeHigh);
    return true;
}

// ---------------------------------------------------------------------------
// Actions

namespace {
QString noMemoryForWindow()
{
    return QStringLiteral("There is not enough memory to apply the window.");
}
} // namespace

void QDialogCTHounsfieldUnits::on_pushButtonApply_clicked()
{
    // A bound still being typed counts as typed.
    m_ui->spinBox->interpretText();
    m_ui->spinBox_2->interpretText();
    QWidgetOpenGL3D* view = currentCTView3D();
    if (!view)
        return;
    int low = 0;
    int high = 0;
    if (!windowForVolume(view->getRenderer()->getAcquisition(), m_ui->spinBox->value(), m_ui->spinBox_2->value(),
                         &low, &high))
        return;
    const auto window = [view, low, high]() {
        view->setHounsfieldInterval(static_cast<float>(low), static_cast<float>(high));
    };
    // The windows are refreshed only when lumoChangeVolume reports success; the message is what it
    // is given for a lack of memory.
    if (lumoChangeVolume(this, noMemoryForWindow(), window))
        m_mainWindow->updateWindowsInCurrentTab();
}

void QDialogCTHounsfieldUnits::on_checkBox_1_clicked()
{
    QWidgetOpenGL3D* view = currentCTView3D();
    if (!view)
        return;
    view->setEnableHounsfieldFilter(m_ui->checkBox_1->isChecked());
    m_mainWindow->updateWindowsInCurrentTab();
}

void QDialogCTHounsfieldUnits::on_pushButton_2_clicked()
{
    QWidgetOpenGL3D* view = currentView3D();
    if (!view)
        return;
    if (lumoCleanVolume(this, view))
        m_mainWindow->updateWindowsInCurrentTab();
}

void QDialogCTHounsfieldUnits::on_checkBox_clicked()
{
    QWidgetOpenGL3D* view = currentView3D();
    if (!view)
        return;
    // One check box switches both depth settings, so they stay equal when set from here.
    const bool on = m_ui->checkBox->isChecked();
    view->setEnableRemoveFromDepth(on);
    view->setEnableDepthTransparency(on);
}

void QDialogCTHounsfieldUnits::on_pushButton_3_clicked()
{
    if (QWidgetOpenGL3D* view = currentView3D())
        view->updateDepthDistanceFromMeasure();
}

void QDialogCTHounsfieldUnits::on_pushButton_clicked()
{
    QWidgetOpenGL3D* view = currentCTView3D();
    if (!view)
        return;
    // Rebuilt on each click so that check marks changed since the last one are included.
    rebuildIntervalList();
    if (lumoChangeVolume(this, noMemoryForWindow(), [this, view]() { view->setListIntervalsCT(m_intervalList); }))
        m_mainWindow->updateWindowsInCurrentTab();
}

// ---------------------------------------------------------------------------
// Linked bounds: the lower bound stays below the upper one.

// The rule acts on the bound the user moved; the other bound's move is not
// a user's move and pushes nothing back.
void QDialogCTHounsfieldUnits::pushUpperAbove(int lower)
{
    // A lower bound of 120 against an upper one of 100 moves the upper to 121; equal bounds are
    // also pushed apart. Moving the slider changes the other box, whose slot calls pushLowerBelow
    // while m_linking is still set, and the call stops there.
    if (m_linking || lower < m_ui->horizontalSlider_3->value())
        return;
    m_linking = true;
    m_ui->horizontalSlider_3->setValue(lower + 1);
    m_linking = false;
}

void QDialogCTHounsfieldUnits::pushLowerBelow(int upper)
{
    // The mirror case: an upper bound of 80 with the lower one at 80 moves the lower to 79.
    if (m_linking || m_ui->horizontalSlider_2->value() < upper)
        return;
    m_linking = true;
    m_ui->horizontalSlider_2->setValue(upper - 1);
    m_linking = false;
}

void QDialogCTHounsfieldUnits::on_horizontalSlider_2_sliderMoved(int position)
{
    // sliderMoved comes only while the handle is dragged. The position is passed along because the
    // slider's value() may not have caught up yet.
    pushUpperAbove(position);
}

void QDialogCTHounsfieldUnits::on_horizontalSlider_3_sliderMoved(int position)
{
    pushLowerBelow(position);
}

void QDialogCTHounsfieldUnits::on_spinBox_valueChanged(int value)
{
    // A typed or stepped bound is kept ordered as a dragged one is.
    pushUpperAbove(value);
}

void QDialogCTHounsfieldUnits::on_spinBox_2_valueChanged(int value)
{
    pushLowerBelow(value);
}

// ---------------------------------------------------------------------------
// Tissue table

void QDialogCTHounsfieldUnits::on_listView_clicked(QModelIndex index)
{
    m_currentCategory = index.data().toString();
    m_tissueModel->setStringList(m_tissueTable.value(m_currentCategory).keys());
    m_ui->listView_2->setModel(m_tissueModel);
    // The interval on show belongs to a tissue of the category chosen before, so it is removed.
    m_ui->listWidget_3->clear();
}

void QDialogCTHounsfieldUnits::on_listView_2_clicked(QModelIndex index)
{
    const QString category = m_ui->listView->currentIndex().data().toString();
    const QString tissue = index.data().toString();
    // The names come from lists filled from this table, so the lookup finds an existing entry;
    // operator[] would add an empty one for an unknown name.
    const glm::ivec3 entry = m_tissueTable[category][tissue];

    m_ui->listWidget_3->clear();
    auto* item = new QListWidgetItem(QStringLiteral("[%1,%2]").arg(entry.x).arg(entry.y));
    // Flags and check state are set before the item joins the list, so filling it does not trigger
    // itemChanged and write to the table.
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(entry.z == 1 ? Qt::Checked : Qt::Unchecked);
    m_ui->listWidget_3->addItem(item);
}

void QDialogCTHounsfieldUnits::on_listWidget_3_itemChanged(QListWidgetItem* item)
{
    if (!item)
        return;
    const QString category = m_ui->listView->currentIndex().data().toString();
    const QString tissue = m_ui->listView_2->currentIndex().data().toString();
    // Only the table changes here; the view gets the new mark the next time the intervals are sent
    // to it.
    m_tissueTable[category][tissue].z = item->checkState() == Qt::Checked ? 1 : 0;
}
