/*
 * Keeps the markers of the bound volume tab: it lists them in a table, takes new points from the
 * cursor or a digitizer, projects points onto the cortex and reads and writes marker files.
 * bindTab fetches the tab's renderers, and the marker sets are reached through them. The 3D set is
 * the master; the three 2D sets hold copies at the same index, which is also the table row. Taking
 * a point needs setMarkerSelection(true) first; enteringMarkers then reads
 * lumoControl::m_cursorPoint, changes the 3D set, then the 2D copies, then the row. Most changes
 * end in repaint, which redraws the views.
 */
#include "QMarker/ui/QDialogMarker.h"

#include "QMarker/ui/QCheckedHeaderView.h"
#include "QMarker/ui/QDialogAddMarker.h"
#include "QMarker/ui/QDialogCustomizeMarker.h"
#include "QMarker/ui/lumoDigitizerLink.h"
#include "QMarker/ui/lumoMarkerFiles.h"
#include "QMarker/ui/lumoMarkerHost.h"
#include "QMarker/ui/lumoMarkerProjection.h"
#include "QMarker/ui/lumoMarkerSet2D.h"
#include "QMarker/ui/lumoMarkerSet3D.h"
#include "model/lumoAcquisition.h"
#include "renderer/lumoControl.h"
#include "renderer/lumoGLSetup.h"
#include "renderer/lumoRenderHelpers.h"
#include "renderer/render/lumoRender2D.h"
#include "renderer/render/lumoRender3D.h"
#include "ui/lumoDialogs.h"

#include "ui_QDialogMarker.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>

#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <iostream>

namespace {

const char* const kMarkerFilter = "Text files (*.txt);;Dat files (*.dat);;All files (*)";
const char* const kOpenFilter = "Text files (*.txt);;Data files (*.dat);;All files (*)";
const char* const kTextFilter = "Text files (*.txt)";

// Gives the heap's free pages back to the system (a large set of markers
// leaves many small blocks behind).
void releaseFreedMemory()
{
#ifdef __GLIBC__
    // The argument is the padding to leave at the top of the heap, here none. The call exists only
    // in glibc, so with other C libraries the function does nothing.
    malloc_trim(0);
#endif
}

// f on a tab's 3D set and then on each of its 2D sets.
template <class F> void forEachSet(lumoMarkerSet3D* set3D, const std::vector<lumoMarkerSet2D*>& sets2D, F f)
{
    // No pointer is tested here, so callers check isBound() first. The 3D and 2D sets are
    // different types, which is why the callers pass lambdas taking auto&.
    f(*set3D);
    for (lumoMarkerSet2D* s : sets2D)
        f(*s);
}

// The colour column: a swatch 30 pixels wide, inset as a widget in a box
// layout would be, painted from the item's colour (no widget per row).
class SwatchDelegate : public QStyledItemDelegate
{
public:
    // The colour sits in a role of its own, so the base delegate does not take it for text,
    // background or decoration. setTableRow must store it under this same role.
    static constexpr int kRole = Qt::UserRole + 1;
    static constexpr int kSwatchWidth = 30;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The base class goes first, so that the selection background lies under the swatch and
        // not over it.
        QStyledItemDelegate::paint(painter, option, index);
        const QVariant value = index.data(kRole);
        if (!value.canConvert<QColor>())
            return;
        // With a margin of 9 and a cell 60 by 24 pixels, the swatch starts 9 pixels in and
        // measures 30 by 20. The intersection keeps it inside a cell that is narrower than that.
        const int margin = inset(option.widget);
        QRect swatch(option.rect.left() + margin, option.rect.top() + 2, kSwatchWidth, option.rect.height() - 4);
        swatch = swatch.intersected(option.rect);
        painter->fillRect(swatch, value.value<QColor>());
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Leaves the same margin on both sides of the swatch: 2 * 9 + 30 = 48 pixels for a margin
        // of 9. A wider hint from the base class is kept.
        size.setWidth(std::max(size.width(), 2 * inset(option.widget) + kSwatchWidth));
        return size;
    }

    static int width(const QWidget* widget) { return 2 * inset(widget) + kSwatchWidth; }

private:
    static int inset(const QWidget* widget)
    {
        const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        // A style may answer -1 when it has no uniform layout margin; the lower bound of 0 keeps
        // the swatch from starting left of its cell.
        return std::max(0, style->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, widget));
    }
};

} // namespace

