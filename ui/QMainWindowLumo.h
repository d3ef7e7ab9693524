#ifndef QMAINWINDOWLUMO_H
#define QMAINWINDOWLUMO_H

#include <QMainWindow>

// Placeholder until the class is built.
class QMainWindowLumo : public QMainWindow
{
    Q_OBJECT
public:
    explicit QMainWindowLumo(QWidget* parent = nullptr);
};

#endif
