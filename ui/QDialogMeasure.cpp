/*
 * Measures the distance between two points that the user picks with the right mouse button in a 2D
 * view. Starting a measurement clears the old points and locks the tools and the tab bar; the main
 * window's press signal then delivers the picks. The second pick computes the length, shows it in
 * the chosen unit and releases both locks. Reset, or hiding the dialog in mid-pick, returns to the
 * idle state by one shared path.
 */
#include "ui/QDialogMeasure.h"

#include "ui_QDialogMeasure.h"

#include "renderer/lumoControl.h"
#include "renderer/lumoRenderHelpers.h"
#include "renderer/render/lumoRender2D.h"
#include "renderer/render/lumoRender3D.h"
#include "renderer/tools/CTHounsfieldUnits.h"
#include "renderer/tools/lumoMeasureLine.h"
#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "ui/QCheckedTabWidget.h"
#include "ui/QMainWindowLumo.h"
#include "ui/QTab3DTools.h"

#include <QCheckBox>
#include <QHideEvent>
#include <QMouseEvent>
#include <QTabBar>

QDialogMeasure::QDialogMeasure(QWidget* parent)
    : QDialog(parent),
      m_ui(new Ui::QDialogMeasure),
      m_mainWindow(qobject_cast<QMainWindowLumo*>(parent)),
      m_count(0),
      m_units(QStringLiteral("mm.")),
      m_distance(0.0f),
      m_resultText(),
      m_points(),
      m_measuring(false),
      m_renderer2D(nullptr),
      m_renderer3D(nullptr)
{
    // setupUi also connects the on_<object>_<signal> slots by name, so renaming a slot or its
    // widget breaks the connection without a compile error.
    m_ui->setupUi(this);
    if (m_mainWindow)
        connect(m_mainWindow, &QMainWindowLumo::mousePressEvent2D, this, &QDialogMeasure::mousePressEvent2DSlot);
}

QDialogMeasure::~QDialogMeasure()
{
    delete m_ui;
}

// Null when the parent is no QMainWindowLumo or there is no current 3D view, so callers test the
// result.
lumoRender3D* QDialogMeasure::currentRenderer3D() const
{
    QWidgetOpenGL3D* view = m_mainWindow ? m_mainWindow->getCurrentVolumeView3D() : nullptr;
    return view ? view->getRenderer() : nullptr;
}

void QDialogMeasure::updateMeasureLines(const std::vector<glm::vec3>& points)
{
    showMeasurePoints(m_renderer2D, m_renderer3D, points);
}

void QDialogMeasure::enableMeasureLines(lumoRender2D* renderer2D, lumoRender3D* renderer3D, bool enable)
{
    if (renderer2D) {
        if (lumoMeasureLine* line = renderer2D->getMeasureLine())
            line->setEnable(enable);
    }
    if (renderer3D) {
        if (lumoMeasureLine* line = renderer3D->getMeasureLine())
            line->setEnable(enable);
    }
}

// The whole list is passed on each call, not just the newest point. Without a 2D renderer the 3D
// line is left untouched too.
void QDialogMeasure::showMeasurePoints(lumoRender2D* renderer2D, lumoRender3D* renderer3D,
                                       const std::vector<glm::vec3>& points)
{
    if (!renderer2D)
        return;
    if (lumoMeasureLine* line = renderer2D->getMeasureLine())
        line->addPoint(std::vector<glm::vec3>(points));
    if (renderer3D) {
        if (lumoMeasureLine* line = renderer3D->getMeasureLine())
            line->addPoint(std::vector<glm::vec3>(points));
    }
}

void QDialogMeasure::setToolsEnabled(bool enabled)
{
    if (m_mainWindow)
        m_mainWindow->enableComponentsForPicking(enabled);
}

void QDialogMeasure::setTabBarEnabled(bool enabled)
{
    if (m_mainWindow)
        m_mainWindow->setDatasetTabBarEnabled(enabled);
}

// m_distance stays in millimetres and only the text is converted, to six significant digits: 25
// gives "25", "2.5" for "cm." and "0.025" for "mts.". An unknown unit returns the previous text.
QString QDialogMeasure::formatDistance(const QString& units)
{
    if (units == QLatin1String("mm."))
        m_resultText = QString::number(m_distance, 'g', 6);
    else if (units == QLatin1String("cm."))
        m_resultText = QString::number(m_distance / 10.0f, 'g', 6);
    else if (units == QLatin1String("mts."))
        m_resultText = QString::number(m_distance / 1000.0f, 'g', 6);
    return m_resultText;
}

