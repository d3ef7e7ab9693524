#ifndef QDIALOGTF_H
#define QDIALOGTF_H

#include <QDialog>

// Placeholder until the class is built.
class QDialogTF : public QDialog
{
    Q_OBJECT
public:
    explicit QDialogTF(QWidget* parent);
};

#endif
