/*
 * Runs a derivative-free search for the parameters that maximise an image metric, one resolution
 * level at a time, and keeps a record of the evaluations. Settings are parsed into per-level lists
 * by setParameters, setLevel picks the budget and radius for one level, and optimize then runs the
 * minimiser with them, so they must be called in that order. The minimiser works on the negated
 * metric, while recordEvaluation stores the metric itself; signs are flipped wherever the two
 * meet. The histories, the evaluation count and the best index belong to the latest run, whereas
 * elapsed time adds up over runs.
 */
#include "registration/Optimizer.h"

#include "registration/Newuoa.h"
#include "registration/RegistrationParameters.h"
#include "utilities/lumoAtomicFile.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

// The object is allocated with new and handed out as a raw pointer, so the caller has to release
// it.
Optimizer *createOptimizer(const std::string &name, std::int32_t parameters)
{
    return new NEWUOAOptimizer(parameters);
}

void Optimizer::setParameters(const RegistrationParameters &parameters)
{
    stringToVector(parameters.getOptimizerMaxCalls(), m_maxCallsPerLevel);
    m_verbose = parameters.getVerbose() ? 1 : 0;
    m_tolerance = parameters.getOptimizerTolerance();
}

void Optimizer::setLevel(unsigned level)
{
    m_maxCalls = getMaxCallsOfLevel(level);
}

// Levels past the end of the list reuse its last entry: with budgets 200 and 100, level 3 gets
// 100. An empty list leaves the current budget unchanged.
std::uint32_t Optimizer::getMaxCallsOfLevel(unsigned level) const
{
    if (m_maxCallsPerLevel.empty())
        return m_maxCalls;
    const std::int32_t calls = level < m_maxCallsPerLevel.size() ? m_maxCallsPerLevel[level]
                                                                 : m_maxCallsPerLevel.back();
    // A negative entry becomes 0 here, since a plain cast to unsigned would turn it into a huge
    // budget.
    return calls < 0 ? 0u : static_cast<std::uint32_t>(calls);
}

// Returns false and leaves both outputs untouched if nothing was recorded. Otherwise it reads the
// best column back from the histories, which also works after a run that ended in an exception.
bool Optimizer::getBestRecorded(std::vector<double> &parameters, double &metric) const
{
    if (m_bestRecordedIndex < 0 || m_bestRecordedIndex >= m_parameterHistory.width())
        return false;
    parameters.resize(m_numberOfParameters);
    for (int p = 0; p < m_numberOfParameters; ++p)
        parameters[p] = m_parameterHistory(m_bestRecordedIndex, p);
    metric = m_metricHistory(m_bestRecordedIndex, 0);
    return true;
}

void Optimizer::printStatistics(std::ostream &os) const
{
    os << "% iteracoes: " << m_evaluations << " / tempo(s): " << m_elapsedSeconds
       << " / max MI: " << -m_bestValue << std::endl;
}

namespace {

// Crops history to its first columns and writes it as CImg's ASCII format,
// replacing the file only once it is complete (a link of that name is not
// written through).
void writeHistory(cimg_library::CImg<double> &history, int columns, const char *fileName)
{
    if (history.is_empty())
        return;
    // The crop changes the caller's image, so unused columns are gone afterwards; do this only
    // once the run has ended.
    if (columns <= 0) {
        history.assign();
    } else if (columns < history.width()) {
        history.crop(0, 0, 0, 0, columns - 1, history.height() - 1, 0, 0);
    }
    std::string text;
    char number[64];
    std::snprintf(number, sizeof number, "%u %u %u %u\n", history.width(), history.height(), history.depth(),
                  history.spectrum());
    text += number;
    // Each text row is one image row, so a parameter's values over successive evaluations stand
    // side by side. %g keeps six significant digits.
    for (int y = 0; y < history.height(); ++y) {
        for (int x = 0; x < history.width(); ++x) {
            std::snprintf(number, sizeof number, "%g ", history(x, y));
            text += number;
        }
        text += '\n';
    }
    std::string error;
    if (!lumoWriteFileAtomically(fileName, text, &error, lumoLinkPolicy::Refuse))
        throw cimg_library::CImgIOException("Optimizer::saveHistory: cannot open file '%s' in mode 'w' (%s).",
                                            fileName, error.c_str());
}

} // namespace

void Optimizer::saveHistory()
{
    writeHistory(m_parameterHistory, m_evaluations, "parameter_history.txt");
    writeHistory(m_metricHistory, m_evaluations, "metric_history.txt");
}

void NEWUOAOptimizer::setParameters(const RegistrationParameters &parameters)
{
    Optimizer::setParameters(parameters);
    stringToVector(parameters.getOptimizerRadii(), m_radiusPerLevel);
    // Starting from zero keeps repeated calls from adding up. The sum needs the list that the base
    // class call has just filled.
    m_totalMaxCalls = 0;
    for (std::int32_t calls : m_maxCallsPerLevel)
        m_totalMaxCalls += calls > 0 ? calls : 0;
}

