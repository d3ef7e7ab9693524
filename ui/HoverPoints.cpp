/*
 * Lets the user edit a list of points drawn over a widget by standing in the widget's event
 * stream. Mouse and touch events choose a point index and call dragPoint, which applies bounds and
 * locks; notifyChange then sorts the points and emits pointsChanged, which also repaints the
 * widget. On a paint event the widget draws itself first and the handles go on top. m_locks runs
 * parallel to m_points, and m_currentPoint and m_touchMap hold indexes into it, so code that
 * changes the number of points has to bring them along.
 */
#include "ui/HoverPoints.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTouchEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <vector>

HoverPoints::HoverPoints(QWidget* widget, PointShape shape)
    : QObject(widget),
      m_widget(widget),
      m_shape(shape),
      m_sorting(NoSort),
      m_connection(CurveConnection),
      m_pointSize(11, 11),
      m_currentPoint(-1),
      m_editable(true),
      m_enabled(true),
      m_pointPen(QColor(255, 255, 255, 191), 1),
      m_pointBrush(QColor(191, 191, 191, 127)),
      m_connectionPen(QColor(255, 255, 255, 127), 2)
{
    // The widget is also the QObject parent, so this object is deleted with it. Without
    // WA_AcceptTouchEvents Qt would not deliver the touch events that eventFilter handles.
    widget->installEventFilter(this);
    widget->setAttribute(Qt::WA_AcceptTouchEvents);
    connect(this, SIGNAL(pointsChanged(QPolygonF)), m_widget, SLOT(update()));
}

QRectF HoverPoints::boundingRect() const
{
    // Empty bounds stand for the whole widget and so follow its current size.
    if (m_bounds.isEmpty())
        return QRectF(0, 0, m_widget->width(), m_widget->height());
    return m_bounds;
}

QRectF HoverPoints::pointBounds(const QPointF& p) const
{
    const qreal w = m_pointSize.width();
    const qreal h = m_pointSize.height();
    return QRectF(p.x() - w / 2, p.y() - h / 2, w, h);
}

bool HoverPoints::hit(const QPointF& p, const QPointF& position) const
{
    const QRectF r = pointBounds(p);
    if (m_shape == RectangleShape)
        return r.contains(position);
    // A round handle is the ellipse inside the rectangle, so its corners do not count: with the
    // default 11 x 11 size a press 5 right and 5 below the centre lies in the rectangle but about
    // 7.1 from the centre, outside the radius of 5.5.
    QPainterPath path;
    path.addEllipse(r);
    return path.contains(position);
}

void HoverPoints::setPointLock(int index, unsigned int flags)
{
    if (index >= 0 && index < m_locks.size())
        m_locks[index] = flags;
}

unsigned int HoverPoints::pointLock(int index) const
{
    return (index >= 0 && index < m_locks.size()) ? m_locks.at(index) : 0u;
}

void HoverPoints::setEnabled(bool enabled)
{
    if (m_enabled != enabled) {
        m_enabled = enabled;
        m_widget->update();
    }
}

void HoverPoints::assignPoints(const QPolygonF& points)
{
    // A finger holds a point by index. With a different number of points the index could name
    // another point or none, so the holds are dropped; with the same number a drag in progress
    // goes on.
    if (points.size() != m_points.size())
        m_touchMap.clear();
    const QRectF b = boundingRect();
    m_points.clear();
    m_points.reserve(points.size());
    for (const QPointF& p : points) {
        m_points << QPointF(qBound(b.left(), p.x(), b.right()),
                            qBound(b.top(), p.y(), b.bottom()));
    }
    // Every lock is reset here, so a caller that wants locks has to set them after assigning the
    // points.
    m_locks.fill(0u, m_points.size());
    if (m_currentPoint >= m_points.size())
        m_currentPoint = -1;
    notifyChange();
}