// The order matters: the form must exist before its widgets are connected, and the two helper
// dialogs before any binding, since bindTab and unbind use m_customizeDialog without a test. No
// tab is bound here; that waits for the parent's signals or a later call.
QDialogMarker::QDialogMarker(QWidget* parent, lumoMarkerHost* host)
    : QDialog(parent),
      ui(new Ui::QDialogMarker),
      m_host(host)
{
    ui->setupUi(this);
    // Room for the group boxes' titles (and check boxes) above their frames.
    setStyleSheet(QStringLiteral("QGroupBox { margin-top: 1.3em; padding-top: 2px; } "
                                 "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; "
                                 "left: 6px; padding: 0 3px; }"));
    QObject::connect(ui->tableWidget, SIGNAL(itemChanged(QTableWidgetItem*)), this,
                     SLOT(tableItemChanged(QTableWidgetItem*)));
    QObject::connect(ui->tableWidget, SIGNAL(itemDoubleClicked(QTableWidgetItem*)), this,
                     SLOT(tableItemDoubleClicked(QTableWidgetItem*)));
    QObject::connect(ui->tableWidget, SIGNAL(itemSelectionChanged()), this, SLOT(itemSelectionChanged()));
    // clicked comes from the user alone, not from setChecked. So tabChanged and
    // initializingGlobalComponents can set the box without switching the visibility of the sets.
    QObject::connect(ui->m_groupBoxMarker, SIGNAL(clicked(bool)), this, SLOT(checkGroupMarkers(bool)));
    QObject::connect(ui->m_pButtonRemoveMarker, SIGNAL(clicked()), this, SLOT(removeSelectedRow()));
    QObject::connect(ui->m_pButtonRemoveAllMarkers, SIGNAL(clicked()), this, SLOT(removeAllRows()));
    QObject::connect(ui->m_pButtonCustomizeMarker, SIGNAL(clicked()), this, SLOT(customizeMarker()));
    QObject::connect(ui->m_pButtonAddMarker, SIGNAL(clicked()), this, SLOT(addMarker()));
    setWindowFlags(markerDialogFlags());

    m_addMarkerDialog = new QDialogAddMarker(this);
    // This dialog hangs on the outer parent, not on this one as the add dialog does, so hiding or
    // disabling this dialog while a point is taken does not touch it.
    m_customizeDialog = new QDialogCustomizeMarker(parent, host);
    connect(m_addMarkerDialog, &QDialogAddMarker::sigStartMarkerSelection, this, &QDialogMarker::startMarkerSelection);
    connect(m_addMarkerDialog, &QDialogAddMarker::sigInputMarkerSelection, this, &QDialogMarker::inputMarkerSelection);
    connect(m_addMarkerDialog, &QDialogAddMarker::sigReset_CancelMarkerSelection, this,
            &QDialogMarker::reset_CancelMarkerSelection);
    m_addMarkerDialog->hide();
    m_customizeDialog->hide();

    m_table = ui->tableWidget;
    m_table->setColumnCount(4);
    m_header = new QCheckedHeaderView(Qt::Horizontal, m_table);
    m_table->setHorizontalHeader(m_header);
    m_table->setHorizontalHeaderLabels(
        {QStringLiteral(" - Show"), QStringLiteral("Label"), QStringLiteral("Position"), QStringLiteral("Color")});
    connect(m_header, &QCheckedHeaderView::checkBoxClicked, this, &QDialogMarker::checkAll);
    // The dialog sizes the columns itself: a marker added grows them to its
    // cells, whatever the count (contents-sized sections measure the rows).
    m_header->setSectionResizeMode(QHeaderView::Fixed);
    m_header->setStretchLastSection(true);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // A view does not take ownership of its delegates, so the table is given as the parent to
    // delete it.
    m_table->setItemDelegateForColumn(3, new SwatchDelegate(m_table));

    // The parent is known only as a QWidget, so its signals are named as strings and looked up at
    // run time. A misspelt or changed signature still compiles and shows up only as a warning from
    // connect.
    if (parent != nullptr) {
        QObject::connect(parent, SIGNAL(mousePressEvent3D(QMouseEvent*, lumoRender3D*)), this,
                         SLOT(mousePressEvent3D(QMouseEvent*, lumoRender3D*)));
        QObject::connect(parent, SIGNAL(mouseMoveEvent3D(QMouseEvent*)), this, SLOT(mouseMoveEvent3D(QMouseEvent*)));
        QObject::connect(parent, SIGNAL(updateSlices2DFromSlideAndCursor()), this, SLOT(updateViewMarkers2D()));
        // Slots run in the order they were connected: the discs get their size for the new slices
        // first, and the queued projection follows.
        QObject::connect(parent, SIGNAL(updateSlices2DFromSlideAndCursor()), this, SLOT(projectQueuedFromCursor()));
        QObject::connect(parent, SIGNAL(initializingGlobalComponents(lumoAcquisition*)), this,
                         SLOT(initializingGlobalComponents(lumoAcquisition*)));
        QObject::connect(parent, SIGNAL(enablingComponents(bool)), this, SLOT(enablingGlobalComponents(bool)));
        QObject::connect(parent, SIGNAL(tabModalityChanged(int)), this, SLOT(tabChanged(int)));
    }
    // The projection needs the bound tab's meshes, and the continuous input buttons need the
    // digitizer box ticked; updateProjectionBox and setDigitizerInput enable them.
    ui->m_checkBoxProj->setEnabled(false);
    ui->m_pBStartConinuousInputs->setEnabled(false);
    ui->m_pBStopContinuousInputs->setEnabled(false);
    m_meshesLoaded = false;
}

QDialogMarker::~QDialogMarker()
{
    // The dialog owns the host it was given, so whoever creates the dialog must not delete the
    // host as well.
    delete ui;
    delete m_host;
}

void QDialogMarker::setDigitizer(lumoDigitizerLink* digitizer)
{
    // Drops the connections from the former digitizer to this dialog, so that its button presses
    // no longer enter points. Null is allowed and leaves the dialog without a digitizer, in which
    // case isSynchronized() is false.
    if (m_digitizer)
        disconnect(m_digitizer, nullptr, this, nullptr);
    m_digitizer = digitizer;
    if (digitizer != nullptr) {
        connect(digitizer, &lumoDigitizerLink::buttonPressed, this, &QDialogMarker::buttonDigitazer);
        connect(digitizer, &lumoDigitizerLink::connectionLost, this, &QDialogMarker::endDigitizerInput);
    }
}

bool QDialogMarker::isSynchronized() const
{
    return m_digitizer && m_digitizer->isSynchronized();
}

// ---------------------------------------------------------------------------
// Binding

lumoMarkerSet3D* QDialogMarker::markerSet3D() const
{
    return m_r3D != nullptr ? m_r3D->getMarkerSet() : nullptr;
}

lumoMarkerSet2D* QDialogMarker::markerSet2D(int orientation) const
{
    // Orientation 0 is axial, 1 sagittal and 2 coronal; other values give null. The same numbers
    // go to toMarker2D and slicePlaneThroughPoint.
    lumoRender2D* r = orientation == 0 ? m_r2DA : (orientation == 1 ? m_r2DS : (orientation == 2 ? m_r2DC : nullptr));
    return r != nullptr ? r->getMarkerSet() : nullptr;
}

lumoMarkerProjection* QDialogMarker::projection() const
{
    return m_r3D != nullptr ? m_r3D->getMarkerProjection() : nullptr;
}