void NEWUOAOptimizer::setLevel(unsigned level)
{
    Optimizer::setLevel(level);
    // Earlier levels count with their full budget even if they converged early. With budgets 100
    // and 50, level 1 starts at 100 of 150, which getProgress reports as 66.
    m_callsDone = 0;
    for (unsigned l = 0; l < level && l < m_maxCallsPerLevel.size(); ++l)
        m_callsDone += m_maxCallsPerLevel[l] > 0 ? m_maxCallsPerLevel[l] : 0;
    if (!m_radiusPerLevel.empty())
        m_radius = level < m_radiusPerLevel.size() ? m_radiusPerLevel[level]
                                                   : m_radiusPerLevel.back();
}

int NEWUOAOptimizer::getProgress() const
{
    if (m_totalMaxCalls <= 0)
        return 0;
    // Widening before the multiplication avoids 32-bit overflow, which would otherwise begin at
    // about 21 million calls.
    return static_cast<int>(static_cast<long long>(m_callsDone) * 100 / m_totalMaxCalls);
}

void NEWUOAOptimizer::recordEvaluation(const std::vector<double> &parameters, double metric)
{
    ++m_callsDone;
    ++m_evaluations;
    if (m_verbose && m_evaluations % 10 == 0)
        std::cout << m_evaluations << std::endl;
    const int column = m_evaluations - 1;
    if (column >= m_historyLength)
        return; // beyond the budget the histories were sized for
    for (int p = 0; p < m_numberOfParameters && p < static_cast<int>(parameters.size()); ++p)
        m_parameterHistory(column, p) = parameters[p];
    m_metricHistory(column, 0) = metric;
    // The strict comparison keeps the earliest of equally good evaluations.
    if (m_bestRecordedIndex < 0 || metric > m_metricHistory(m_bestRecordedIndex, 0))
        m_bestRecordedIndex = column;
}

double NEWUOAOptimizer::optimize(CostFunction *objective, std::vector<double> &start)
{
    // The search works on a copy, so start keeps its old values if the objective throws.
    std::vector<double> x = start;
    if (x.empty())
        x.assign(m_numberOfParameters > 0 ? m_numberOfParameters : 0, 0.0);
    else
        m_numberOfParameters = static_cast<std::int32_t>(x.size());
    const int n = m_numberOfParameters;

    // Histories hold exactly the evaluations the algorithm may make.
    const int limit = m_maxCalls > 0 ? static_cast<int>(m_maxCalls) : 1;
    m_evaluations = 0;
    m_bestRecordedIndex = -1;
    m_historyLength = n > 0 ? limit : 0;
    if (n > 0) {
        m_parameterHistory.assign(limit, n, 1, 1, 0.0);
        m_metricHistory.assign(limit, 1, 1, 1, 0.0);
    } else {
        m_parameterHistory.assign();
        m_metricHistory.assign();
    }

    if (m_verbose) {
        std::cout << "ini parms: ";
        for (double v : x)
            std::cout << "[" << v << "]";
        std::cout << "\nradius: " << m_radius << "\nmaxcalls: " << m_maxCalls << std::endl;
    }

    // Set before the run so that an exception leaves NotRun rather than the ending of an earlier
    // level.
    m_lastEnding = LevelEnding::NotRun;
    const auto begin = std::chrono::steady_clock::now();
    // 2n + 1 lies within the accepted interval for n of at least 1: n = 3 gives 7 in [5, 10]. For
    // n = 0 the interval is empty, which leads to BadNpt.
    const int npt = 2 * n + 1;
    NewuoaResult result;
    try {
        result = newuoaMinimize(
            n, npt, x.data(), m_radius, m_tolerance, limit,
            [objective](int count, double *point) { return objective->costFunction(count, point); });
    } catch (...) {
        // An interrupted run still reports the time it took and the best
        // value it reached.
        m_elapsedSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        // The sign is flipped because m_bestValue holds the minimised value, as it does after a
        // normal return.
        if (m_bestRecordedIndex >= 0 && m_bestRecordedIndex < m_metricHistory.width())
            m_bestValue = -m_metricHistory(m_bestRecordedIndex, 0);
        throw;
    }
    switch (result.status) {
    case NewuoaResult::BadNpt:
        std::cerr << "** Return from NEWUOA because NPT is not in the required interval.\n";
        m_lastEnding = LevelEnding::NotRun;
        break;
    case NewuoaResult::MaxCallsReached:
        std::cerr << "++ Return from NEWUOA because CALFUN has been called MAXFUN times.\n";
        m_lastEnding = LevelEnding::BudgetUsed;
        break;
    case NewuoaResult::TrustRegionStepFailed:
        std::cerr << "++ Return from NEWUOA because a trust region step has failed to reduce Q.\n";
        m_lastEnding = LevelEnding::StepFailed;
        break;
    case NewuoaResult::Converged:
        m_lastEnding = LevelEnding::Converged;
        break;
    }
    m_bestValue = result.value;
    const auto end = std::chrono::steady_clock::now();
    m_elapsedSeconds += std::chrono::duration<double>(end - begin).count();

    if (m_verbose) {
        std::cout << "parms:\n";
        for (double v : x)
            std::cout << "[" << v << "]";
        std::cout << std::endl;
    }
    start = x;
    // The return value is the accumulated time in seconds, not the metric; the optimum goes out
    // through start and m_bestValue.
    return m_elapsedSeconds;
}
