#ifndef QTABVIEWERTOOLS_H
#define QTABVIEWERTOOLS_H

#include <QWidget>

class QMainWindowLumo;

// Placeholder until the class is built.
class QTabViewerTools : public QWidget
{
    Q_OBJECT
public:
    explicit QTabViewerTools(QMainWindowLumo* mainWindow);
};

#endif
