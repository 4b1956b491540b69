#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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
// The build makes a bundle of one file and lists it; while the file edit-during-build exists, it
// changes a source of the checkout while it builds, and while one-tick exists, it gives the
// script's marks the time of the configuration. The package database is a file of the test's.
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
                  "if [ -f '" + dir_ + "/edit-during-build' ]; then\n"
                  "  edited='" + root_ + "/engine/Node.cpp' started='" + dir_ + "/build-started'\n"
                  "  touch \"$started\"\n"
                  // Until the edit's time is past the start of the build (timestamps are coarse).
                  "  until echo '// edited' >> \"$edited\" && [ \"$edited\" -nt \"$started\" ]; do :; done\n"
                  "fi\n"
                  "mkdir -p \"$build/app/resources\"\n"
                  "echo font > \"$build/app/resources/number.fnt\"\n"
                  "(cd \"$build/app/resources\" && sha256sum number.fnt) > \"$build/app/bundle-files\"\n"
                  // As on a file system whose clock did not move between the configuration and
                  // the start of the build: the script's marks carry the configuration's time.
                  "[ -f '" + dir_ + "/one-tick' ] && touch -r \"$build/CMakeCache.txt\" \"$build\"/.play-*\n"
                  "printf '#!/bin/sh\\necho game >> \"%s\"\\n' '" + calls_ + "' > \"$build/app/lineheroes\"\n"
                  "chmod 755 \"$build/app/lineheroes\"\n"
                  "exit 0\n");
        packages_ = dir_ + "/dpkg";
        mkdir(packages_.c_str(), 0755);
        std::ofstream(packages_ + "/status") << "Package: cmake\n";
        const char* path = std::getenv("PATH");
        env_ = engine_test::environmentWithout({"PATH=", "DPKG_ADMINDIR="},
                                               {"PATH=" + bin + ":" + (path ? path : ""), "DPKG_ADMINDIR=" + packages_});
        age(packages_ + "/status", 60);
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
        for (const char* made : {"/app/resources/number.fnt", "/app/resources", "/app", "/app/bundle-files"})
            age(root_ + "/build/release" + made, 15);
        age(root_ + "/build/release/.play-up-to-date", 10);
    }

    // Lets a second user (uid 65534) read the test's folders and run the stand-ins, as in a
    // shared checkout, and record what ran.
    void letOthersIn()
    {
        const std::string temporaries = std::filesystem::temp_directory_path().string();
        for (std::string d = dir_; d.size() > temporaries.size() && d.compare(0, temporaries.size(), temporaries) == 0;
             d = d.substr(0, d.rfind('/'))) {
            struct stat st;
            ASSERT_EQ(::stat(d.c_str(), &st), 0) << d;
            ::chmod(d.c_str(), (st.st_mode & 07777) | 0055);
        }
        std::ofstream(calls_, std::ios::trunc) << "";
        ::chmod(calls_.c_str(), 0666);
    }

    // Runs a command as the second user, with a home of its own (`home_`), errors in the output.
    engine_test::ChildRun runAsOther(const std::vector<std::string>& command)
    {
        if (home_.empty()) {
            home_ = dir_ + "/other-home";
            mkdir(home_.c_str(), 0700);
            EXPECT_EQ(::chown(home_.c_str(), 65534, 65534), 0);
        }
        std::vector<std::string> argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        argv.insert(argv.end(), command.begin(), command.end());
        std::vector<std::string> env = env_;
        env.erase(std::remove_if(env.begin(), env.end(), [](const std::string& e) { return e.rfind("HOME=", 0) == 0; }),
                  env.end());
        env.push_back("HOME=" + home_);
        return engine_test::runChild(argv, env, true);
    }

    // After a build by the test's user (root) and a change, the second user's start, which is
    // refused: what it said.
    std::string refusedToTheOtherUserAfterAChange()
    {
        EXPECT_EQ(play(), "deps\nbuild\ngame\n");
        letOthersIn();
        ageLastBuild();
        std::ofstream(root_ + "/engine/Node.cpp", std::ios::app) << "// changed\n";
        const engine_test::ChildRun refused = runAsOther({"/bin/bash", root_ + "/scripts/play"});
        EXPECT_TRUE(WIFEXITED(refused.status) && WEXITSTATUS(refused.status) == 1) << refused.out;
        return refused.out;
    }

    // The line of the output that starts with two spaces: the command it advises, without them.
    static std::string advice(const std::string& out)
    {
        const size_t at = out.find("\n  ");
        return at == std::string::npos ? std::string() : out.substr(at + 3, out.find('\n', at + 1) - at - 3);
    }

    std::string dir_, root_, calls_, packages_, home_;
    std::vector<std::string> env_;
};

TEST_F(PlayScriptTest, AnUnchangedCheckoutStartsTheGameWithoutCheckingPackagesOrBuilding)
{
    EXPECT_EQ(play(), "deps\nbuild\ngame\n");
    EXPECT_EQ(play(), "game\n");
    EXPECT_EQ(play(), "game\n");
}

