/*
 * Turns the per-level call limits into integers: the default "300 200" gives 300 and 200.
 */
#include "registration/RegistrationParameters.h"

RegistrationParameters::RegistrationParameters() {}

RegistrationParameters::~RegistrationParameters() {}

std::vector<int> RegistrationParameters::getOptimizerMaxCallsList() const
{
    std::vector<int> list;
    stringToVector(m_OptimizerMaxCalls, list);
    return list;
}
