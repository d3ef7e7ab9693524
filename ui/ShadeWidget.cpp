/*
 * Draws a colour or opacity ramp and reads colours off it where an editable polyline crosses. The
 * ramp is a cached image that buildShade makes on demand; painting and sampling both call it
 * first, so a resize takes effect at the next use. Edits of the points are passed on as
 * colorsChanged, after which sampleColor gives the new colour of a column.
 */
#include "ui/ShadeWidget.h"

#include "ui/HoverPoints.h"

#include <QPainter>
#include <QPixmap>

#include <algorithm>

ShadeWidget::ShadeWidget(int kind, QWidget* parent)
    : QWidget(parent), m_kind(kind), m_hoverPoints(nullptr)
{
    if (m_kind == ARGBShade) {
        // Checkerboard behind the translucent opacity shade.
        QPixmap tile(20, 20);
        QPainter painter(&tile);
        painter.fillRect(0, 0, 10, 10, Qt::lightGray);
        painter.fillRect(10, 10, 10, 10, Qt::lightGray);
        painter.fillRect(0, 10, 10, 10, Qt::darkGray);
        painter.fillRect(10, 0, 10, 10, Qt::darkGray);
        painter.end();
        QPalette pal = palette();
        pal.setBrush(backgroundRole(), QBrush(tile));
        setAutoFillBackground(true);
        setPalette(pal);
    } else {
        // The shade image covers the whole widget with opaque pixels, so Qt need not clear the
        // background first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    resize(sizeHint());

    m_hoverPoints = new HoverPoints(this, HoverPoints::CircleShape);
    m_hoverPoints->setConnectionType(HoverPoints::LineConnection);
    m_hoverPoints->setSortType(HoverPoints::XSort);
    // y grows downwards: at the 150 x 40 size hint the line climbs from black at the left to
    // roughly half intensity at the right.
    m_hoverPoints->assignPoints(QPolygonF() << QPointF(0, 40) << QPointF(150, 20));
    m_hoverPoints->setPointLock(0, HoverPoints::LockToLeft);
    m_hoverPoints->setPointLock(1, HoverPoints::LockToRight);

    connect(m_hoverPoints, &HoverPoints::pointsChanged, this, &ShadeWidget::colorsChanged);
}

QPolygonF ShadeWidget::pointList() const
{
    return m_hoverPoints->pointList();
}

void ShadeWidget::assignPoints(const QPolygonF& points)
{
    m_hoverPoints->assignPoints(points);
}

void ShadeWidget::buildShade()
{
    if (!m_shade.isNull() && m_shade.size() == size())
        return;
    if (width() <= 0 || height() <= 0) {
        m_shade = QImage();
        return;
    }
    if (m_kind == ARGBShade) {
        m_shade = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        m_shade.fill(0);
        QPainter painter(&m_shade);
        painter.fillRect(rect(), m_alphaGradient);
        // DestinationIn keeps the colours just painted and scales them by the fade's alpha: opaque
        // at the top, fully transparent from 95% of the height down.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient fade(0, 0, 0, height());
        fade.setColorAt(0, QColor(0, 0, 0, 255));
        fade.setColorAt(0.95, QColor(0, 0, 0, 0));
        painter.fillRect(rect(), fade);
    } else {
        m_shade = QImage(size(), QImage::Format_RGB32);
        QLinearGradient shade(0, 0, 0, height());
        const QColor full = m_kind == RedShade ? QColor(255, 0, 0)
                          : m_kind == GreenShade ? QColor(0, 255, 0)
                                                 : QColor(0, 0, 255);
        shade.setColorAt(0, full);
        shade.setColorAt(0.95, Qt::black);
        QPainter painter(&m_shade);
        painter.fillRect(rect(), shade);
    }
}

uint ShadeWidget::sampleColor(int x)
{
    buildShade();
    const QPolygonF points = m_hoverPoints->pointList();
    if (points.size() < 2 || m_shade.isNull())
        return 0;

    // The points are sorted by x: the first segment that reaches x is the
    // one whose right end is the first point not left of x.
    const auto right = std::lower_bound(points.begin() + 1, points.end(), x,
                                        [](const QPointF& p, int column) { return p.x() < column; });
    // The search starts at the second point, so right - 1 exists. The end iterator means x lies
    // past the last point; a left end beyond x means it lies before the first.
    if (right == points.end() || (right - 1)->x() > x)
        return 0;
    const int found = static_cast<int>(right - points.begin());

    const QPointF p = points.at(found - 1);
    const QPointF q = points.at(found);
    // A vertical segment would divide by zero, so its left point is taken. From (0, 40) to (150,
    // 20), x = 75 gives t = 0.5 and row 30.
    const float t = (p.x() == q.x()) ? 0.0f : static_cast<float>((x - p.x()) / (q.x() - p.x()));
    int sx = qRound(p.x() + t * (q.x() - p.x()));
    int sy = qRound(p.y() + t * (q.y() - p.y()));
    sx = qBound(0, sx, width() - 1);
    // A point on the bottom edge, y = 40 in a 40-pixel strip, has no pixel row and reads row 39.
    sy = qBound(0, sy, height() - 1);
    return m_shade.pixel(sx, sy);
}

void ShadeWidget::setAlphaStops(const QGradientStops& stops)
{
    if (m_kind != ARGBShade)
        return;
    m_alphaGradient = QLinearGradient(0, 0, width(), 0);
    for (const QGradientStop& stop : stops) {
        QColor c = stop.second;
        c.setAlpha(255);
        m_alphaGradient.setColorAt(stop.first, c);
    }
    // buildShade compares only sizes, so a changed gradient shows only once the cached image is
    // dropped.
    m_shade = QImage();
    buildShade();
    update();
}

void ShadeWidget::paintEvent(QPaintEvent*)
{
    buildShade();
    QPainter painter(this);
    if (!m_shade.isNull())
        painter.drawImage(0, 0, m_shade);
    painter.setPen(QColor(146, 146, 146));
    painter.drawRect(0, 0, width() - 1, height() - 1);
}