void QDialogMeasure::on_m_pushButtonStartMeasuring_clicked()
{
    // Measuring needs a volume tab (its 2D views report the picks).
    if (!currentRenderer3D())
        return;

    if (m_renderer2D) {
        if (lumoMeasureLine* line = m_renderer2D->getMeasureLine())
            line->setEnable(false);
    }
    m_measuring = false;
    m_count = 0;
    m_points.clear();
    updateMeasureLines(m_points);
    m_ui->m_lineEditMeasureResult->clear();

    m_measuring = true;
    setToolsEnabled(false);

    // m_mainWindow needs no test here: the 3D renderer found at the top can only come through it.
    m_mainWindow->updateWindowsInCurrentTab();
    setTabBarEnabled(false);
}

void QDialogMeasure::mousePressEvent2DSlot(QMouseEvent* event, lumoRender2D* renderer)
{
    m_renderer2D = renderer;
    m_renderer3D = currentRenderer3D();
    if (!event || event->button() != Qt::RightButton || !m_measuring || !m_renderer2D)
        return;

    if (m_count < 2) {
        // While measuring, m_count equals the size of m_points, so this appends. The point is the
        // shared cursor position, not the coordinates of the event.
        m_points.insert(m_points.begin() + m_count, lumoControl::m_cursorPoint);
        ++m_count;
        if (m_count == 1) {
            updateMeasureLines(m_points);
            QDialogMeasure::enableMeasureLines(m_renderer2D, m_renderer3D, true);
        }
    }

    if (m_count == 2) {
        // Further presses are ignored until the next start, but m_points keeps both points for the
        // calculation and the drawing below.
        m_count = 0;
        m_measuring = false;
        computeDistance();
        updateMeasureLines(m_points);
        setTabBarEnabled(true);
        if (m_mainWindow)
            m_mainWindow->updateWindowsInCurrentTab();
    }
}

// Needs at least one point in m_points, since front() and back() are read unchecked. It also
// unlocks the tools; the caller unlocks the tab bar.
void QDialogMeasure::computeDistance()
{
    lumoControl::m_measureFirstPoint = m_points.front();
    lumoControl::m_measureLastPoint = m_points.back();

    const lumoAcquisition* acquisition = m_renderer2D ? m_renderer2D->getAcquisition() : nullptr;
    if (acquisition) {
        const float extent = getMaxPhysicalExtent(acquisition);
        // Maps coordinates from -1..1 to 0..extent, with one extent for all three axes. With an
        // extent of 400, x = -0.5 and x = 0.5 become 100 and 300, so points differing only in x
        // are 200 apart.
        const glm::vec3 a = (m_points.front() + 1.0f) / 2.0f * extent;
        const glm::vec3 b = (m_points.back() + 1.0f) / 2.0f * extent;
        m_distance = glm::length(b - a);
    } else {
        m_distance = 0.0f;
    }

    // The Hounsfield dialog's "Depth transparency from measure" uses the
    // last completed measurement of this volume.
    if (m_renderer3D && m_renderer3D->getHounsfieldUnits())
        m_renderer3D->getHounsfieldUnits()->setUseMeasure(true);

    m_ui->m_lineEditMeasureResult->setText(formatDistance(m_units));
    setToolsEnabled(true);
}

// Converts the stored distance again, so no new picks are needed.
void QDialogMeasure::on_m_comboBoxMeasureUnits_currentIndexChanged(const QString& text)
{
    m_units = text;
    m_ui->m_lineEditMeasureResult->setText(formatDistance(m_units));
}

void QDialogMeasure::on_m_pushButtonReset_CancelMeasuring_clicked()
{
    enableMeasureLines(m_renderer2D, m_renderer3D, false);
    m_measuring = false;
    m_count = 0;
    m_points.clear();
    updateMeasureLines(m_points);
    m_ui->m_lineEditMeasureResult->clear();

    setToolsEnabled(true);
    setTabBarEnabled(true);
    if (m_mainWindow)
        m_mainWindow->updateWindowsInCurrentTab();
}

void QDialogMeasure::hideEvent(QHideEvent* event)
{
    // Closed in the middle of a pick: the measurement is cancelled so the
    // tab bar and the tools do not stay locked.
    if (m_measuring && !event->spontaneous())
        on_m_pushButtonReset_CancelMeasuring_clicked();
    QDialog::hideEvent(event);
}
