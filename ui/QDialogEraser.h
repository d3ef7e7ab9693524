#ifndef QDIALOGERASER_H
#define QDIALOGERASER_H

#include <QDialog>

// Placeholder until the class is built.
class QDialogEraser : public QDialog
{
    Q_OBJECT
public:
    explicit QDialogEraser(QWidget* parent);
};

#endif
