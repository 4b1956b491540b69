/*
 * Exercises the helpers that start a program with a built environment and collect its output,
 * errors and wait status. This includes re-running one test of this same executable in a child,
 * which recognises itself by a marker variable and does not start another.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

using engine_test::ChildRun;

namespace {

constexpr const char* kChildMarker = "CHILD_PROCESS_TEST_CHILD";

TEST(ChildProcess, KeepsOutputAndErrorsApartOrTogetherAndTheExitStatus)
{
    const std::string script = "echo one; echo two >&2; echo three; exit 3";
    // environmentWithout({}) drops nothing, so the child sees this process's environment. Without
    // a third argument, standard output and standard error are collected apart.
    const ChildRun apart = engine_test::runChild({"/bin/sh", "-c", script}, engine_test::environmentWithout({}));
    ASSERT_TRUE(WIFEXITED(apart.status));
    EXPECT_EQ(WEXITSTATUS(apart.status), 3);
    EXPECT_EQ(apart.out, "one\nthree\n");
    EXPECT_EQ(apart.err, "two\n");

    // With true, standard error joins standard output, so the three lines arrive interleaved in
    // one string and err stays empty.
    const ChildRun together =
        engine_test::runChild({"/bin/sh", "-c", script}, engine_test::environmentWithout({}), true);
    ASSERT_TRUE(WIFEXITED(together.status));
    EXPECT_EQ(WEXITSTATUS(together.status), 3);
    EXPECT_EQ(together.out, "one\ntwo\nthree\n");
    EXPECT_EQ(together.err, "");
}

TEST(ChildProcess, TheChildsEnvironmentIsThisOnesWithoutTheDroppedAndWithTheAdded)
{
    ASSERT_EQ(setenv("CHILD_PROCESS_TEST_KEPT", "kept", 1), 0);
    ASSERT_EQ(setenv("CHILD_PROCESS_TEST_DROPPED_A", "a", 1), 0);
    ASSERT_EQ(setenv("CHILD_PROCESS_TEST_DROPPED_B", "b", 1), 0);
    // Dropped names are matched as prefixes, so both DROPPED_ variables vanish. KEPT does not
    // start with the prefix and stays.
    const std::vector<std::string> env =
        engine_test::environmentWithout({"CHILD_PROCESS_TEST_DROPPED_"}, {"CHILD_PROCESS_TEST_ADDED=added"});
    const ChildRun run = engine_test::runChild({"/usr/bin/env"}, env);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;
    EXPECT_EQ(engine_test::countOf(run.out, "CHILD_PROCESS_TEST_KEPT=kept\n"), 1u) << run.out;
    EXPECT_EQ(engine_test::countOf(run.out, "CHILD_PROCESS_TEST_DROPPED_"), 0u) << run.out;
    EXPECT_EQ(engine_test::countOf(run.out, "CHILD_PROCESS_TEST_ADDED=added\n"), 1u) << run.out;
}

TEST(ChildProcess, RunsOneTestOfThisProgramAgainInAProcessOfItsOwn)
{
    // In the re-run the marker is set, so the test only prints and passes.
    if (std::getenv(kChildMarker)) {
        std::printf("in the child\n");
        return;
    }
    // Variables starting with GTEST_ are dropped so that this run's GoogleTest settings from the
    // environment do not reach the child.
    const ChildRun run = engine_test::runChild(
        engine_test::thisProgramFor("ChildProcess.RunsOneTestOfThisProgramAgainInAProcessOfItsOwn"),
        engine_test::environmentWithout({"GTEST_"}, {std::string(kChildMarker) + "=1"}));
    ASSERT_TRUE(WIFEXITED(run.status)) << run.out << run.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.out << run.err;
    EXPECT_EQ(engine_test::countOf(run.out, "in the child\n"), 1u) << run.out;
    EXPECT_EQ(engine_test::countOf(run.out, "[  PASSED  ] 1 test"), 1u) << run.out;
}

TEST(ChildProcess, AProgramThatCannotStartFailsTheTest)
{
    ChildRun run;
    // A start failure is reported as a nonfatal test failure, which EXPECT_NONFATAL_FAILURE
    // catches. The status then shows no normal exit.
    EXPECT_NONFATAL_FAILURE(run = engine_test::runChild({"/no/such/program"}, {}), "cannot start /no/such/program");
    EXPECT_FALSE(WIFEXITED(run.status));
}

TEST(ChildProcess, CountsEveryPlaceAPartStandsIn)
{
    struct Case
    {
        const char* text;
        const char* part;
        size_t count;
    };
    // Occurrences may overlap: "aa" is found at offsets 0 and 1 of "aaa", giving 2.
    const Case cases[] = {{"", "a", 0}, {"abc", "d", 0}, {"a a a", "a", 3}, {"aaa", "aa", 2}, {"x\nx\n", "x\n", 2}};
    for (const Case& c : cases)
        EXPECT_EQ(engine_test::countOf(c.text, c.part), c.count) << c.text << " / " << c.part;
}

} // namespace