std::vector<lumoMarkerSet2D*> QDialogMarker::sets2D() const
{
    // Sagittal, coronal, axial. Entries can be null when a renderer or its set is absent, so the
    // list is for use after isBound().
    return {markerSet2D(1), markerSet2D(2), markerSet2D(0)};
}

bool QDialogMarker::isBound() const
{
    // All four sets are required, because a change made in only some of them would break the
    // shared index between a marker, its 2D copies and its row.
    return markerSet3D() != nullptr && markerSet2D(0) != nullptr && markerSet2D(1) != nullptr &&
           markerSet2D(2) != nullptr;
}

// Points the dialog at the renderers of the tab at this position. If the host has none there, it
// returns with the former binding untouched, which is why tabRemoved calls unbind before it binds
// again.
void QDialogMarker::bindTab(int index)
{
    lumoRender3D* r3D = nullptr;
    lumoRender2D *sagittal = nullptr, *coronal = nullptr, *axial = nullptr;
    if (m_host == nullptr || !m_host->getVolumeTabRenderers(index, r3D, sagittal, coronal, axial) || r3D == nullptr)
        return;
    m_idTab = index;
    // The position changes when an earlier tab is removed, while the id stays with its tab. The
    // meshes are therefore kept by id, and 0 means that no tab is bound.
    m_boundTab = m_host->getTabId(index);
    m_r3D = r3D;
    m_acquisition = r3D->getAcquisition();
    m_customizeDialog->setMarkerSet(markerSet3D());
    m_r2DS = sagittal;
    m_r2DC = coronal;
    m_r2DA = axial;
    // The first binding of a tab settles its meshes: it takes the ones setMeshes left pending, or
    // null. The null entry matters too, since meshes loaded later then go to the next new tab and
    // not to this one when the user returns to it.
    if (m_tabMeshes.find(m_boundTab) == m_tabMeshes.end()) {
        m_tabMeshes[m_boundTab] = m_meshesPending ? m_pendingMeshes : nullptr;
        m_meshesPending = false;
        m_pendingMeshes.reset();
    }
    updateProjectionBox();
}

const lumoHeadCortexMeshes* QDialogMarker::tabMeshes() const
{
    const auto it = m_tabMeshes.find(m_boundTab);
    return it != m_tabMeshes.end() ? it->second.get() : nullptr;
}

void QDialogMarker::unbind()
{
    // Clears the renderer pointers together with the id, so that isBound() turns false and the
    // methods guarded by it do nothing until the next binding.
    m_idTab = -1;
    m_boundTab = 0;
    m_r3D = nullptr;
    m_r2DA = m_r2DS = m_r2DC = nullptr;
    m_acquisition = nullptr;
    m_customizeDialog->setMarkerSet(nullptr);
}

void QDialogMarker::tabRemoved(lumoTabId id)
{
    // The meshes go first, whichever tab was removed. For a tab other than the bound one only the
    // position is looked up again: with tabs A, B, C and C bound at 2, removing A leaves C at 1.
    m_tabMeshes.erase(id);
    if (id != m_boundTab) {
        // Positions after the removed tab moved down by one.
        for (int i = 0; m_host != nullptr && m_boundTab != 0 && i < m_host->getNumberOfTabs(); ++i)
            if (m_host->getTabId(i) == m_boundTab)
                m_idTab = i;
        return;
    }
    // A selection on the removed tab ends with it.
    if (m_selecting) {
        // Must come before unbind: ending the selection gives the tools and the cursor setting
        // back, and the pending modification belongs to a row of the removed tab.
        m_modifyMarker = false;
        setMarkerSelection(false);
        m_addMarkerDialog->hide();
    }
    unbind();
    // Binds the tab that is now current. With no tab left the binding stays empty, so the table is
    // emptied and the group box unticked.
    tabChanged(m_host != nullptr ? m_host->getCurrentTabIndex() : -1);
}

void QDialogMarker::updateProjectionBox()
{
    // Runs after each successful binding. A tab without meshes switches the projection off, and it
    // stays off when the user goes back to a tab that has them, until the box is ticked again.
    m_meshesLoaded = tabMeshes() != nullptr;
    ui->m_checkBoxProj->setEnabled(m_meshesLoaded);
    if (!m_meshesLoaded) {
        ui->m_checkBoxProj->setChecked(false);
        m_showProjection = false;
    }
    if (lumoMarkerProjection* overlay = projection())
        overlay->setVisible(m_showProjection);
}

void QDialogMarker::initializingGlobalComponents(lumoAcquisition*)
{
    if (m_host == nullptr)
        return;
    // The acquisition passed by the signal is not used; bindTab takes it from the 3D renderer of
    // the current tab.
    bindTab(m_host->getCurrentTabIndex());
    if (m_r2DS && m_r2DC && m_r2DA) {
        std::cout << "m_r2DS->m_tAxis: " << m_r2DS->getOrientation() << " = 1" << std::endl;
        std::cout << "m_r2DC->m_tAxis: " << m_r2DC->getOrientation() << " = 2" << std::endl;
        std::cout << "m_r2DA->m_tAxis: " << m_r2DA->getOrientation() << " = 0" << std::endl;
    }
    ui->m_groupBoxMarker->setChecked(false);
    updateTable();
    std::cout << "QDialogMarker initializingGlobalComponents m_idTab: " << m_idTab << std::endl;
}

void QDialogMarker::tabChanged(int id)
{
    bindTab(id);
    lumoMarkerSet3D* set = markerSet3D();
    // The box follows the newly bound set's own visibility, and is unticked when there is no set.
    ui->m_groupBoxMarker->setChecked(set != nullptr && set->isVisible());
    std::cout << "QDialogMarker tabChanged: " << id << std::endl;
    updateTable();
}

void QDialogMarker::enablingGlobalComponents(bool enable)
{
    setEnabled(enable);
}

// ---------------------------------------------------------------------------
// The table

