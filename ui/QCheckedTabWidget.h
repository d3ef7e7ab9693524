#ifndef QCHECKEDTABWIDGET_H
#define QCHECKEDTABWIDGET_H

#include <QList>
#include <QTabWidget>

class QCheckBox;
class QTabBar;

// A tab widget whose pages can carry a check box at the left of their tab
// (the dataset tabs: the user checks the two volumes to register).
// Pages given a box must precede the pages without one.
class QCheckedTabWidget : public QTabWidget
{
    Q_OBJECT

public:
    explicit QCheckedTabWidget(QWidget* parent = nullptr);
    ~QCheckedTabWidget() override;

    // Gives the page a box; called once per page, right after it was added.
    void setCheckable(QWidget* page, bool checkable);
    void setChecked(QWidget* page, bool checked);
    void setCurrentChecked(bool checked);
    bool isCheckable(QWidget* page) const;
    bool isChecked(QWidget* page) const;
    bool isCurrentChecked() const;
    // Indexes of the checked boxes, ascending.
    QList<int> getCheckedTabs() const;
    int getNumberOfCheckedTabs() const;

    // The box of the page at an index (null for a page without one).
    QCheckBox* checkBoxAt(int index) const;

    // Kind of a tab, kept in the tab bar's data of that tab (0 when unset).
    void setTabKind(int index, int kind);
    int tabKind(int index) const;

private:
    QTabBar* m_tabBar = nullptr;
    QCheckBox* m_checkBox = nullptr;
    QList<QCheckBox*> m_checkBoxes;
    QList<bool> m_checkable;
};

#endif
