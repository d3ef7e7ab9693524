#ifndef LUMO_REGISTRATION_OPTIMIZER_H
#define LUMO_REGISTRATION_OPTIMIZER_H

#include "registration/RegistrationCImg.h"
#include "registration/RegistrationLevel.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

class RegistrationParameters;

// What an optimiser minimises.
class CostFunction
{
public:
    virtual ~CostFunction() {}
    virtual double costFunction(int n, double *x) = 0;
};

class Optimizer
{
public:
    virtual ~Optimizer() {}
    // Minimises objective from x; on return x holds the best point. An
    // exception of the objective passes through and leaves x unchanged.
    // Returns the seconds spent in all calls so far.
    virtual double optimize(CostFunction *objective, std::vector<double> &x) = 0;
    // Called once per evaluation with the metric value (not the cost).
    virtual void recordEvaluation(const std::vector<double> &parameters, double metric) = 0;
    virtual int getProgress() const = 0;
    virtual void setLevel(unsigned level);
    virtual void setParameters(const RegistrationParameters &parameters);

    void printStatistics(std::ostream &os) const;
    void saveHistory();
    void setMaxCalls(int calls) { m_maxCalls = calls < 0 ? 0u : static_cast<std::uint32_t>(calls); }

    std::uint32_t getMaxCalls() const { return m_maxCalls; }
    // The budget setLevel selects for a level.
    std::uint32_t getMaxCallsOfLevel(unsigned level) const;
    double getTolerance() const { return m_tolerance; }
    double getBestValue() const { return m_bestValue; }
    std::int32_t getEvaluations() const { return m_evaluations; }
    double getElapsedSeconds() const { return m_elapsedSeconds; }
    const cimg_library::CImg<double> &getParameterHistory() const { return m_parameterHistory; }
    const cimg_library::CImg<double> &getMetricHistory() const { return m_metricHistory; }
    // The recorded evaluation of the current (or last) optimisation with the
    // largest metric value; false when none was recorded.
    bool getBestRecorded(std::vector<double> &parameters, double &metric) const;
    // How the last optimisation that returned ended (NotRun before the
    // first, and while an exception of the objective passes through).
    LevelEnding getLastEnding() const { return m_lastEnding; }

protected:
    explicit Optimizer(std::int32_t parameters) : m_numberOfParameters(parameters) {}

    std::int32_t m_numberOfParameters;
    std::uint32_t m_maxCalls = 200;
    double m_tolerance = 1e-6;
    double m_bestValue = 0.0;
    std::int32_t m_evaluations = 0;
    double m_elapsedSeconds = 0.0;
    cimg_library::CImg<double> m_parameterHistory;
    cimg_library::CImg<double> m_metricHistory;
    std::vector<std::int32_t> m_maxCallsPerLevel;
    std::int32_t m_verbose = 0;
    std::int32_t m_historyLength = 0; // columns allocated for this optimisation
    std::int32_t m_bestRecordedIndex = -1;
    LevelEnding m_lastEnding = LevelEnding::NotRun;
};

class NEWUOAOptimizer : public Optimizer
{
public:
    explicit NEWUOAOptimizer(std::int32_t parameters) : Optimizer(parameters) {}
    double optimize(CostFunction *objective, std::vector<double> &x) override;
    void recordEvaluation(const std::vector<double> &parameters, double metric) override;
    int getProgress() const override;
    void setLevel(unsigned level) override;
    void setParameters(const RegistrationParameters &parameters) override;

    double getRadius() const { return m_radius; }
    std::int32_t getTotalMaxCalls() const { return m_totalMaxCalls; }
    std::int32_t getCallsDone() const { return m_callsDone; }
    void setRadius(double radius) { m_radius = radius; }

private:
    double m_radius = 0.5;
    std::vector<double> m_radiusPerLevel;
    std::int32_t m_totalMaxCalls = 0;
    std::int32_t m_callsDone = 0;
};

// Any name gives the NEWUOA optimiser. Owned by the caller.
Optimizer *createOptimizer(const std::string &name, std::int32_t parameters);

#endif // LUMO_REGISTRATION_OPTIMIZER_H
