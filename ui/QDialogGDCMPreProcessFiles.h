#ifndef QDIALOGGDCMPREPROCESSFILES_H
#define QDIALOGGDCMPREPROCESSFILES_H

#include <QDialog>

// Placeholder until the class is built.
class QDialogGDCMPreProcessFiles : public QDialog
{
    Q_OBJECT
public:
    explicit QDialogGDCMPreProcessFiles(QWidget* parent);
};

#endif
