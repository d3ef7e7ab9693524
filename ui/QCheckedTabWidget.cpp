/*
 * Keeps a check box and a checkable flag for pages of a tab widget, in two lists whose positions
 * match the tab indexes as long as the pages with a box come first. setCheckable fills both lists
 * together, and the other methods look up a page's index and read or set the box there. An index
 * without an entry is ignored or reads as unchecked.
 */
#include "ui/QCheckedTabWidget.h"

#include <QCheckBox>
#include <algorithm>
#include <QTabBar>
#include <QVariant>

QCheckedTabWidget::QCheckedTabWidget(QWidget* parent)
    : QTabWidget(parent)
{
    m_tabBar = tabBar();
}

QCheckedTabWidget::~QCheckedTabWidget() = default;

void QCheckedTabWidget::setCheckable(QWidget* page, bool checkable)
{
    const int i = indexOf(page);
    if (i < 0)
        return;
    // Entries are kept at the page's index; a page beyond the list's end
    // (pages without a box in between) is placed at the end.
    const int at = std::min(i, static_cast<int>(m_checkable.size()));
    // Inserting instead of appending shifts later entries as the tabs shift: a page put in front
    // of two others takes entry 0 and theirs become 1 and 2.
    m_checkable.insert(at, checkable);
    m_tabBar = tabBar();

    m_checkBox = new QCheckBox();
    m_checkBox->setObjectName(QStringLiteral("m_check_") + page->objectName());
    m_checkBoxes.insert(at, m_checkBox);

    // The tab bar takes the box.
    m_tabBar->setTabButton(i, QTabBar::LeftSide, m_checkBox);
    // This has to follow setTabButton, which shows the widget it is given. A page that is not
    // checkable still gets a box, hidden and unchecked, so that the lists stay aligned.
    if (checkable) {
        m_checkBox->show();
    } else {
        m_checkBox->hide();
        m_checkBox->setChecked(false);
    }
}

void QCheckedTabWidget::setChecked(QWidget* page, bool checked)
{
    const int i = indexOf(page);
    if (i < 0 || i >= m_checkable.size() || !m_checkable.at(i))
        return;
    m_checkBoxes.at(i)->setChecked(checked);
}

void QCheckedTabWidget::setCurrentChecked(bool checked)
{
    const int i = currentIndex();
    if (i < 0 || i >= m_checkBoxes.size())
        return;
    m_checkBoxes.at(i)->setChecked(checked);
}

bool QCheckedTabWidget::isCheckable(QWidget* page) const
{
    const int i = indexOf(page);
    return i >= 0 && i < m_checkable.size() && m_checkable.at(i);
}

bool QCheckedTabWidget::isChecked(QWidget* page) const
{
    const int i = indexOf(page);
    return i >= 0 && i < m_checkBoxes.size() && m_checkBoxes.at(i)->isChecked();
}

bool QCheckedTabWidget::isCurrentChecked() const
{
    const int i = currentIndex();
    return i >= 0 && i < m_checkBoxes.size() && m_checkBoxes.at(i)->isChecked();
}

QList<int> QCheckedTabWidget::getCheckedTabs() const
{
    QList<int> checked;
    for (int i = 0; i < m_checkBoxes.size(); ++i)
        if (m_checkBoxes.at(i)->isChecked())
            checked.append(i);
    return checked;
}

int QCheckedTabWidget::getNumberOfCheckedTabs() const
{
    return getCheckedTabs().size();
}

// The tab bar owns the box; callers must not delete it.
QCheckBox* QCheckedTabWidget::checkBoxAt(int index) const
{
    if (index < 0 || index >= m_checkBoxes.size())
        return nullptr;
    return m_checkBoxes.at(index);
}

void QCheckedTabWidget::setTabKind(int index, int kind)
{
    if (index < 0 || index >= count())
        return;
    tabBar()->setTabData(index, QVariant(kind));
}

int QCheckedTabWidget::tabKind(int index) const
{
    if (index < 0 || index >= count())
        return 0;
    // A tab whose data was never set gives an invalid QVariant, so kind 0 cannot be told from
    // unset.
    const QVariant data = tabBar()->tabData(index);
    return data.isValid() ? data.toInt() : 0;
}
