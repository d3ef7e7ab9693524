#ifndef LUMO_REGISTRATION_NEWUOA_H
#define LUMO_REGISTRATION_NEWUOA_H

#include <functional>

// Unconstrained minimisation without derivatives by quadratic models that
// interpolate f at npt points inside a trust region (Powell's NEWUOA).
struct NewuoaResult
{
    enum Status { Converged, BadNpt, MaxCallsReached, TrustRegionStepFailed };
    Status status = Converged;
    double value = 0.0;   // least value found
    int evaluations = 0;
};

// n variables, npt in [n + 2, (n + 1)(n + 2) / 2], radii rhobeg > rhoend > 0,
// at most maxfun evaluations of f(n, x). x holds the start point and
// receives the best point. Exceptions of f pass through; x then holds the
// point under evaluation.
NewuoaResult newuoaMinimize(int n, int npt, double *x, double rhobeg, double rhoend, int maxfun,
                            const std::function<double(int, double *)> &f);

#endif // LUMO_REGISTRATION_NEWUOA_H