// File times are coarse: a configuration and a build's start that share one clock tick still
// leave a build the next start finds up to date.
TEST_F(PlayScriptTest, ABuildStartedInTheTickOfItsConfigurationIsUpToDateAfterwards)
{
    std::ofstream(dir_ + "/one-tick") << "";
    EXPECT_EQ(play(), "deps\nbuild\ngame\n");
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

// An install or an upgrade of a package (a library the game links, the compiler) changes the
// package database: the next start checks the packages and builds.
TEST_F(PlayScriptTest, AChangeOfThePackageDatabaseBuildsAgain)
{
    EXPECT_EQ(play(), "deps\nbuild\ngame\n");
    ageLastBuild();
    std::ofstream(packages_ + "/status", std::ios::app) << "Package: libsdl2-dev\n";
    EXPECT_EQ(play(), "deps\nbuild\ngame\n");
    EXPECT_EQ(play(), "game\n");
}

// The mark of a finished build carries the time the build started: a source saved while it ran
// may not be in it, and is built at the next start.
TEST_F(PlayScriptTest, ASourceEditedDuringABuildIsBuiltAtTheNextStart)
{
    std::ofstream(dir_ + "/edit-during-build") << "";
    EXPECT_EQ(play(), "deps\nbuild\ngame\n");
    std::remove((dir_ + "/edit-during-build").c_str());
    EXPECT_EQ(play(), "deps\nbuild\ngame\n");
    EXPECT_EQ(play(), "game\n");
}

// A file of the bundle removed or changed (by hand, a disk error, a copy that keeps the old
// time) is made again by a build, so the start does not skip the build.
TEST_F(PlayScriptTest, ABundleFileRemovedOrChangedBuildsAgain)
{
    EXPECT_EQ(play(), "deps\nbuild\ngame\n");
    const std::string font = root_ + "/build/release/app/resources/number.fnt";
    const std::string list = root_ + "/build/release/app/bundle-files";
    const std::function<void()> damages[] = {
        [&] { std::remove(font.c_str()); },
        [&] { std::ofstream(font, std::ios::app) << "damaged\n"; },
        // as cp -p, tar x or rsync -a leave it: older than the list
        [&] {
            std::ofstream(font, std::ios::trunc) << "fond\n";
            age(font, 30);
        },
        [&] { std::remove(list.c_str()); },
        [&] {
            std::ofstream(list, std::ios::trunc) << "damaged\n";
            age(list, 15);
        },
    };
    for (const auto& damage : damages) {
        ageLastBuild();
        damage();
        EXPECT_EQ(play(), "deps\nbuild\ngame\n");
        EXPECT_EQ(play(), "game\n");
    }
}

// Another user's checkout, after a change: the build folder is not theirs to build in, and the
// message says so and what to do instead of a bare "Permission denied".
TEST_F(PlayScriptTest, AnotherUserIsToldTheBuildFolderIsNotTheirs)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs to run the script as a second user";
    const std::string out = refusedToTheOtherUserAfterAChange();
    EXPECT_NE(out.find("build/release belongs to another user (root)"), std::string::npos) << out;
    EXPECT_NE(out.find("~/lineheroes/scripts/play"), std::string::npos) << out;
    EXPECT_EQ(out.find("Permission denied"), std::string::npos) << out;
    EXPECT_EQ(engine_test::readText(calls_), "") << "nothing was checked, built or started";
}

// The command another user is given gets the game: git does not clone another user's repository
// on this machine ("dubious ownership"), so a checkout that came from one is copied instead.
TEST_F(PlayScriptTest, AnotherUserGetsTheGameWithTheCommandTheyAreGiven)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs to run the script as a second user";
    if (std::system("git --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs git";
    // The checkout came from a repository of its owner's on this machine.
    const std::string origin = dir_ + "/origin";
    const std::string made = "git init -q '" + origin + "' && cp -r '" + root_ + "/scripts' '" + root_ + "/engine' '" +
                             origin + "' && cd '" + origin + "' && git add -A && git -c user.name=a -c user.email=a@b "
                             "commit -qm checkout && git init -q '" + root_ + "' && git -C '" + root_ +
                             "' remote add origin '" + origin + "'";
    ASSERT_EQ(std::system(made.c_str()), 0) << made;
    const std::string refused = refusedToTheOtherUserAfterAChange();
    const std::string command = advice(refused);
    ASSERT_NE(command, "") << refused;
    const engine_test::ChildRun followed = runAsOther({"/bin/bash", "-c", command});
    ASSERT_TRUE(WIFEXITED(followed.status)) << followed.out;
    EXPECT_EQ(WEXITSTATUS(followed.status), 0) << command << "\n" << followed.out;
    EXPECT_EQ(engine_test::readText(calls_), "deps\nbuild\ngame\n") << command << "\n" << followed.out;
    struct stat st;
    ASSERT_EQ(::stat((home_ + "/lineheroes/build/release/app/lineheroes").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
}

// One `sudo ./scripts/play` leaves the build folder of the user's own checkout to root: the user
// is told to remove it, and after doing so, the next start builds it as theirs.
TEST_F(PlayScriptTest, ABuildLeftByRootInTheUsersOwnCheckoutIsToBeRemoved)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs to run the script as a second user";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_))
        ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(root_.c_str(), 65534, 65534), 0);
    const std::string refused = refusedToTheOtherUserAfterAChange(); // built by root
    EXPECT_NE(refused.find("belongs to another user (root)"), std::string::npos) << refused;
    EXPECT_EQ(engine_test::readText(calls_), "") << "nothing was checked, built or started";
    const std::string expected = "sudo rm -rf \"" + root_ + "/build\" && \"" + root_ + "/scripts/play\"";
    ASSERT_EQ(advice(refused), expected) << refused;

    // What sudo does, then the rest as the user.
    std::filesystem::remove_all(root_ + "/build");
    const engine_test::ChildRun followed = runAsOther({"/bin/bash", root_ + "/scripts/play"});
    ASSERT_TRUE(WIFEXITED(followed.status)) << followed.out;
    EXPECT_EQ(WEXITSTATUS(followed.status), 0) << followed.out;
    EXPECT_EQ(engine_test::readText(calls_), "deps\nbuild\ngame\n") << followed.out;
}

} // namespace
