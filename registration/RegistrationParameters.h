#ifndef LUMO_REGISTRATION_PARAMETERS_H
#define LUMO_REGISTRATION_PARAMETERS_H

#include <cctype>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

// Settings of one registration run; every default is built in. List settings
// are single texts, one entry per pyramid level (coarsest first).
class RegistrationParameters
{
public:
    RegistrationParameters();
    ~RegistrationParameters();

#define LUMO_REG_TEXT(Name)                                                                        \
    const std::string &get##Name() const { return m_##Name; }                                     \
    void set##Name(const std::string &v) { m_##Name = v; }
#define LUMO_REG_VALUE(Type, Name)                                                                 \
    Type get##Name() const { return m_##Name; }                                                    \
    void set##Name(Type v) { m_##Name = v; }

    LUMO_REG_VALUE(bool, CentroidPreAlignment)
    LUMO_REG_TEXT(FloatingLevelFactors)
    LUMO_REG_TEXT(ReferenceLevelFactors)
    LUMO_REG_TEXT(TransformNames)
    LUMO_REG_TEXT(OptimizerName)
    LUMO_REG_VALUE(double, OptimizerTolerance)
    LUMO_REG_TEXT(OptimizerRadii)
    LUMO_REG_TEXT(OptimizerMaxCalls)
    LUMO_REG_TEXT(InitialParameters)
    LUMO_REG_TEXT(MetricName)
    LUMO_REG_TEXT(HistogramInterpolation)
    LUMO_REG_VALUE(std::int32_t, ReferenceBins)
    LUMO_REG_VALUE(std::int32_t, FloatingBins)
    LUMO_REG_VALUE(double, FloatingSampling)
    LUMO_REG_VALUE(std::int32_t, NumberOfThreads)
    LUMO_REG_VALUE(bool, GradientTerm)
    LUMO_REG_TEXT(GradientOperator)
    LUMO_REG_VALUE(double, GradientScale)
    LUMO_REG_VALUE(bool, MetricStatistics)
    LUMO_REG_TEXT(LogFileName)
    LUMO_REG_TEXT(OutputFileName)
    LUMO_REG_VALUE(bool, WriteOutputFile)
    LUMO_REG_VALUE(bool, WriteLogFile)
    LUMO_REG_VALUE(bool, SaveHistories)
    LUMO_REG_VALUE(bool, Verbose)
    LUMO_REG_VALUE(bool, StartSearch)
    LUMO_REG_VALUE(double, SearchSpacing)
#undef LUMO_REG_TEXT
#undef LUMO_REG_VALUE

    std::vector<int> getOptimizerMaxCallsList() const;

private:
    bool m_CentroidPreAlignment = true;
    bool m_unusedSwitch1 = true;
    std::string m_FloatingLevelFactors = "2 1";
    std::string m_ReferenceLevelFactors = "2 1";
    std::string m_TransformNames = "TranslationAndAxialRotation Rigid";
    std::string m_unusedText1;
    std::string m_unusedText2;
    std::string m_OptimizerName = "newuoa";
    double m_OptimizerTolerance = 1e-6;
    std::string m_OptimizerRadii = "10 2";
    std::string m_OptimizerMaxCalls = "300 200";
    std::string m_InitialParameters = "0.0 0.0 0.0 0.0 0.0 0.0";
    std::string m_MetricName = "MI";
    std::string m_HistogramInterpolation = "PVI";
    std::int32_t m_ReferenceBins = 256;
    std::int32_t m_FloatingBins = 256;
    double m_FloatingSampling = 0.9;
    std::int32_t m_NumberOfThreads = 12;
    bool m_GradientTerm = false;
    std::string m_GradientOperator = "gaussian";
    double m_GradientScale = 3.0;
    bool m_MetricStatistics = true;
    std::string m_LogFileName = "registration_log.txt";
    std::string m_OutputFileName = "registration_output.txt";
    std::string m_unusedText3 = "checkerboard";
    bool m_WriteOutputFile = true;
    bool m_WriteLogFile = false;
    bool m_SaveHistories = false;
    bool m_unusedSwitch2 = false;
    bool m_unusedSwitch3 = false;
    bool m_unusedSwitch4 = true;
    bool m_Verbose = true;
    // A search over starts turned and shifted about the start, on images of
    // about SearchSpacing mm, before the first level.
    bool m_StartSearch = true;
    double m_SearchSpacing = 6.0;
};

// Appends the numbers of text to list: whitespace is skipped before a number,
// blanks, tabs and commas after it; reading stops at the first token that is
// not a number (int or double).
template <typename T> void stringToVector(const std::string &text, std::vector<T> &list)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    for (;;) {
        T value;
        in >> value; // skips leading whitespace
        if (in.fail())
            return;
        list.push_back(value);
        for (int c = in.peek(); c == ' ' || c == '\t' || c == ','; c = in.peek())
            in.get();
        if (in.eof())
            return;
    }
}

// Calls factory(name) for each whitespace-separated name of text and appends
// the results; blanks, tabs and commas after a name are skipped.
template <typename T, typename Factory>
void stringToObjects(const std::string &text, std::vector<T *> &list, Factory factory)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    for (;;) {
        while (i < n && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        if (i >= n)
            return;
        const std::size_t start = i;
        while (i < n && !std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        list.push_back(factory(text.substr(start, i - start)));
        while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == ','))
            ++i;
    }
}

#endif // LUMO_REGISTRATION_PARAMETERS_H
