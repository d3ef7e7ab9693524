#ifndef LUMO_REGISTRATION_UI_PROGRESS_DIALOG_UPDATER_H
#define LUMO_REGISTRATION_UI_PROGRESS_DIALOG_UPDATER_H

#include "registration/Registration.h"

class QProgressDialog;

// Moves a (window-modal) progress dialog and publishes the progress in
// lumoControl::m_progressText / m_progressValue; cancels the run when the
// dialog's cancel button was pressed.
class RegistrationProgressDialogUpdater : public RegistrationListener
{
public:
    explicit RegistrationProgressDialogUpdater(QProgressDialog *dialog);
    ~RegistrationProgressDialogUpdater() override;

    void update() override;

private:
    QProgressDialog *m_progressDialog; // not owned
};

#endif // LUMO_REGISTRATION_UI_PROGRESS_DIALOG_UPDATER_H
