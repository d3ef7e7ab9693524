/*
 * Paints a check box over the first section of a header and keeps its state in one flag. A press
 * in that section or setChecked() changes the flag, has the section repainted and then emits
 * checkBoxClicked, so a slot already sees the new state.
 */
#include "QMarker/ui/QCheckedHeaderView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

#include <cmath>

QCheckedHeaderView::QCheckedHeaderView(Qt::Orientation orientation, QWidget* parent)
    : QHeaderView(orientation, parent)
{
}

void QCheckedHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    // Keeps painter changes made by the base class from reaching the check box drawn below.
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    if (logicalIndex != 0)
        return;
    QStyleOptionButton option;
    option.rect = QRect(1, 3, 20, 20);
    option.state = QStyle::State_Enabled | QStyle::State_Active;
    option.state |= m_isOn ? QStyle::State_On : QStyle::State_Off;
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, painter);
}

void QCheckedHeaderView::mousePressEvent(QMouseEvent* event)
{
    if (isEnabled()) {
        const QPointF at = event->localPos();
        const int position = static_cast<int>(std::lround(orientation() == Qt::Horizontal ? at.x() : at.y()));
        if (logicalIndexAt(position) == 0) {
            m_isOn = !m_isOn;
            updateSection(0);
            emit checkBoxClicked(m_isOn);
            // The base class does not see this press, so it starts no selection or resize.
            return;
        }
    }
    QHeaderView::mousePressEvent(event);
}

void QCheckedHeaderView::setChecked(bool on)
{
    // An unchanged value emits nothing, so a slot that passes the state back does not loop.
    if (isEnabled() && on != m_isOn) {
        m_isOn = on;
        updateSection(0);
        emit checkBoxClicked(on);
    }
}

QRect QCheckedHeaderView::checkBoxRect(const QRect& source) const
{
    QStyleOptionButton option;
    const QRect box = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option);
    // Centres the style's box in source: 100 by 30 at (0, 0) with a 13 by 13 box gives (50 - 6, 15
    // - 6) = (44, 9).
    const QPoint corner(source.x() + source.width() / 2 - box.width() / 2,
                        source.y() + source.height() / 2 - box.height() / 2);
    return QRect(corner, box.size());
}

void QCheckedHeaderView::updateCheckBox()
{
    viewport()->update();
}
