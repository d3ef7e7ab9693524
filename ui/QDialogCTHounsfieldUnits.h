#ifndef QDIALOGCTHOUNSFIELDUNITS_H
#define QDIALOGCTHOUNSFIELDUNITS_H

#include <QDialog>

// Placeholder until the class is built.
class QDialogCTHounsfieldUnits : public QDialog
{
    Q_OBJECT
public:
    explicit QDialogCTHounsfieldUnits(QWidget* parent);
};

#endif
