/*
 * Feeds the tables of a gradient editor to the main window and runs a depth measurement made of
 * two picks in the 2D views. Starting a measurement locks the window's tools and tab bar, the
 * press slot collects the picks, and the second one yields a length for the text field and a
 * texture-space fraction for the 3D renderer. Applying sends that fraction to the renderer;
 * stopping, closing or hiding in mid-pick resets it and unlocks the window. The pick list, its
 * counter and the measuring flag change together, and the 3D renderer pointer follows the main
 * window's current tab.
 */
#include "ui/QDialogTF.h"

#include "ui_QDialogTF.h"

#include "renderer/lumoControl.h"
#include "renderer/lumoRenderHelpers.h"
#include "renderer/render/lumoRender2D.h"
#include "renderer/render/lumoRender3D.h"
#include "renderer/tools/lumoMeasureLine.h"
#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "ui/GradientEditor.h"
#include "ui/QCheckedTabWidget.h"
#include "ui/QDialogMeasure.h"
#include "ui/QMainWindowLumo.h"
#include "ui/QTab3DTools.h"
#include "ui/lumoDialogs.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDoubleValidator>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHideEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QRect>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>

#include <algorithm>
#include <iostream>

namespace {

const char* const kFileFilter = "Transferfunctions *.tff";

// The widest texts of six significant digits ('g' format) that a depth in
// any unit can take: below 1 down to 1e-4, and with an exponent beyond.
const char* const kWidestDepthTexts[] = {"0.000888888", "8.88888e-05", "8.88888e+05", "888888"};

// Pixels a line edit keeps around its text: frame, padding, text margins,
// the two-pixel side margins and the cursor.
int lineEditChrome(const QLineEdit* field)
{
    // The style is asked how much of a 200 pixel wide probe it leaves for text, so the probe width
    // cancels out. If it leaves 192 and there are no text margins, the result is 200 - 192 + 4 + 1
    // = 13.
    QStyleOptionFrame option;
    option.initFrom(field);
    option.rect = QRect(0, 0, 200, std::max(field->height(), 20));
    option.lineWidth = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field) : 0;
    const QRect contents = field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field);
    const QMargins margins = field->textMargins();
    return option.rect.width() - contents.width() + margins.left() + margins.right() + 2 * 2 + 1;
}

// Width of a combo box's drop-down button as its style places it.
int comboBoxArrowWidth(const QComboBox* box)
{
    // Editable state and frame are copied from the box because a style may place the arrow
    // differently for each; the minimum height of 20 keeps the probe usable for a box that has no
    // real height yet.
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.rect = QRect(0, 0, 200, std::max(box->height(), 20));
    option.editable = box->isEditable();
    option.frame = box->hasFrame();
    option.subControls = QStyle::SC_All;
    return box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, box).width();
}

} // namespace

// The cast gives null when the parent is not the main window; the methods that use m_mainWindow
// test it for that reason.
QDialogTF::QDialogTF(QWidget* parent)
    : QDialog(parent),
      m_ui(new Ui::QDialogTF),
      m_mainWindow(qobject_cast<QMainWindowLumo*>(parent)),
      m_pickCount(0),
      m_units(QStringLiteral("mm.")),
      m_depth(0.0f),
      m_depthFraction(0.0f),
      m_depthText(QStringLiteral("0")),
      m_picks(),
      m_measuring(false),
      m_renderer2D(nullptr),
      m_renderer3D(nullptr)
{
    m_ui->setupUi(this);

    // Changing window flags hides a widget, so they are set before the off-screen show below.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    // Shown once so that the widgets (the editor's strips) get their real
    // sizes; not on the screen: nothing else of it is there yet.
    setAttribute(Qt::WA_DontShowOnScreen);
    show();
    hide();
    setAttribute(Qt::WA_DontShowOnScreen, false);

    if (m_mainWindow) {
        connect(m_mainWindow, &QMainWindowLumo::tabModalityChanged, this, &QDialogTF::tabModalityChangedSlot);
        connect(m_ui->gradienteditor, &GradientEditor::transferFunctionChanged, m_mainWindow,
                &QMainWindowLumo::updateTransferTexture);
        connect(m_mainWindow, &QMainWindowLumo::mousePressEvent2D, this, &QDialogTF::mousePressEvent2DSlot);
    }

    // With the table connection made, the main window receives the default
    // table of the current tab at once.
    if (!m_ui->gradienteditor->loadFromFile(QStringLiteral(":/dicom_rmi")))
        std::cerr << "QDialogTF::QDialogTF -> " << m_ui->gradienteditor->lastError().toStdString() << std::endl;

    // The validator limits typed text only: setText() is not checked against it, so a measured
    // depth may exceed 30 or have more decimals. The C locale keeps the decimal point that
    // QString::number() writes.
    auto* validator = new QDoubleValidator(0.0, 30.0, 2, m_ui->m_lineEditMeasureResult);
    validator->setNotation(QDoubleValidator::StandardNotation);
    validator->setLocale(QLocale::c());
    m_ui->m_lineEditMeasureResult->setValidator(validator);

    m_renderer3D = currentRenderer3D();

    m_ui->m_lineEditMeasureResult->setText(QStringLiteral("0"));
    fitDepthRow();
    hide();
}

