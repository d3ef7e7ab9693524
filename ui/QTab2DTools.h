#ifndef QTAB2DTOOLS_H
#define QTAB2DTOOLS_H

#include <QWidget>

class QMainWindowLumo;

// Placeholder until the class is built.
class QTab2DTools : public QWidget
{
    Q_OBJECT
public:
    explicit QTab2DTools(QMainWindowLumo* mainWindow);
};

#endif
