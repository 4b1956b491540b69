#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/scripts/StandInTool.h"
#include "tests/support/TestEnvironment.h"

namespace {

using engine_test::writeTool;

// Sets a file's modification time `secondsAgo` seconds into the past.
void age(const std::string& path, int secondsAgo)
{
    struct timeval now {};
    gettimeofday(&now, nullptr);
    struct timeval times[2] = {now, now};
    times[0].tv_sec -= secondsAgo;
    times[1].tv_sec -= secondsAgo;
    ASSERT_EQ(utimes(path.c_str(), times), 0) << path;
}

// scripts/play in a checkout of its own, over stand-ins: deps.sh, cmake and the game only record
// that they ran ("deps", "build", "game"), and the build fails while the file build-fails exists.
class PlayScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir_ = engine_test::TestEnvironment::instance().makeTempDir("play");
        root_ = dir_ + "/checkout";
        calls_ = dir_ + "/calls";
        const std::string bin = dir_ + "/bin";
        for (const std::string& d : {bin, root_, root_ + "/scripts", root_ + "/engine"})
            mkdir(d.c_str(), 0755);
        std::ifstream real(std::string(ENGINE_SOURCE_DIR) + "/scripts/play");
        std::ofstream(root_ + "/scripts/play") << real.rdbuf();
        chmod((root_ + "/scripts/play").c_str(), 0755);
        writeTool(root_ + "/scripts/deps.sh", "echo deps >> '" + calls_ + "'\n");
        std::ofstream(root_ + "/engine/Node.cpp") << "// a source\n";
        writeTool(bin + "/cmake",
                  "build=\"\"\n"
                  "while [ $# -gt 0 ]; do\n"
                  "  case \"$1\" in -B|--build) build=\"$2\"; shift;; esac\n"
                  "  shift\n"
                  "done\n"
                  "mkdir -p \"$build/app\"\n"
                  "[ -f \"$build/CMakeCache.txt\" ] || { echo configured > \"$build/CMakeCache.txt\"; exit 0; }\n"
                  "echo build >> '" + calls_ + "'\n"
                  "[ -f '" + dir_ + "/build-fails' ] && exit 1\n"
                  "printf '#!/bin/sh\\necho game >> \"%s\"\\n' '" + calls_ + "' > \"$build/app/lineheroes\"\n"
                  "chmod 755 \"$build/app/lineheroes\"\n"
                  "exit 0\n");
        const char* path = std::getenv("PATH");
        env_ = engine_test::environmentWithout({"PATH="}, {"PATH=" + bin + ":" + (path ? path : "")});
        // The checkout was made well before any build of it.
        for (const char* made : {"", "/scripts", "/scripts/play", "/scripts/deps.sh", "/engine", "/engine/Node.cpp"})
            age(root_ + made, 60);
    }

    // What ran, in order, and the script's exit status.
    std::string play(int* status = nullptr)
    {
        std::remove(calls_.c_str());
        const engine_test::ChildRun run = engine_test::runChild({"/bin/bash", root_ + "/scripts/play"}, env_, true);
        EXPECT_TRUE(WIFEXITED(run.status)) << run.out;
        if (status)
            *status = WEXITSTATUS(run.status);
        return engine_test::readText(calls_);
    }

    // Moves the last build (its mark and its configuration) into the past, so that what is
    // touched now is newer.
    void ageLastBuild()
    {
        age(root_, 20); // the build tree was made in it
        age(root_ + "/build/release/CMakeCache.txt", 20);
        age(root_ + "/build/release/.play-up-to-date", 10);
    }

    std::string dir_, root_, calls_;
    std::vector<std::string> env_;
};

TEST_F(PlayScriptTest, AnUnchangedCheckoutStartsTheGameWithoutCheckingPackagesOrBuilding)
{
    EXPECT_EQ(play(), "deps\nbuild\ngame\n");
    EXPECT_EQ(play(), "game\n");
    EXPECT_EQ(play(), "game\n");
}

TEST_F(PlayScriptTest, AChangedFileAnywhereInTheCheckoutButTheBuildTreeBuildsAgain)
{
    EXPECT_EQ(play(), "deps\nbuild\ngame\n");
    ageLastBuild();
    std::ofstream(root_ + "/build/release/compiled.o") << "output\n";
    EXPECT_EQ(play(), "game\n");

    for (const char* changed : {"/engine/Node.cpp", "/engine/NewFile.cpp", "/CMakeLists.txt"}) {
        ageLastBuild();
        std::ofstream(root_ + changed, std::ios::app) << "// changed\n";
        EXPECT_EQ(play(), "deps\nbuild\ngame\n") << changed;
        EXPECT_EQ(play(), "game\n") << changed;
    }
}

TEST_F(PlayScriptTest, AFailedBuildIsTriedAgainAtTheNextStart)
{
    EXPECT_EQ(play(), "deps\nbuild\ngame\n");
    ageLastBuild();
    std::ofstream(root_ + "/engine/Node.cpp", std::ios::app) << "// a mistake\n";
    std::ofstream(dir_ + "/build-fails") << "";
    int status = 0;
    EXPECT_EQ(play(&status), "deps\nbuild\n");
    EXPECT_NE(status, 0);
    EXPECT_EQ(play(&status), "deps\nbuild\n");

    std::remove((dir_ + "/build-fails").c_str());
    EXPECT_EQ(play(), "deps\nbuild\ngame\n");
    EXPECT_EQ(play(), "game\n");
}

} // namespace