// A lock pins a coordinate to the edge of the bounds, not to where the point was. With bounds 0 ..
// 100, x = 130 becomes 100, and a point locked to the left gets x = 0 wherever it is dragged. If
// both opposite locks are set, left and top win because they are tested first. With notify set the
// points may be sorted, so the index can name another point afterwards.
void HoverPoints::dragPoint(int index, const QPointF& point, bool notify)
{
    if (index < 0 || index >= m_points.size())
        return;
    const QRectF b = boundingRect();
    const unsigned int lock = pointLock(index);
    qreal x = point.x();
    qreal y = point.y();
    if (x < b.left() || (lock & LockToLeft))
        x = b.left();
    else if (x > b.right() || (lock & LockToRight))
        x = b.right();
    if (y < b.top() || (lock & LockToTop))
        y = b.top();
    else if (y > b.bottom() || (lock & LockToBottom))
        y = b.bottom();
    m_points[index] = QPointF(x, y);
    if (notify)
        notifyChange();
}

void HoverPoints::notifyChange()
{
    // Sorting may move the point being dragged, so its position is remembered and m_currentPoint
    // is set to where it ends up. With x values 0, 40, 60, 100 and index 1 dragged to 70, the
    // order becomes 0, 60, 70, 100 and the current index 2, so the next mouse move still drags the
    // same point.
    if (m_sorting != NoSort) {
        QPointF current;
        const bool hasCurrent = m_currentPoint >= 0 && m_currentPoint < m_points.size();
        if (hasCurrent)
            current = m_points.at(m_currentPoint);
        if (m_sorting == XSort) {
            // The stable sort leaves points with equal x in their former order, so they do not
            // swap from one change to the next.
            std::stable_sort(m_points.begin(), m_points.end(),
                             [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
        } else if (m_sorting == YSort) {
            std::stable_sort(m_points.begin(), m_points.end(),
                             [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
        }
        if (hasCurrent) {
            for (int i = 0; i < m_points.size(); ++i) {
                const QPointF& p = m_points.at(i);
                if (std::fabs(p.x() - current.x()) < 1e-12 && std::fabs(p.y() - current.y()) < 1e-12) {
                    m_currentPoint = i;
                    break;
                }
            }
        }
    }
    emit pointsChanged(m_points);
}

void HoverPoints::drawOverlay()
{
    QPainter painter(m_widget);
    painter.setRenderHint(QPainter::Antialiasing);

    if (m_connectionPen.style() != Qt::NoPen && m_connection != NoConnection && !m_points.isEmpty()) {
        painter.setPen(m_connectionPen);
        painter.setBrush(Qt::NoBrush);
        if (m_connection == CurveConnection) {
            QPainterPath path;
            path.moveTo(m_points.at(0));
            for (int i = 1; i < m_points.size(); ++i) {
                const QPointF p1 = m_points.at(i - 1);
                const QPointF p2 = m_points.at(i);
                // Both control points lie halfway in x, at the height of their own end, so the
                // curve is level at each point. From (0, 100) to (100, 0) they are (50, 100) and
                // (50, 0).
                const qreal d = p2.x() - p1.x();
                path.cubicTo(p1.x() + d / 2, p1.y(), p1.x() + d / 2, p2.y(), p2.x(), p2.y());
            }
            painter.drawPath(path);
        } else {
            painter.drawPolyline(visiblePolyline());
        }
    }

    // A handle whose centre falls on the pixel of one already drawn would
    // cover the same pixels: with thousands of points only the distinct
    // ones are drawn.
    painter.setPen(m_pointPen);
    painter.setBrush(m_pointBrush);
    const int w = std::max(1, m_widget->width());
    const int h = std::max(1, m_widget->height());
    std::vector<bool> drawn;
    const bool many = m_points.size() > w;
    // The grid has one flag per widget pixel, row by row, and is only allocated when there are
    // more points than pixel columns.
    if (many)
        drawn.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), false);
    for (const QPointF& p : m_points) {
        if (many) {
            // Centres on or past the edge are brought into the grid: x = w would otherwise index
            // the next row or run past the end.
            const int x = qBound(0, qRound(p.x()), w - 1);
            const int y = qBound(0, qRound(p.y()), h - 1);
            const std::size_t cell = static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + x;
            if (drawn[cell])
                continue;
            drawn[cell] = true;
        }
        const QRectF r = pointBounds(p);
        if (m_shape == CircleShape)
            painter.drawEllipse(r);
        else
            painter.drawRect(r);
    }
}

QPolygonF HoverPoints::visiblePolyline() const
{
    // More points than pixel columns: per column its first, lowest, highest
    // and last point, in their order, draw the same line.
    if (m_points.size() <= 2 * std::max(1, m_widget->width()))
        return m_points;
    QPolygonF line;
    int i = 0;
    while (i < m_points.size()) {
        const qreal column = std::floor(m_points.at(i).x());
        int j = i;
        int low = i;
        int high = i;
        // A run is a stretch of neighbouring points in the same pixel column; j ends on its last
        // point.
        while (j + 1 < m_points.size() && std::floor(m_points.at(j + 1).x()) == column) {
            ++j;
            if (m_points.at(j).y() < m_points.at(low).y())
                low = j;
            if (m_points.at(j).y() > m_points.at(high).y())
                high = j;
        }
        // Ordering low and high by index keeps the path's direction. For heights 5, 9, 2, 7 the
        // indexes are 0, 1, 2, 3; for a run of one point all four are equal, and the test against
        // last adds it once.
        int keep[4] = {i, std::min(low, high), std::max(low, high), j};
        int last = -1;
        for (int k : keep) {
            if (k != last)
                line << m_points.at(k);
            last = k;
        }
        i = j + 1;
    }
    return line;
}

bool HoverPoints::handleTouch(QTouchEvent* event)
{
    // A finger is less exact than a mouse, so it takes the nearest free point within 12 handle
    // sizes, 132 pixels by default.
    const qreal reach = 12 * qMax(m_pointSize.width(), m_pointSize.height());
    for (const QTouchEvent::TouchPoint& tp : event->touchPoints()) {
        const int id = tp.id();
        switch (tp.state()) {
        case Qt::TouchPointPressed: {
            // Points already held by another finger are marked, so that two fingers never take the
            // same point.
            QVector<bool> held(m_points.size(), false);
            for (int index : qAsConst(m_touchMap)) {
                if (index >= 0 && index < held.size())
                    held[index] = true;
            }
            int taken = -1;
            // With two points and one of them held, the second finger takes the other one at any
            // distance.
            if (m_points.size() == 2 && m_touchMap.size() == 1 && (held[0] != held[1])) {
                taken = held[0] ? 1 : 0;
            } else {
                qreal best = reach;
                for (int i = 0; i < m_points.size(); ++i) {
                    if (held[i])
                        continue;
                    const QPointF d = m_points.at(i) - tp.pos();
                    const qreal dist = std::hypot(d.x(), d.y());
                    if (dist < best) {
                        best = dist;
                        taken = i;
                    }
                }
            }
            if (taken != -1) {
                m_touchMap.insert(id, taken);
                dragPoint(taken, tp.pos());
            }
            break;
        }
        case Qt::TouchPointMoved:
            if (m_touchMap.contains(id))
                dragPoint(m_touchMap.value(id), tp.pos());
            break;
        case Qt::TouchPointReleased:
            if (m_touchMap.contains(id)) {
                // The release position counts as a last move before the finger lets go.
                dragPoint(m_touchMap.value(id), tp.pos());
                m_touchMap.remove(id);
            }
            break;
        default:
            break;
        }
    }
    return !m_touchMap.isEmpty();
}

bool HoverPoints::eventFilter(QObject* object, QEvent* event)
{
    // While disabled, the points are neither drawn nor edited, nor scaled when the widget is
    // resized.
    if (object != m_widget || !m_enabled)
        return QObject::eventFilter(object, event);

    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        // While a finger holds a point the mouse is locked out. This also means that inserting or
        // removing a point below never has to shift the indexes in m_touchMap.
        if (!m_touchMap.isEmpty()) {
            event->ignore();
            return true;
        }
        auto* me = static_cast<QMouseEvent*>(event);
        const QPointF position(me->pos());
        int index = -1;
        // Where handles overlap, the point with the lowest index is picked.
        for (int i = 0; i < m_points.size(); ++i) {
            if (hit(m_points.at(i), position)) {
                index = i;
                break;
            }
        }
        if (me->button() == Qt::LeftButton) {
            if (index != -1) {
                m_currentPoint = index;
                return true;
            }
            if (!m_editable)
                return false;
            // Insert where the sorted order puts the point; past every point
            // it goes last, so the locks stay with their points.
            int at = 0;
            if (m_sorting == XSort || m_sorting == YSort) {
                // The new point goes before the first larger one, as the stable sort would leave
                // it: a press at x = 50 among 0, 50, 100 gives index 2. Without sorting it goes to
                // the front.
                at = m_points.size();
                for (int i = 0; i < m_points.size(); ++i) {
                    const qreal v = m_sorting == XSort ? m_points.at(i).x() : m_points.at(i).y();
                    const qreal c = m_sorting == XSort ? position.x() : position.y();
                    if (v > c) {
                        at = i;
                        break;
                    }
                }
            }
            m_points.insert(at, position);
            m_locks.insert(at, 0u);
            m_currentPoint = at;
            notifyChange();
            return true;
        }
        if (me->button() == Qt::RightButton && index != -1) {
            if (!m_editable)
                return false;
            if (pointLock(index) == 0) {
                m_points.remove(index);
                if (index < m_locks.size())
                    m_locks.remove(index);
                // Points after the removed one move down by one, so a current index of 3 becomes 2
                // when point 1 goes.
                if (m_currentPoint == index)
                    m_currentPoint = -1;
                else if (m_currentPoint > index)
                    --m_currentPoint;
            }
            notifyChange();
            return true;
        }
        return false;
    }

    case QEvent::MouseMove:
        if (!m_touchMap.isEmpty()) {
            event->ignore();
            return true;
        }
        if (m_currentPoint >= 0)
            dragPoint(m_currentPoint, QPointF(static_cast<QMouseEvent*>(event)->pos()));
        return false;

    case QEvent::MouseButtonRelease:
        if (!m_touchMap.isEmpty()) {
            event->ignore();
            return true;
        }
        m_currentPoint = -1;
        return false;

    case QEvent::Resize: {
        auto* re = static_cast<QResizeEvent*>(event);
        const QSize oldSize = re->oldSize();
        // The first resize of a widget reports an invalid old size (-1 x -1);
        // only a real previous size can scale the points.
        if (oldSize.width() > 0 && oldSize.height() > 0) {
            const qreal sx = re->size().width() / qreal(oldSize.width());
            const qreal sy = re->size().height() / qreal(oldSize.height());
            for (int i = 0; i < m_points.size(); ++i) {
                const QPointF p = m_points.at(i);
                // The new position is stored without notifying, so the points are not sorted while
                // the loop walks their indexes and one signal covers them all. From 200 to 300
                // pixels wide, x = 40 becomes 60.
                dragPoint(i, QPointF(p.x() * sx, p.y() * sy), false);
            }
        }
        notifyChange();
        return false;
    }

    case QEvent::Paint: {
        QWidget* widget = m_widget;
        // The filter is taken off while the event is sent again, or it would come back here
        // without end. The overlay has to be painted within this paint event, after the widget's
        // own drawing, and returning true stops a second delivery.
        widget->removeEventFilter(this);
        QCoreApplication::sendEvent(widget, event);
        widget->installEventFilter(this);
        drawOverlay();
        return true;
    }

    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        // Read before handleTouch, because releasing the last finger empties the map and the end
        // event would look as if nothing had been held.
        const bool heldBefore = !m_touchMap.isEmpty();
        const bool held = handleTouch(static_cast<QTouchEvent*>(event));
        if (event->type() == QEvent::TouchEnd) {
            // Every finger is up: nothing may stay held, or the mouse would
            // stay locked out.
            m_touchMap.clear();
            if (!heldBefore) {
                event->ignore();
                return false;
            }
            return true;
        }
        if (!held) {
            // A touch that holds no point is left to others.
            event->ignore();
            return false;
        }
        return true;
    }

    case QEvent::TouchCancel:
        m_touchMap.clear();
        return false;

    default:
        break;
    }
    return false;
}
