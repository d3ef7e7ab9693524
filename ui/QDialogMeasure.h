#ifndef QDIALOGMEASURE_H
#define QDIALOGMEASURE_H

#include <QDialog>

// Placeholder until the class is built.
class QDialogMeasure : public QDialog
{
    Q_OBJECT
public:
    explicit QDialogMeasure(QWidget* parent);
};

#endif