void QDialogMarker::updateTable()
{
    // The order matters: fillTable can change the number of rows, and the selected row's number is
    // read from the table afterwards. Row numbers are shown from 1, so no current row (-1) shows
    // as 0.
    fillTable();
    updateTableTexts();
}

void QDialogMarker::updateTableTexts()
{
    lumoMarkerSet3D* set = markerSet3D();
    ui->m_lineENumberMarkersEntered->setText(QString::number(set ? set->getNumberOfMarkers() : 0));
    ui->m_lineEMarkerSelected->setText(QString::number(m_table->currentRow() + 1));
}

// Writes the four cells of one marker. The set must be bound, i must be valid in both the set and
// the table, and the table's signals must be blocked: setItem would otherwise emit itemChanged,
// and tableItemChanged would refill the table from inside the filling.
void QDialogMarker::setTableRow(int i)
{
    const lumoMarkerSet3D* set = markerSet3D();
    auto* show = new QTableWidgetItem();
    show->setCheckState(set->getEnableView(i) ? Qt::Checked : Qt::Unchecked);
    m_table->setItem(i, 0, show);
    m_table->setItem(i, 1, new QTableWidgetItem(set->getLabel(i)));
    const glm::vec3 p = set->getPosition(i);
    // Six significant digits are for display only: 12.345678 shows as 12.3457, while the set keeps
    // its full value.
    m_table->setItem(i, 2,
                     new QTableWidgetItem(QString::number(p.x, 'g', 6) + QStringLiteral(", ") +
                                          QString::number(p.y, 'g', 6) + QStringLiteral(", ") +
                                          QString::number(p.z, 'g', 6)));
    const glm::vec4 c = set->getColor(i);
    auto* swatch = new QTableWidgetItem();
    // The swatch shows the colour without its alpha.
    swatch->setData(SwatchDelegate::kRole, QColor(QColor::fromRgbF(c.r, c.g, c.b, c.a).name()));
    m_table->setItem(i, 3, swatch);
}

void QDialogMarker::fillTable()
{
    m_table->clearContents();
    // The former state is saved and put back rather than set to false, so a caller that had
    // already blocked the signals keeps them blocked.
    const bool blocked = m_table->blockSignals(true);
    lumoMarkerSet3D* set = markerSet3D();
    const int n = set ? set->getNumberOfMarkers() : 0;
    m_table->setRowCount(n);
    for (int i = 0; i < n; ++i)
        setTableRow(i);
    m_table->blockSignals(blocked);
    ui->m_lineENumberMarkersEntered->setText(QString::number(n));
    fitTableToColumns();
}

// Brings one row up to date without rebuilding the table. It works when the table lacks just this
// row or already has it; otherwise it refills. With 5 markers and row 4, a table of 4 rows grows
// by one, while a table of 3 rows is refilled.
void QDialogMarker::showTableRow(int row)
{
    lumoMarkerSet3D* set = markerSet3D();
    const int n = set ? set->getNumberOfMarkers() : 0;
    if (row < 0 || row >= n || m_table->rowCount() < row || m_table->rowCount() > n) {
        fillTable();
        return;
    }
    const bool blocked = m_table->blockSignals(true);
    if (m_table->rowCount() == row)
        m_table->setRowCount(row + 1);
    setTableRow(row);
    m_table->blockSignals(blocked);
    // The columns grow to the row's cells; the others fit already.
    const int last = m_table->columnCount() - 1;
    const int grid = m_table->showGrid() ? 1 : 0;
    for (int c = 0; c < last; ++c) {
        // The grid line takes one pixel of the section, which the cell's size hint leaves out.
        // Columns only grow here; they shrink again at the next fillTable.
        const int hint = m_table->sizeHintForIndex(m_table->model()->index(row, c)).width() + grid;
        if (hint > m_header->sectionSize(c))
            m_header->resizeSection(c, hint);
    }
    fitTableWidth();
}

void QDialogMarker::fitTableToColumns()
{
    // Every column shows whole (the Label column as wide as its longest
    // label): the table, and with it the dialog, grows to its columns.
    m_header->resizeSections(QHeaderView::ResizeToContents);
    // No row count has -1 digits, so the next call is forced to measure the row numbers' column
    // again.
    m_rowNumberDigits = -1;
    fitTableWidth();
}

void QDialogMarker::fitTableWidth()
{
    // The row numbers' column widens with their digits; measuring it looks
    // at up to two hundred rows, so it is measured again only then.
    const int digits = QString::number(m_table->rowCount()).size();
    if (digits != m_rowNumberDigits) {
        m_rowNumberDigits = digits;
        m_rowNumberWidth = m_table->verticalHeader()->sizeHint().width();
    }
    // The scroll bar's width is counted whether or not it is showing, so that it covers no column
    // when the list grows long enough to need it.
    int width = 2 * m_table->frameWidth() + m_rowNumberWidth + m_table->verticalScrollBar()->sizeHint().width();
    const int last = m_table->columnCount() - 1;
    for (int c = 0; c < last; ++c)
        width += m_header->sectionSize(c);
    // The last column stretches: its colour swatches and title.
    const int lastWidth = std::max(m_header->sectionSizeHint(last), SwatchDelegate::width(m_table));
    const int slack = 4;
    m_table->setMinimumWidth(width + lastWidth + slack);
}

void QDialogMarker::tableItemChanged(QTableWidgetItem* item)
{
    // Column 0 holds the check box, the only cell whose change is written back. The refill that
    // follows blocks the table's signals, so it does not lead back here.
    if (item != nullptr && item->tableWidget() == m_table && item->column() == 0 && isBound()) {
        const bool checked = item->checkState() == Qt::Checked;
        const int row = item->row();
        forEachSet(markerSet3D(), sets2D(), [&](auto& s) { s.setEnableView(row, checked); });
    }
    updateTable();
    repaint();
    std::cout << "tableItemChanged" << std::endl;
}

