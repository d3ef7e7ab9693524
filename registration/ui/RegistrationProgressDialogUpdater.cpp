#include "registration/ui/RegistrationProgressDialogUpdater.h"

#include "renderer/lumoControl.h"

#include <QProgressDialog>

#include <string>

RegistrationProgressDialogUpdater::RegistrationProgressDialogUpdater(QProgressDialog *dialog)
    : m_progressDialog(dialog)
{
}

RegistrationProgressDialogUpdater::~RegistrationProgressDialogUpdater() {}

void RegistrationProgressDialogUpdater::update()
{
    const int progress = m_progress < 0 ? 0 : (m_progress > 100 ? 100 : m_progress);
    // The status tick shows these while the run goes on (it stops once the
    // fraction reaches 1); the register tab says how the run ended.
    lumoControl::m_progressText = "Registration " + std::to_string(progress) + "%";
    lumoControl::m_progressValue = progress / 100.0f;
    if (m_progressDialog)
        m_progressDialog->setValue(progress);
    // The fraction stays at what the run reached.
    if (m_progressDialog && m_progressDialog->wasCanceled())
        throw RegistrationAbortException();
}
