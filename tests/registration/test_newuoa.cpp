// NEWUOA judged by the minima it reaches and the evaluations it needs.
#include "registration/Newuoa.h"
#include "registration/Optimizer.h"
#include "registration/RegistrationParameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

double chebyquad(int n, const double *x)
{
    std::vector<std::vector<double>> y(n + 2, std::vector<double>(n));
    for (int j = 0; j < n; ++j) {
        y[0][j] = 1.0;
        y[1][j] = 2.0 * x[j] - 1.0;
    }
    for (int i = 1; i < n; ++i)
        for (int j = 0; j < n; ++j)
            y[i + 1][j] = 2.0 * y[1][j] * y[i][j] - y[i - 1][j];
    double f = 0.0;
    for (int i = 1; i <= n; ++i) {
        double sum = 0.0;
        for (int j = 0; j < n; ++j)
            sum += y[i][j];
        sum /= n;
        if (i % 2 == 0)
            sum += 1.0 / (i * i - 1.0);
        f += sum * sum;
    }
    return f;
}

struct ChebyquadCase
{
    int n;
    double minimum;   // reached within tolerance
    double tolerance;
    int maxEvaluations;
};

class NewuoaChebyquad : public ::testing::TestWithParam<ChebyquadCase>
{
};

TEST_P(NewuoaChebyquad, ReachesTheMinimumWithinItsEvaluationBound)
{
    const ChebyquadCase c = GetParam();
    std::vector<double> x(c.n);
    for (int i = 0; i < c.n; ++i)
        x[i] = (i + 1.0) / (c.n + 1.0);
    int calls = 0;
    const NewuoaResult r = newuoaMinimize(c.n, 2 * c.n + 1, x.data(), 0.2 * x[0], 1e-6, 5000,
                                          [&calls](int n, double *p) {
                                              ++calls;
                                              return chebyquad(n, p);
                                          });
    std::printf("n = %d: f = %.9e after %d evaluations\n", c.n, r.value, calls);
    EXPECT_EQ(r.evaluations, calls);
    EXPECT_NEAR(r.value, c.minimum, c.tolerance);
    EXPECT_NEAR(chebyquad(c.n, x.data()), r.value, 1e-15); // x is the best point
    EXPECT_LE(calls, c.maxEvaluations);
}

INSTANTIATE_TEST_SUITE_P(Powell, NewuoaChebyquad,
                         ::testing::Values(ChebyquadCase{2, 0.0, 1e-9, 5000},
                                           ChebyquadCase{4, 0.0, 1e-9, 5000},
                                           ChebyquadCase{6, 0.0, 1e-9, 5000},
                                           ChebyquadCase{8, 3.516874e-3, 1e-8, 350}));

} // namespace