void QDialogMarker::tableItemDoubleClicked(QTableWidgetItem* item)
{
    if (item == nullptr || item->tableWidget() != m_table || !isBound())
        return;
    lumoMarkerSet3D* set = markerSet3D();
    const int row = item->row();
    switch (item->column()) {
    case 1: {
        bool ok = false;
        const QString text = lumoDialogs::getText(this, QStringLiteral("Edit Label"), QStringLiteral("Label:"),
                                                  QLineEdit::Normal, set->getLabel(row), &ok);
        // The length is judged on the cleaned label, not on the raw text typed. An empty text
        // leaves the label as it was, as cancelling does.
        if (ok && markerLabelClean(text).size() > kMaxMarkerLabelLength) {
            lumoDialogs::information(this, QStringLiteral("Alert"),
                                     QStringLiteral("A label holds at most %1 characters; this one has %2. "
                                                    "The label was not changed.")
                                         .arg(kMaxMarkerLabelLength)
                                         .arg(markerLabelClean(text).size()));
        } else if (ok && !text.isEmpty()) {
            set->setLabel(row, text);
            updateMarkers2D(row);
        }
        updateTable();
        repaint();
        break;
    }
    case 2:
        // Only marks the next point as a move. The row is not stored: enteringMarkers takes the
        // table's current row at the moment the point is entered.
        m_modifyMarker = true;
        addMarker();
        break;
    case 3: {
        const glm::vec4 c = set->getColor(row);
        const QColor initial = QColor::fromRgbF(c.r, c.g, c.b, 1.0);
        const QColor chosen = lumoDialogs::getColor(initial, this);
        // A cancelled colour dialog returns an invalid colour. Comparing the 8-bit values means
        // that confirming the same colour does not replace the stored floats with rounded ones;
        // the marker's alpha c.a is kept, since the dialog starts from an opaque colour.
        if (chosen.isValid() && chosen.rgb() != initial.rgb()) {
            set->setColor(row, glm::vec4(static_cast<float>(chosen.redF()), static_cast<float>(chosen.greenF()),
                                         static_cast<float>(chosen.blueF()), c.a));
            updateMarkers2D(row);
            updateTable();
            repaint();
        }
        break;
    }
    default:
        break;
    }
}

void QDialogMarker::itemSelectionChanged()
{
    ui->m_lineEMarkerSelected->setText(QString::number(m_table->currentRow() + 1));
}

// ---------------------------------------------------------------------------
// Taking points

void QDialogMarker::setMarkerSelection(bool on)
{
    // The former state tells a real change from a repeated call. Starting twice must not save the
    // cursor setting again, because by then it is the one this method forced on, and ending twice
    // must not restore it again.
    const bool was = m_selecting;
    m_selecting = on;
    if (m_host == nullptr)
        return;
    // Selection turns the cursor on the surface on; ending it restores the
    // state it found (the stylus test may have had it on).
    if (on && !was)
        m_cursorOnSurfaceBefore = m_host->isCursorOnSurface();
    if (on)
        m_host->setCursorOnSurface(true);
    else if (was)
        m_host->setCursorOnSurface(m_cursorOnSurfaceBefore);
    m_host->enableComponents(!on);
    // Enabling or disabling the components may reach this dialog as well, through
    // enablingGlobalComponents, so it is enabled again afterwards. The user needs it to stop the
    // selection.
    setEnabled(true);
    if (on)
        m_host->enableMouseTools3D();
}

void QDialogMarker::addMarker()
{
    // With continuous input the add dialog is not shown. For a new marker it is enough to start
    // the selection; for a move this dialog is disabled, and inputMarkerSelection enables it again
    // once a point comes in.
    if (m_continuousInputs) {
        if (m_modifyMarker)
            setEnabled(false);
        else
            startMarkerSelection();
        return;
    }
    m_addMarkerDialog->setWindowTitle(m_modifyMarker ? QStringLiteral("Modify Marker")
                                                     : QStringLiteral("Add new Marker"));
    // This dialog makes way for the add dialog, whose signals lead to startMarkerSelection,
    // inputMarkerSelection and reset_CancelMarkerSelection; the last two show this one again.
    setEnabled(false);
    hide();
    m_addMarkerDialog->setEnabled(true);
    m_addMarkerDialog->show();
}

void QDialogMarker::startMarkerSelection()
{
    if (m_host == nullptr || m_host->getNumberOfTabs() < 1)
        return;
    setMarkerSelection(true);
    repaint();
}

void QDialogMarker::removeLine()
{
    lumoMarkerProjection* overlay = projection();
    // The overlay's first line is the current projection. project removes it before adding
    // another, so this dialog keeps no more than one there.
    if (overlay != nullptr && overlay->getNumberOfLines() > 0)
        overlay->removeLine(0);
}

void QDialogMarker::inputMarkerSelection()
{
    // The row it added or moved is shown.
    enteringMarkers();
    m_addMarkerDialog->hide();
    setEnabled(true);
    show();
    removeLine();
    updateTableTexts();
}

void QDialogMarker::reset_CancelMarkerSelection()
{
    // Used for a cancel, a stop and a change of the digitizer input alike. It is harmless without
    // a selection: the cursor setting is then left alone, and the dialog is just shown and
    // enabled.
    m_modifyMarker = false;
    setMarkerSelection(false);
    m_addMarkerDialog->hide();
    show();
    removeLine();
    setEnabled(true);
}

