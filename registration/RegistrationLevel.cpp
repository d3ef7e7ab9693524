/*
 * Turns the outcome of a registration run, its levels and the search before them, into text. The
 * fixed words of levelEndingName are for the output file; the describe functions build sentences
 * for people, with describeLevels joining one describeLevel phrase per level. Nothing here keeps
 * state.
 */
#include "registration/RegistrationLevel.h"

const char *levelEndingName(LevelEnding ending)
{
    switch (ending) {
    case LevelEnding::Converged:
        return "converged";
    case LevelEnding::BudgetUsed:
        return "budget used";
    case LevelEnding::StepFailed:
        return "step failed";
    case LevelEnding::Cancelled:
        return "cancelled";
    // NotRun leaves the switch, so the final return serves it and also a value outside the
    // enumeration.
    case LevelEnding::NotRun:
        break;
    }
    return "not run";
}

std::string describeLevel(std::size_t index, const RegistrationLevel &level)
{
    // Levels count from 0 in the vector but from 1 in the text: index 0 reads "level 1".
    const std::string name = "level " + std::to_string(index + 1);
    const std::string counts = std::to_string(level.evaluations) + " of " + std::to_string(level.budget) +
                               " evaluations";
    switch (level.ending) {
    case LevelEnding::Converged:
        return name + " converged after " + counts;
    case LevelEnding::BudgetUsed:
        return name + " used its whole evaluation budget (" + std::to_string(level.evaluations) +
               " evaluations)";
    case LevelEnding::StepFailed:
        return name + " stopped after " + counts + ": a step failed to improve its model";
    case LevelEnding::Cancelled:
        return name + " was cancelled after " + counts;
    case LevelEnding::NotRun:
        break;
    }
    return name + " was not run";
}

std::string describeLevels(const std::vector<RegistrationLevel> &levels)
{
    std::string text;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (i > 0)
            text += "; ";
        text += describeLevel(i, levels[i]);
    }
    return text;
}

std::string describeSearch(const RegistrationSearch &search)
{
    if (!search.run)
        return std::string();
    const std::string tried = "the search tried " + std::to_string(search.starts) + " start" +
                              (search.starts == 1 ? "" : "s") + " in " + std::to_string(search.evaluations) +
                              " evaluations";
    // A cancel is reported ahead of the best start, so that name is left out even if one was
    // recorded.
    if (search.cancelled)
        return tried + " and was cancelled";
    if (search.best.empty())
        return tried;
    return tried + "; the best came from " + search.best;
}
