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
    // The status tick shows these (it stops once the fraction reaches 1, or
    // when the register tab ends the run).
    lumoControl::m_progressText = progress >= 100 ? std::string("Registration finished")
                                                  : "Registration " + std::to_string(progress) + "%";
    lumoControl::m_progressValue = progress / 100.0f;
    if (m_progressDialog)
        m_progressDialog->setValue(progress);
    if (m_progressDialog && m_progressDialog->wasCanceled()) {
        // The fraction stays at what the run reached.
        lumoControl::m_progressText = "Registration cancelled";
        throw RegistrationAbortException();
    }
}