void QDialogMarker::enteringMarkers()
{
    if (!m_selecting)
        return;
    lumoMarkerSet3D* set = markerSet3D();
    if (m_modifyMarker) {
        std::cout << "entro enteringMarkers - m_modifyMarker" << std::endl;
        // A single point ends the selection, while continuous input leaves it on for the next
        // press.
        if (!m_continuousInputs)
            setMarkerSelection(false);
        // Cleared before the row is checked, so that a move without a valid row does not turn the
        // next new point into a move.
        m_modifyMarker = false;
        const int row = m_table->currentRow();
        if (isBound() && row >= 0 && row < set->getNumberOfMarkers()) {
            set->setPosition(row, lumoControl::m_cursorPoint);
            updateMarkers2D(row);
            // The range excludes its end, so row to row + 1 is this one marker.
            sizeDiscs(row, row + 1);
            showTableRow(row);
        }
        repaint();
        return;
    }
    if (isBound()) {
        const int n = set->getNumberOfMarkers();
        if (n >= kMaxMarkersPerSet) {
            lumoDialogs::information(this, QStringLiteral("information"),
                                     QStringLiteral("The marker set holds as many markers as it can take."));
        } else {
            QString label = QString::number(n + 1);
            glm::vec4 color = m_defaultColor;
            // Loaded settings are matched by position: with 3 markers present, the new one takes
            // entry 3, the fourth, or the label "4" and the default colour if there are only 3
            // entries. Only the labels are counted, so m_settingsColors must be at least as long.
            if (m_settingsLoaded && n < static_cast<int>(m_settingsLabels.size())) {
                label = QString::fromStdString(m_settingsLabels[static_cast<std::size_t>(n)]);
                color = m_settingsColors[static_cast<std::size_t>(n)];
            }
            set->addMarker(label, lumoControl::m_cursorPoint, color);
            // Must follow the addition at once, because it copies the last marker of the 3D set;
            // sizeDiscs then needs the new index to exist in the 2D sets.
            addLastMarkerTo2D();
            // Its discs show the current slices' sections at once.
            sizeDiscs(n, n + 1);
            // One row more: the time a marker takes does not grow with the list.
            showTableRow(n);
        }
    }
    if (!m_continuousInputs)
        setMarkerSelection(false);
    repaint();
}

// ---------------------------------------------------------------------------
// Digitizer

void QDialogMarker::on_m_gBFromDigitizer_clicked()
{
    // Unticking the box in code emits no clicked signal, so there is no second call; the
    // isChecked() below is then false, and the input is switched off through the same path.
    if (!isSynchronized()) {
        ui->m_gBFromDigitizer->setChecked(false);
        lumoDialogs::information(this, QStringLiteral("Warning"), QStringLiteral("The digitizer must be synchronized."));
    }
    setDigitizerInput(ui->m_gBFromDigitizer->isChecked());
}

// Ticking the box only makes the Start button available; points are taken once it is pressed.
// Manual adding is disabled meanwhile, and a selection already running is cancelled either way.
void QDialogMarker::setDigitizerInput(bool c)
{
    if (!c)
        m_continuousInputs = false;
    ui->m_pBStartConinuousInputs->setEnabled(c);
    ui->m_pBStopContinuousInputs->setEnabled(false);
    ui->m_pButtonAddMarker->setEnabled(!c);
    reset_CancelMarkerSelection();
}

void QDialogMarker::endDigitizerInput()
{
    // No press can come: the input ends, and with it the selection that
    // kept the other tools (the digitizer dialog too) disabled.
    if (!ui->m_gBFromDigitizer->isChecked())
        return;
    ui->m_gBFromDigitizer->setChecked(false);
    // Called directly because setChecked does not emit clicked, so on_m_gBFromDigitizer_clicked
    // does not run.
    setDigitizerInput(false);
}

void QDialogMarker::on_m_pBStartConinuousInputs_clicked()
{
    // Set before the selection starts, since enteringMarkers reads it to decide whether the
    // selection goes on after a point.
    m_continuousInputs = true;
    ui->m_pBStopContinuousInputs->setEnabled(true);
    ui->m_pBStartConinuousInputs->setEnabled(false);
    startMarkerSelection();
}

void QDialogMarker::on_m_pBStopContinuousInputs_clicked()
{
    ui->m_pBStopContinuousInputs->setEnabled(false);
    ui->m_pBStartConinuousInputs->setEnabled(true);
    reset_CancelMarkerSelection();
}

// p is used for the projection alone. The marker is placed at lumoControl::m_cursorPoint, so the
// cursor must already stand at p. Without continuous input a press enters nothing by itself; the
// add dialog's input signal does that.
void QDialogMarker::buttonDigitazer(glm::vec3 p)
{
    if (!isSynchronized() || !m_selecting)
        return;
    // A burst of presses repaints once, when the event loop next turns.
    m_repaintLater = true;
    if (m_showProjection)
        project(p);
    if (m_continuousInputs)
        inputMarkerSelection();
    m_repaintLater = false;
}

void QDialogMarker::mousePressEvent3D(QMouseEvent*, lumoRender3D*) {}

void QDialogMarker::mouseMoveEvent3D(QMouseEvent* event)
{
    // buttons() is the whole set of pressed buttons, so a drag with the right and another button
    // together does not count. While the digitizer is synchronized it leads the projection, and
    // the mouse is ignored.
    if (event == nullptr || event->buttons() != Qt::RightButton || isSynchronized() || !m_selecting ||
        !m_showProjection)
        return;
    // The view's next frame moves the cursor, and the slice views follow
    // it: project then.
    m_projectionQueued = true;
}

void QDialogMarker::projectQueuedFromCursor()
{
    if (m_projectionQueued)
        projectFromCursor();
}

void QDialogMarker::projectFromCursor()
{
    // Cleared before the checks, so a request queued just before the selection or the projection
    // ended does not linger until the next one. Several mouse moves before an update lead to one
    // projection.
    m_projectionQueued = false;
    if (!m_selecting || !m_showProjection)
        return;
    project(lumoControl::m_cursorPoint);
    if (m_host != nullptr)
        m_host->updateWindow3DInCurrentTab();
}

// ---------------------------------------------------------------------------
// Meshes and projection