void QDialogTF::fitDepthRow()
{
    // The style sheet of the main window is applied by now (shown once).
    QLineEdit* field = m_ui->m_lineEditMeasureResult;
    const QFontMetrics fieldMetrics(field->font());
    // Which sample is widest depends on the font's digit, point and sign widths, so each one is
    // measured and the largest width wins.
    int text = 0;
    for (const char* sample : kWidestDepthTexts)
        text = std::max(text, fieldMetrics.horizontalAdvance(QString::fromLatin1(sample)));
    field->setMinimumWidth(text + lineEditChrome(field));
    field->setMaximumWidth(field->minimumWidth());

    // The size hint of the widest item leaves the drop-down out under the
    // main window's style sheet, which then draws over the text's end.
    QComboBox* units = m_ui->m_comboBoxMeasureUnits;
    units->setMinimumWidth(units->sizeHint().width() + comboBoxArrowWidth(units));
    m_ui->label->setMinimumWidth(m_ui->label->sizeHint().width());

    if (layout() != nullptr) {
        // The child minimums have just changed; activating the layout makes minimumSize() count
        // them. The dialog's own minimum is only ever raised here, so a larger one from the form
        // stays.
        layout()->activate();
        const int needed = layout()->minimumSize().width();
        if (needed > minimumWidth())
            setMinimumWidth(needed);
        if (width() < minimumWidth())
            resize(minimumWidth(), height());
    }
}

QDialogTF::~QDialogTF()
{
    // Only the form's pointer holder is freed here; the widgets that setupUi() made are children
    // of the dialog and go with it.
    delete m_ui;
}

GradientEditor* QDialogTF::getGradientEditor() const
{
    return m_ui->gradienteditor;
}

void QDialogTF::placeAbove(QPoint anchor, int width)
{
    const int w = this->width();
    const int h = this->height();
    // With the anchor at (500, 400), a button 100 wide and a dialog of 300 x 200, the left edge is
    // 500 + 50 - 150 = 400 and the top is 200, so the bottom row is 399.
    QRect r(anchor.x() + width / 2 - w / 2, anchor.y() - h, w, h);
    // Kept on the screen of the anchor when centring would push it off.
    if (const QScreen* screen = QGuiApplication::screenAt(anchor)) {
        // The left edge is corrected after the right one, so a dialog wider than the screen area
        // keeps its left side visible.
        const QRect area = screen->availableGeometry();
        if (r.right() > area.right())
            r.moveRight(area.right());
        if (r.left() < area.left())
            r.moveLeft(area.left());
        if (r.top() < area.top())
            r.moveTop(area.top());
    }
    setGeometry(r);
}

void QDialogTF::takeCurrentTab()
{
    // Must run once the new tab is current: the renderer lookup asks for the current tab, and
    // QMainWindowLumo::updateTransferTexture() stores an arriving table under the current tab too.
    m_renderer3D = currentRenderer3D();
    m_ui->gradienteditor->pointsUpdated();
}

lumoRender3D* QDialogTF::currentRenderer3D() const
{
    // Gives null without a main window, without a tab, on a registration tab (which has no volume
    // 3D view) and for a view that holds no renderer.
    QWidgetOpenGL3D* view = m_mainWindow ? m_mainWindow->getCurrentVolumeView3D() : nullptr;
    return view ? view->getRenderer() : nullptr;
}

// ---------------------------------------------------------------------------
// Files

void QDialogTF::loadTF()
{
    const QString fileName =
        lumoDialogs::getOpenFileName(this, QStringLiteral("Abrir Arquivo TransferFunction"), QString(),
                                     QString::fromLatin1(kFileFilter));
    if (fileName.isEmpty())
        return;
    // The editor checks the whole file before it changes a strip, so a bad
    // file leaves the current curves as they are.
    if (!m_ui->gradienteditor->loadFromFile(fileName)) {
        lumoDialogs::warning(this, QStringLiteral("Alert"),
                             QStringLiteral("The transfer function could not be read; the current one is kept.\n%1")
                                 .arg(m_ui->gradienteditor->lastError()));
    }
}

