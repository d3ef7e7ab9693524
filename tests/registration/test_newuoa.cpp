// NEWUOA judged by the minima it reaches and the evaluations it needs.
#include "registration/Newuoa.h"
#include "registration/Optimizer.h"
#include "registration/RegistrationParameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

// Sums, over degrees i = 1..n, the squared gap between the mean of the shifted Chebyshev
// polynomial T_i(2x - 1) over the n points and its integral over [0, 1]. Row i of y holds T_i at
// each point, so f is 0 only when the points integrate all n degrees exactly with equal weights.
double chebyquad(int n, const double *x)
{
    std::vector<std::vector<double>> y(n + 2, std::vector<double>(n));
    for (int j = 0; j < n; ++j) {
        y[0][j] = 1.0;
        y[1][j] = 2.0 * x[j] - 1.0;
    }
    // Three-term recurrence: row i + 1 needs the two rows before it, so i must ascend. The last
    // pass, i = n - 1, fills row n, the highest one summed below.
    for (int i = 1; i < n; ++i)
        for (int j = 0; j < n; ++j)
            y[i + 1][j] = 2.0 * y[1][j] * y[i][j] - y[i - 1][j];
    double f = 0.0;
    for (int i = 1; i <= n; ++i) {
        double sum = 0.0;
        for (int j = 0; j < n; ++j)
            sum += y[i][j];
        sum /= n;
        // The integral is 0 for odd i and -1 / (i * i - 1) for even i, so subtracting it adds 1/3
        // for i = 2 and 1/15 for i = 4.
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
    // Powell's own runs need these; a changed step of the port moves them.
    int evaluations;
};

class NewuoaChebyquad : public ::testing::TestWithParam<ChebyquadCase>
{
};

TEST_P(NewuoaChebyquad, ReachesTheMinimumWithItsEvaluationCount)
{
    const ChebyquadCase c = GetParam();
    std::vector<double> x(c.n);
    // Equally spaced start inside (0, 1): n = 2 gives 1/3 and 2/3, and so an initial radius of 0.2
    // / 3.
    for (int i = 0; i < c.n; ++i)
        x[i] = (i + 1.0) / (c.n + 1.0);
    int calls = 0;
    // The quadratic model interpolates 2n + 1 points, 5 for n = 2. The radius shrinks to 1e-6, and
    // the cap of 5000 lies far above the expected counts, so the radius ends the run.
    const NewuoaResult r = newuoaMinimize(c.n, 2 * c.n + 1, x.data(), 0.2 * x[0], 1e-6, 5000,
                                          [&calls](int n, double *p) {
                                              ++calls;
                                              return chebyquad(n, p);
                                          });
    std::printf("n = %d: f = %.9e after %d evaluations\n", c.n, r.value, calls);
    EXPECT_EQ(r.evaluations, calls);
    EXPECT_NEAR(r.value, c.minimum, c.tolerance);
    EXPECT_NEAR(chebyquad(c.n, x.data()), r.value, 1e-15); // x is the best point
    EXPECT_NEAR(calls, c.evaluations, 2);
}

// Eight points cannot satisfy all the degrees at once, so the last case has a positive minimum
// where the others reach 0.
INSTANTIATE_TEST_SUITE_P(Powell, NewuoaChebyquad,
                         ::testing::Values(ChebyquadCase{2, 0.0, 1e-9, 31},
                                           ChebyquadCase{4, 0.0, 1e-9, 91},
                                           ChebyquadCase{6, 0.0, 1e-9, 192},
                                           ChebyquadCase{8, 3.516874e-3, 1e-8, 295}));

// Separable bowl with minimum 0 at x[i] = i + 1, that is (1, 2, 3, 4) for four parameters.
class Quadratic : public CostFunction
{
public:
    double costFunction(int n, double *x) override
    {
        ++m_calls;
        if (m_calls == m_throwAt)
            throw std::runtime_error("cancel");
        double f = 0.0;
        for (int i = 0; i < n; ++i)
            f += (x[i] - i - 1) * (x[i] - i - 1);
        return f;
    }
    int m_calls = 0, m_throwAt = -1;
};

// Builds a four-parameter optimizer; the strings list one budget and one radius per level,
// separated by spaces. Callers select a level with setLevel before they optimize.
std::unique_ptr<Optimizer> optimizer(const char *calls, const char *radii, bool verbose = false)
{
    RegistrationParameters p;
    p.setOptimizerMaxCalls(calls);
    p.setOptimizerRadii(radii);
    p.setVerbose(verbose);
    std::unique_ptr<Optimizer> o(createOptimizer("anything", 4));
    o->setParameters(p);
    return o;
}

TEST(NewuoaOptimizer, BudgetsProgressAndLevels)
{
    std::unique_ptr<Optimizer> o = optimizer("300 200", "10 2");
    auto *n = dynamic_cast<NEWUOAOptimizer *>(o.get());
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->getTotalMaxCalls(), 500);
    o->setLevel(1);
    // Entering level 1 counts the whole budget of level 0 as done, although nothing was evaluated
    // there.
    EXPECT_EQ(n->getCallsDone(), 300);
    EXPECT_EQ(o->getMaxCalls(), 200u);
    EXPECT_DOUBLE_EQ(n->getRadius(), 2.0);
    // A level past the end of the list keeps the last budget.
    o->setLevel(5);
    EXPECT_EQ(o->getMaxCalls(), 200u);
    o->setLevel(0);
    for (int k = 0; k < 5; ++k)
        o->recordEvaluation({0, 0, 0, 0}, 1.0);
    // Back at level 0 only the five records count: 5 of 500 is 1 percent.
    EXPECT_EQ(o->getProgress(), 1);
    // A total budget of 0 must not end in a division by zero.
    EXPECT_EQ(optimizer("0", "1")->getProgress(), 0);

    // The budget is never exceeded, also a budget of 0 (one evaluation).
    for (const char *budget : {"0", "1", "7", "30"}) {
        std::unique_ptr<Optimizer> b = optimizer(budget, "1");
        b->setLevel(0);
        Quadratic f;
        std::vector<double> x(4, 0.0);
        b->optimize(&f, x);
        EXPECT_LE(f.m_calls, std::max(1, std::atoi(budget))) << budget;
        EXPECT_EQ(b->getMetricHistory().width(), std::max(1, std::atoi(budget)));
    }
    std::unique_ptr<Optimizer> full = optimizer("2000", "1");
    full->setLevel(0);
    Quadratic f;
    std::vector<double> x(4, 0.0);
    full->optimize(&f, x);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(x[i], i + 1.0, 1e-5);
}