void QDialogMarker::setMeshes(const std::string& folder)
{
    std::cout << "setMeshes" << std::endl;
    auto meshes = std::make_shared<lumoHeadCortexMeshes>();
    bool headRead = false;
    const bool loaded = loadHeadCortexMeshes(folder, *meshes, &headRead);
    // The cortex is published only beside a head that reads.
    lumoControl::m_meshCortex = headRead ? folder + "/cortex.obj" : std::string();
    std::cout << "setMeshes - lumoControl::m_meshCortex: " << lumoControl::m_meshCortex << std::endl;
    // Set after a failed load too. The next new tab then records null, and meshes left waiting by
    // an earlier load are dropped.
    m_meshesPending = true;
    if (loaded) {
        m_pendingMeshes = meshes;
    } else {
        // Nothing stale carries over to the next volume, and the projection
        // goes off.
        m_pendingMeshes.reset();
        ui->m_checkBoxProj->setChecked(false);
        m_showProjection = false;
        if (lumoMarkerProjection* overlay = projection())
            overlay->setVisible(false);
    }
}

void QDialogMarker::project(const glm::vec3& p)
{
    const lumoHeadCortexMeshes* meshes = tabMeshes();
    lumoMarkerProjection* overlay = projection();
    if (meshes == nullptr || overlay == nullptr)
        return;
    // The old line goes before the new projection is tried, so a point that cannot be projected
    // leaves no line from an earlier position.
    removeLine();
    if (projectToCortex(*meshes, p, m_headPoint, m_cortexPoint))
        overlay->addLine(p, m_cortexPoint);
}

void QDialogMarker::on_m_checkBoxProj_clicked()
{
    // Remembered here and applied again to the overlay of the next bound tab by
    // updateProjectionBox.
    m_showProjection = ui->m_checkBoxProj->isChecked() && m_meshesLoaded;
    if (lumoMarkerProjection* overlay = projection())
        overlay->setVisible(m_showProjection);
    repaint();
}

// ---------------------------------------------------------------------------
// 2D companions

lumoMarker QDialogMarker::toMarker2D(const lumoMarker& marker, int orientation) const
{
    // Label, colour and the rest are copied; only the position is rearranged for the view. The
    // sagittal view's voxel order decides the flip for all three orientations, so the copies agree
    // with each other.
    lumoMarker m = marker;
    const int flip = m_r2DS != nullptr ? m_r2DS->getVoxelOrder() : 0;
    m.position = permuteByOrientation(marker.position, orientation, flip != 0);
    return m;
}

void QDialogMarker::updateMarkers2D(int row)
{
    if (!isBound())
        return;
    // The 3D set must be changed first: the whole marker is read back from it and replaces the
    // three copies, whichever property was edited.
    const lumoMarker m = markerSet3D()->getMarker(row);
    markerSet2D(1)->modifyMarker(row, toMarker2D(m, 1));
    markerSet2D(2)->modifyMarker(row, toMarker2D(m, 2));
    markerSet2D(0)->modifyMarker(row, toMarker2D(m, 0));
}

void QDialogMarker::addLastMarkerTo2D()
{
    lumoMarkerSet3D* set = markerSet3D();
    if (!isBound() || set->getNumberOfMarkers() == 0)
        return;
    // Call it once after each marker added to the 3D set. A missed or repeated call would shift
    // the indices of the 2D copies against the 3D set and the table.
    const lumoMarker m = set->getMarker(set->getNumberOfMarkers() - 1);
    markerSet2D(1)->addMarker(toMarker2D(m, 1));
    markerSet2D(2)->addMarker(toMarker2D(m, 2));
    markerSet2D(0)->addMarker(toMarker2D(m, 0));
}

void QDialogMarker::updateViewMarkers2D()
{
    if (!isBound())
        return;
    sizeDiscs(0, markerSet3D()->getNumberOfMarkers());
}

// Gives the markers from first up to, but not including, end the disc size that each 2D view's
// current slice cuts from their sphere. A sphere of radius 5 cut at a distance of 3 from its
// centre, for instance, has a section of radius 4.
void QDialogMarker::sizeDiscs(int first, int end)
{
    if (!isBound() || m_acquisition == nullptr)
        return;
    // The three slice positions together make one point of the volume: sagittal gives x, coronal y
    // and axial z. The y sign is turned before the comparison with the markers' positions, and the
    // slice plane of each view passes through this point.
    const glm::vec3 c = textureToScaledVertex(
        glm::vec3(m_r2DS->getSliceFraction(), m_r2DC->getSliceFraction(), m_r2DA->getSliceFraction()), m_acquisition);
    const glm::vec3 q(c.x, -c.y, c.z);
    lumoMarkerSet3D* set = markerSet3D();
    const float radius = set->getRadius();
    for (int i = first; i < end; ++i) {
        const glm::vec3 p = set->getPosition(i);
        markerSet2D(1)->setSize(i, sphereSectionRadius(slicePlaneThroughPoint(q, 1), p, radius));
        markerSet2D(2)->setSize(i, sphereSectionRadius(slicePlaneThroughPoint(q, 2), p, radius));
        markerSet2D(0)->setSize(i, sphereSectionRadius(slicePlaneThroughPoint(q, 0), p, radius));
    }
}

// ---------------------------------------------------------------------------
// Files

void QDialogMarker::on_m_pBSaveMarkers_clicked()
{
    if (!isBound())
        return;
    QString selected = QString::fromLatin1(kTextFilter);
    const QString name = lumoDialogs::getSaveFileName(this, QStringLiteral("Save markers"), QDir::currentPath(),
                                                      QString::fromLatin1(kMarkerFilter), &selected);
    // An empty name means the user cancelled; nothing has been written by then.
    if (name.isEmpty()) {
        lumoDialogs::information(this, QStringLiteral("Alert"), QString::fromLatin1(kMarkerFileNotSaved));
        return;
    }
    if (isDigitizerPointsFile(name)) {
        // The point list written beside the markers would replace them.
        lumoDialogs::information(this, QStringLiteral("Alert"),
                                 QString::fromLatin1(kMarkerFileNotSaved) +
                                     QStringLiteral("\nThe name digpts.txt is kept for the list of the markers' "
                                                    "points in millimetres, written beside the marker file; "
                                                    "choose another name.\n") +
                                     name);
        return;
    }
    const QList<lumoMarker> markers = markerSet3D()->getMarkers();
    QString error;
    // The second file is written only if the first succeeded, so the message shown is that of the
    // first failure.
    if (!writeMarkerFile(name, markers, &error) || !writeDigitizerPoints(name, markers, m_acquisition, &error))
        lumoDialogs::information(this, QStringLiteral("Alert"), error);
}