void QDialogTF::saveTF()
{
    const QString fileName =
        lumoDialogs::getSaveFileName(this, QStringLiteral("Salvar Arquivo TransferFunction"), QString(),
                                     QString::fromLatin1(kFileFilter));
    if (fileName.isEmpty())
        return;
    if (!m_ui->gradienteditor->saveToFile(fileName)) {
        lumoDialogs::warning(this, QStringLiteral("Alert"),
                             QStringLiteral("The transfer function could not be saved.\n%1")
                                 .arg(m_ui->gradienteditor->lastError()));
    }
}

// ---------------------------------------------------------------------------
// Depth tool

QString QDialogTF::depthText()
{
    // m_depth is taken as millimetres: 25 gives "25", "2.5" for cm. and "0.025" for mts. A unit
    // that matches none of the three leaves the previous text in place.
    if (m_units == QLatin1String("mm."))
        m_depthText = QString::number(m_depth, 'g', 6);
    else if (m_units == QLatin1String("cm."))
        m_depthText = QString::number(m_depth / 10.0f, 'g', 6);
    else if (m_units == QLatin1String("mts."))
        m_depthText = QString::number(m_depth / 1000.0f, 'g', 6);
    return m_depthText;
}

void QDialogTF::enableDepthMeasure(bool on)
{
    // Uses the fraction of the last completed measurement, which is 0 before the first one and
    // after stopDepthMeasure().
    if (m_renderer3D) {
        m_renderer3D->setEnableRemoveFromDepth(on);
        m_renderer3D->setDepthDistance(m_depthFraction);
    }
    if (m_mainWindow)
        m_mainWindow->updateWindow3DInCurrentTab();
}

void QDialogTF::measureUnitschanged(QString units)
{
    // The stored depth is converted again, not measured again, so the unit can change after the
    // picks.
    m_units = units;
    emit depthMeasuredValue(depthText());
}

void QDialogTF::setComponentsEnabled(bool on)
{
    if (m_mainWindow)
        m_mainWindow->enableComponentsForPicking(on);
}

void QDialogTF::setTabBarEnabled(bool on)
{
    if (m_mainWindow)
        m_mainWindow->setDatasetTabBarEnabled(on);
}

void QDialogTF::sendPointsToOverlays(const std::vector<glm::vec3>& points, const QString& text)
{
    Q_UNUSED(text);
    QDialogMeasure::showMeasurePoints(m_renderer2D, m_renderer3D, points);
}

void QDialogTF::hideOverlays()
{
    QDialogMeasure::enableMeasureLines(m_renderer2D, m_renderer3D, false);
}

void QDialogTF::startDepthMeasure()
{
    // Without a volume tab there is nothing to measure (and nothing to lock).
    if (!m_renderer3D)
        m_renderer3D = currentRenderer3D();
    if (!m_renderer3D)
        return;

    // Lines of an earlier measurement are switched off through the 2D renderer that received the
    // last press; before a first press there is none.
    if (m_renderer2D)
        hideOverlays();
    m_picks.clear();
    m_pickCount = 0;
    m_measuring = false;
    // Sending the emptied list takes the old points off the lines. Only the text is cleared with
    // them: m_depth and m_depthFraction keep the last result, which applyDepthMeaured() can still
    // bring back.
    sendPointsToOverlays(m_picks, m_units);
    m_ui->m_lineEditMeasureResult->setText(QString());

    m_measuring = true;
    // Also checks the 3D cursor tool, since enableComponentsForPicking() sets it to the opposite
    // of its argument.
    setComponentsEnabled(false);

    if (m_mainWindow)
        m_mainWindow->updateWindowsInCurrentTab();
    // Both picks must lie in the same volume, so the tab cannot be switched until the measurement
    // ends.
    setTabBarEnabled(false);
}

