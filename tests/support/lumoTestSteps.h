#ifndef LUMO_TEST_STEPS_H
#define LUMO_TEST_STEPS_H

// A scenario of steps that build on each other (one window, one data
// manager for the process) run as one test: each step under its name, and
// none after a step that failed fatally.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <iostream>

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
        const auto start = std::chrono::steady_clock::now();
        step.run();
        // Where a slow run spent its time.
        std::cerr << "step " << step.name << ": "
                  << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() << " s"
                  << std::endl;
        if (::testing::Test::HasFatalFailure()) {
            ADD_FAILURE() << "the steps after \"" << step.name << "\" were not run";
            return;
        }
    }
}

} // namespace lumoTest

#endif // LUMO_TEST_STEPS_H
