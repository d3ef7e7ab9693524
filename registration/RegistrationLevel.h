#ifndef LUMO_REGISTRATION_LEVEL_H
#define LUMO_REGISTRATION_LEVEL_H

#include <cstddef>
#include <string>
#include <vector>

// How the optimisation of one pyramid level ended.
enum class LevelEnding
{
    NotRun,     // skipped after a cancel, or no parameter to optimise
    Converged,  // the trust region shrank to its final radius
    BudgetUsed, // the level's evaluation budget ran out first
    StepFailed, // a trust-region step failed to reduce the model
    Cancelled   // the run was cancelled during this level
};

// One level of a registration run.
struct RegistrationLevel
{
    LevelEnding ending = LevelEnding::NotRun;
    int evaluations = 0;
    int budget = 0;
};

// The search over starts that comes before the first level.
struct RegistrationSearch
{
    bool run = false;
    bool cancelled = false;
    int starts = 0;      // starts tried
    int evaluations = 0; // on the search's images
    // The start the result came from, for example "the start turned by 180
    // degrees about z".
    std::string best;
};

// "the search tried 26 starts in 1130 evaluations; the best came from the
// start turned by 180 degrees about z"; empty when no search was made.
std::string describeSearch(const RegistrationSearch &search);

// The word of the output file: "converged", "budget used", "step failed",
// "cancelled" or "not run".
const char *levelEndingName(LevelEnding ending);

// One phrase per level for people, for example "level 1 used its whole
// evaluation budget (300 evaluations)" or "level 2 converged after 154 of 200
// evaluations".
std::string describeLevel(std::size_t index, const RegistrationLevel &level);
// The phrases of all levels joined by "; ".
std::string describeLevels(const std::vector<RegistrationLevel> &levels);

#endif // LUMO_REGISTRATION_LEVEL_H
