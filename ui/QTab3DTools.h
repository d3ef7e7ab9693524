#ifndef QTAB3DTOOLS_H
#define QTAB3DTOOLS_H

#include <QWidget>

class QMainWindowLumo;

// Placeholder until the class is built.
class QTab3DTools : public QWidget
{
    Q_OBJECT
public:
    explicit QTab3DTools(QMainWindowLumo* mainWindow);
};

#endif