void QDialogMarker::on_m_pBLoadMarkers_clicked()
{
    if (!isBound())
        return;
    QString selected = QString::fromLatin1(kTextFilter);
    const QString name = lumoDialogs::getOpenFileName(this, tr("Open File"), QDir::currentPath(),
                                                      QString::fromLatin1(kOpenFilter), &selected);
    if (name.isEmpty()) {
        lumoDialogs::information(this, QStringLiteral("Alert"), QStringLiteral("The file was not loaded."));
    } else {
        const lumoMarkerReadResult read = readMarkerFile(name);
        // The tab's markers are replaced only by what was read.
        if (read.status == lumoMarkerReadResult::Read && !read.markers.isEmpty()) {
            forEachSet(markerSet3D(), sets2D(), [](auto& s) { s.removeAllMarkers(); });
            for (const lumoMarker& m : read.markers) {
                markerSet3D()->addMarker(m.label, m.position, m.color);
                // Called inside the loop because it copies only the last marker; the discs are
                // sized once, after all are in.
                addLastMarkerTo2D();
            }
            updateViewMarkers2D();
        }
        const QString message = read.message();
        if (!message.isEmpty())
            lumoDialogs::information(this, QStringLiteral("Alert"), message);
    }
    updateTable();
    // Runs after a cancelled or failed load too, so opening the file ends a selection in progress
    // in any case.
    setMarkerSelection(false);
    repaint();
}

void QDialogMarker::on_m_pBLoadInputsSettings_clicked()
{
    QString selected = QString::fromLatin1(kTextFilter);
    const QString name = lumoDialogs::getOpenFileName(this, tr("Open File"), QDir::currentPath(),
                                                      QString::fromLatin1(kOpenFilter), &selected);
    if (name.isEmpty()) {
        lumoDialogs::information(this, QStringLiteral("Alert"), QStringLiteral("The file was not loaded."));
    } else {
        const lumoMarkerReadResult read = readInputSettings(name, m_settingsLabels, m_settingsColors);
        // A failed read leaves the flag as it was. A file read without any label turns the
        // settings off, and new markers go back to numbers and the default colour.
        if (read.status == lumoMarkerReadResult::Read)
            m_settingsLoaded = !m_settingsLabels.empty();
        const QString message = read.message();
        if (!message.isEmpty())
            lumoDialogs::information(this, QStringLiteral("Alert"), message);
    }
    setMarkerSelection(false);
    repaint();
}

// ---------------------------------------------------------------------------
// Removing, showing, customising

void QDialogMarker::removeSelectedRow()
{
    const int row = m_table->currentRow();
    // The current row is -1 when none is chosen. This is asked before isBound(), so the hint also
    // appears when no tab is bound.
    if (row < 0) {
        lumoDialogs::information(this, QStringLiteral("information"), QStringLiteral("You must select a row."));
        return;
    }
    if (!isBound())
        return;
    // The same row is removed from all four sets in one go, which keeps the later markers' indices
    // equal; the table is then rebuilt from the 3D set.
    forEachSet(markerSet3D(), sets2D(), [&](auto& s) { s.removeMarker(row); });
    updateTable();
    ui->m_lineEMarkerSelected->setText(QString::number(m_table->currentRow() + 1));
    repaint();
}

void QDialogMarker::removeAllRows()
{
    lumoMarkerSet3D* set = markerSet3D();
    if (set == nullptr || set->getNumberOfMarkers() == 0) {
        lumoDialogs::information(this, QStringLiteral("information"),
                                 QStringLiteral("There are no markers to remove."));
        return;
    }
    if (!isBound())
        return;
    forEachSet(set, sets2D(), [](auto& s) { s.removeAllMarkers(); });
    updateTable();
    // The frames give the sets' GL buffers back; the heap is trimmed after.
    repaint();
    releaseFreedMemory();
}

void QDialogMarker::checkAll(bool check)
{
    if (isBound()) {
        // This changes the switch of the single markers, the one shown in column 0.
        // checkGroupMarkers sets the visibility of the whole sets instead and leaves these
        // switches as they are.
        forEachSet(markerSet3D(), sets2D(), [&](auto& s) { s.setEnableViewForAll(check); });
    }
    updateTable();
    repaint();
}

void QDialogMarker::checkGroupMarkers(bool checked)
{
    if (isBound()) {
        forEachSet(markerSet3D(), sets2D(), [&](auto& s) { s.setVisible(checked); });
    }
    // Looks for a GL error before the repaint and again after it, so that one from earlier calls
    // can be told from one raised by the redraw.
    checkGLError(__FILE__, __LINE__);
    repaint();
    checkGLError(__FILE__, __LINE__);
}

void QDialogMarker::customizeMarker() {}

void QDialogMarker::on_m_pButtonCustomizeMarker_clicked()
{
    // The bound tab's set may have been made after the binding.
    m_customizeDialog->setMarkerSet(markerSet3D());
    m_customizeDialog->show();
}

void QDialogMarker::repaint()
{
    // This name hides QWidget::repaint: inside this class it redraws the current tab's views, not
    // the dialog. The null test here also covers repaintViews, which uses the host directly.
    if (m_host == nullptr)
        return;
    if (m_repaintLater)
        m_repaintOnce.request();
    else
        repaintViews();
}

void QDialogMarker::repaintViews()
{
    m_host->updateWindowsInCurrentTab();
}
