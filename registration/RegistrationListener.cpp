/*
 * Gives the cancelling exception a constant text that needs no allocation.
 */
#include "registration/RegistrationListener.h"

const char *RegistrationAbortException::what() const noexcept
{
    return "RegistrationAbortException";
}
