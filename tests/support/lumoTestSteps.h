#ifndef LUMO_TEST_STEPS_H
#define LUMO_TEST_STEPS_H

// A scenario of steps that build on each other (one window, one data
// manager for the process) run as one test: each step under its name, and
// none after a step that failed fatally.

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

namespace lumoTest {

struct Step
{
    const char* name;
    std::function<void()> run;
};

inline void runSteps(std::initializer_list<Step> steps)
{
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.run();
        if (::testing::Test::HasFatalFailure()) {
            ADD_FAILURE() << "the steps after \"" << step.name << "\" were not run";
            return;
        }
    }
}

} // namespace lumoTest

#endif // LUMO_TEST_STEPS_H