void QDialogTF::mousePressEvent2DSlot(QMouseEvent* event, lumoRender2D* renderer)
{
    // Stored ahead of the checks, so a press with another button or outside a measurement sets it
    // as well. applyDepthMeaured() later reads null here as "no 2D view was pressed yet".
    m_renderer2D = renderer;
    if (!event || event->button() != Qt::RightButton || !m_measuring || !renderer)
        return;

    if (m_pickCount < 2) {
        // The pick is the shared cursor, not the mouse position in the event. The insert position
        // needs at least m_pickCount entries in the list, which holds because startDepthMeasure()
        // empties list and counter together.
        m_picks.insert(m_picks.begin() + m_pickCount, lumoControl::m_cursorPoint);
        ++m_pickCount;
        if (m_pickCount == 1) {
            sendPointsToOverlays(m_picks, m_units);
            QDialogMeasure::enableMeasureLines(m_renderer2D, m_renderer3D, true);
        }
    }

    if (m_pickCount == 2) {
        // The counter and flag are reset before the window is unlocked, while m_picks keeps both
        // points because the lines still show them.
        m_pickCount = 0;
        m_measuring = false;

        const lumoAcquisition* a = m_renderer2D->getAcquisition();
        if (a) {
            // The two picks give two separate numbers: the length between their physical
            // positions, which the user reads, and the scaled texture-space distance, which the 3D
            // renderer takes.
            const glm::vec3 p1 = vertexToPhysical(a, m_picks.front());
            const glm::vec3 p2 = vertexToPhysical(a, m_picks.back());
            m_depth = glm::length(p2 - p1);
            m_depthFraction = distanceInTextureSpace(m_picks.front(), m_picks.back(), getScaleFactors(a));
        } else {
            // Without a volume the depth text becomes "0", which applyDepthMeaured() treats as
            // nothing to apply.
            m_depth = 0.0f;
            m_depthFraction = 0.0f;
        }

        m_ui->m_lineEditMeasureResult->setText(depthText());
        setComponentsEnabled(true);
        sendPointsToOverlays(m_picks, m_depthText + QLatin1Char(' ') + m_units);

        setTabBarEnabled(true);
        if (m_mainWindow)
            m_mainWindow->updateWindowsInCurrentTab();
    }
}

void QDialogTF::applyDepthMeaured()
{
    // Apply while picks are awaited ends the measurement, unlocks the window
    // and applies the depth measured last.
    const bool picking = m_measuring;
    if (picking) {
        m_measuring = false;
        m_pickCount = 0;
        m_picks.clear();
        hideOverlays();
        // startDepthMeasure() emptied the field, and the test further down reads it, so the text
        // of the last depth has to be restored first.
        m_ui->m_lineEditMeasureResult->setText(depthText());
        setComponentsEnabled(true);
        setTabBarEnabled(true);
        if (m_mainWindow)
            m_mainWindow->updateWindowsInCurrentTab();
    }
    // The text "0" stands for no measured depth. A measurement ended just above passes the
    // renderer test even if no 2D view was pressed.
    if ((!m_renderer2D && !picking) || m_ui->m_lineEditMeasureResult->text() == QLatin1String("0"))
        return;
    hideOverlays();
    if (m_renderer3D) {
        m_renderer3D->setDepthDistance(m_depthFraction);
        m_renderer3D->setEnableRemoveFromDepth(true);
    }
    if (m_mainWindow)
        m_mainWindow->updateWindow3DInCurrentTab();
}

void QDialogTF::stopDepthMeasure()
{
    hideOverlays();

    m_picks.clear();
    m_measuring = false;
    m_pickCount = 0;
    sendPointsToOverlays(m_picks, m_units);

    // Back to the text that applyDepthMeaured() refuses, so a reset measurement cannot be applied.
    m_ui->m_lineEditMeasureResult->setText(QStringLiteral("0"));
    setComponentsEnabled(true);
    setTabBarEnabled(true);

    m_depth = 0.0f;
    m_depthFraction = 0.0f;
    if (m_renderer3D) {
        m_renderer3D->setDepthDistance(0.0f);
        m_renderer3D->setEnableRemoveFromDepth(false);
    }
    if (m_mainWindow)
        m_mainWindow->updateWindowsInCurrentTab();
}

void QDialogTF::tabModalityChangedSlot(int index)
{
    if (index == -1) {
        // The reset comes before the pointer is cleared, because stopDepthMeasure() switches the
        // depth removal off through m_renderer3D.
        if (m_measuring)
            stopDepthMeasure();
        m_renderer3D = nullptr;
        return;
    }
    // Closing in mid-measurement runs the reset in closeEvent() while m_renderer3D is still the
    // old one; the new tab's renderer is taken after that.
    if (isVisible())
        close();
    m_renderer3D = currentRenderer3D();
}

void QDialogTF::hideEvent(QHideEvent* event)
{
    // Hidden in the middle of a pick: nothing could end the measurement any
    // more, so it is reset.
    if (m_measuring && !event->spontaneous())
        stopDepthMeasure();
    QDialog::hideEvent(event);
}

void QDialogTF::closeEvent(QCloseEvent* event)
{
    // Clears m_measuring, so the hide event that follows a close does not reset a second time.
    if (m_measuring)
        stopDepthMeasure();
    QDialog::closeEvent(event);
}