// Bowl with its minimum at all ones that also reports to the optimizer; o must be set before the
// first call. The record is -f, because the metric is maximised while the objective is minimised.
// Recording comes before the throw, so the interrupted evaluation still counts.
struct Recorder : CostFunction
{
    Optimizer *o = nullptr;
    int calls = 0, throwAt = -1;
    double costFunction(int n, double *x) override
    {
        ++calls;
        double f = 0.0;
        for (int i = 0; i < n; ++i)
            f += (x[i] - 1) * (x[i] - 1);
        o->recordEvaluation(std::vector<double>(x, x + n), -f);
        if (calls == throwAt)
            throw std::runtime_error("cancel");
        return f;
    }
};

TEST(NewuoaOptimizer, AThrowingObjectiveKeepsTheStartAndItsRecords)
{
    for (int k : {1, 4, 25}) {
        std::unique_ptr<Optimizer> o = optimizer("300", "0.5");
        o->setLevel(0);
        Recorder r;
        r.o = o.get();
        r.throwAt = k;
        std::vector<double> x = {0.25, 0.5, 0.75, 1.0};
        const std::vector<double> start = x;
        EXPECT_THROW(o->optimize(&r, x), std::runtime_error);
        // Exact equality: a cancelled run must not leave a trial point in x.
        EXPECT_EQ(x, start);
        EXPECT_EQ(o->getEvaluations(), k);
        std::vector<double> best;
        double metric;
        ASSERT_TRUE(o->getBestRecorded(best, metric));
        // The interrupted run still reports its best value and its time.
        EXPECT_EQ(o->getBestValue(), -metric);
        EXPECT_GT(o->getElapsedSeconds(), 0.0);
        for (int e = 0; e < k; ++e)
            EXPECT_LE(o->getMetricHistory()(e, 0), metric);
    }
}

TEST(NewuoaOptimizer, StatisticsLineAndHistories)
{
    std::unique_ptr<Optimizer> o = optimizer("3", "0.5");
    std::ostringstream before;
    o->printStatistics(before);
    EXPECT_EQ(before.str(), "% iteracoes: 0 / tempo(s): 0 / max MI: -0\n");
    o->setLevel(0);
    Recorder r;
    r.o = o.get();
    std::vector<double> x(4, 0.0);
    o->optimize(&r, x);
    EXPECT_EQ(o->getEvaluations(), 3);
    o->saveHistory();
    std::ifstream p("parameter_history.txt"), m("metric_history.txt");
    std::string line;
    std::getline(p, line);
    // Header with the image dimensions: 3 evaluations wide, 4 parameters high.
    EXPECT_EQ(line, "3 4 1 1");
    int rows = 0;
    while (std::getline(p, line)) {
        ++rows;
        // Each value is followed by a space, the last one too, so three values give three spaces.
        EXPECT_EQ(std::count(line.begin(), line.end(), ' '), 3);
    }
    EXPECT_EQ(rows, 4);
    std::getline(m, line);
    EXPECT_EQ(line, "3 1 1 1");
}

} // namespace
