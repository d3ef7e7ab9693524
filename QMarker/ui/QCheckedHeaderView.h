#ifndef QCHECKED_HEADER_VIEW_H
#define QCHECKED_HEADER_VIEW_H

#include <QHeaderView>

// A table header with a check box drawn in its first section; a press
// anywhere in that section toggles it.
class QCheckedHeaderView : public QHeaderView
{
    Q_OBJECT

public:
    QCheckedHeaderView(Qt::Orientation orientation, QWidget* parent = nullptr);

    bool isChecked() const { return m_isOn; }
    void setChecked(bool on);
    QRect checkBoxRect(const QRect& source) const;
    void updateCheckBox();

signals:
    void checkBoxClicked(bool);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool m_isOn = false;
};

#endif
