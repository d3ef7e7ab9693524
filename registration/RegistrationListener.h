#ifndef LUMO_REGISTRATION_LISTENER_H
#define LUMO_REGISTRATION_LISTENER_H

#include <cstdint>
#include <exception>

// Told after every cost evaluation, and once with 100 at the end of a run
// that was not cancelled. update() may throw RegistrationAbortException.
class RegistrationListener
{
public:
    std::int32_t m_progress = 0;
    double m_forwardMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double m_inverseMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    virtual void update() = 0;
    virtual ~RegistrationListener() {}
};

// Thrown by a listener to cancel the run; not an error.
class RegistrationAbortException : public std::exception
{
public:
    const char *what() const noexcept override;
};

#endif // LUMO_REGISTRATION_LISTENER_H
