#ifndef LUMO_UI_HOVERPOINTS_H
#define LUMO_UI_HOVERPOINTS_H

#include <QBrush>
#include <QHash>
#include <QObject>
#include <QPen>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>
#include <QVector>

class QWidget;
class QTouchEvent;

// Event filter that turns a widget into an editable polyline of control
// points: left press picks or adds a point, drag moves it, right press
// removes an unlocked one. Points are in the widget's pixel coordinates.
class HoverPoints : public QObject
{
    Q_OBJECT
public:
    enum PointShape { CircleShape = 0, RectangleShape = 1 };
    enum SortType { NoSort = 0, XSort = 1, YSort = 2 };
    enum ConnectionType { NoConnection = 0, LineConnection = 1, CurveConnection = 2 };
    enum LockType { LockToLeft = 0x01, LockToRight = 0x02, LockToTop = 0x04, LockToBottom = 0x08 };

    HoverPoints(QWidget* widget, PointShape shape);

    bool eventFilter(QObject* object, QEvent* event) override;

    // Replaces every point (clamped into the bounds) and clears all locks.
    void assignPoints(const QPolygonF& points);
    QPolygonF pointList() const { return m_points; }

    // Stores a point at index after its lock flags and the bounds are applied.
    void dragPoint(int index, const QPointF& point, bool notify = true);

    // Sorts (when sorting is on) and emits pointsChanged.
    void notifyChange();

    void drawOverlay();

    QRectF boundingRect() const;
    void setBoundingRect(const QRectF& bounds) { m_bounds = bounds; }

    void setPointLock(int index, unsigned int flags);
    unsigned int pointLock(int index) const;
    QVector<unsigned int> locks() const { return m_locks; }

    void setSortType(int sorting) { m_sorting = sorting; }
    int sortType() const { return m_sorting; }
    void setConnectionType(int style) { m_connection = style; }
    int connectionType() const { return m_connection; }
    void setPointSize(const QSizeF& size) { m_pointSize = size; }
    QSizeF pointSize() const { return m_pointSize; }
    void setEditable(bool editable) { m_editable = editable; }
    bool editable() const { return m_editable; }
    bool isEnabled() const { return m_enabled; }
    int currentPoint() const { return m_currentPoint; }
    int heldPointCount() const { return m_touchMap.size(); }

    void setShapePen(const QPen& pen) { m_pointPen = pen; }
    void setShapeBrush(const QBrush& brush) { m_pointBrush = brush; }
    void setConnectionPen(const QPen& pen) { m_connectionPen = pen; }

public slots:
    void setEnabled(bool enabled);
    void setDisabled(bool disabled) { setEnabled(!disabled); }

signals:
    void pointsChanged(const QPolygonF& points);

private:
    QRectF pointBounds(const QPointF& p) const;
    // The polyline as drawn: the points, or as many as show the same line.
    QPolygonF visiblePolyline() const;
    bool hit(const QPointF& p, const QPointF& position) const;
    bool handleTouch(QTouchEvent* event);

    QWidget* m_widget;
    QPolygonF m_points;
    QRectF m_bounds;
    int m_shape;
    int m_sorting;
    int m_connection;
    QVector<unsigned int> m_locks;
    QSizeF m_pointSize;
    int m_currentPoint;
    bool m_editable;
    bool m_enabled;
    QHash<int, int> m_touchMap;
    QPen m_pointPen;
    QBrush m_pointBrush;
    QPen m_connectionPen;
};

#endif
