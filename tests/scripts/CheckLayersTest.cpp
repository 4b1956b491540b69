/*
 * Runs scripts/check-layers over small throwaway source trees and checks its exit status and exact
 * output. checkLayersOf makes a temporary root with six top-level folders and copies the real
 * script into its scripts folder. It then writes each given source, after makeFolders creates that
 * source's parent folders, and runs the script under bash with stderr merged into one captured
 * stream. The tests read the verdict from the LayersRun it returns.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TestEnvironment.h"

namespace {

// The result of one script run.
struct LayersRun
{
    // Stays -1 when popen fails; otherwise it holds pclose's wait status, read with WIFEXITED and
    // WEXITSTATUS.
    int status = -1;
    std::string output;
};

// Creates every parent folder of `relative` under root, one segment at a time, and stops at the
// last slash so the file name never becomes a folder: "engine/2d/text/Label.cpp" makes engine,
// engine/2d and engine/2d/text.
void makeFolders(const std::string& root, const std::string& relative)
{
    std::string path = root;
    size_t start = 0;
    for (;;) {
        const size_t slash = relative.find('/', start);
        if (slash == std::string::npos)
            return;
        path = root + "/" + relative.substr(0, slash);
        // mkdir's failure on a folder that already exists is ignored, so overlapping paths and the
        // top folders made earlier do no harm.
        mkdir(path.c_str(), 0755);
        start = slash + 1;
    }
}

// scripts/check-layers, copied into a small tree of its own: `sources` are (path, text) pairs.
LayersRun checkLayersOf(const std::vector<std::pair<std::string, std::string>>& sources)
{
    const std::string root = engine_test::TestEnvironment::instance().makeTempDir("layers");
    // Every run starts with these six folders, whether or not a source is placed in them.
    for (const char* top : {"scripts", "engine", "services", "game", "app", "broker"})
        mkdir((root + "/" + top).c_str(), 0755);
    {
        std::ifstream in(std::string(ENGINE_SOURCE_DIR) + "/scripts/check-layers");
        std::ofstream out(root + "/scripts/check-layers");
        out << in.rdbuf();
    }
    for (const auto& [path, text] : sources) {
        makeFolders(root, path);
        // The temporary stream writes the text and closes at the end of the statement.
        std::ofstream(root + "/" + path) << text;
    }
    LayersRun run;
    // Calling bash directly means the copy needs no execute bit, and 2>&1 keeps error lines in the
    // order they were printed.
    const std::string command = "bash '" + root + "/scripts/check-layers' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    size_t n;
    // Reads until the script exits and the pipe reaches end of file.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, n);
    run.status = pclose(pipe);
    return run;
}

TEST(CheckLayersTest, AnIncludeOfAHigherOrPeerLibraryIsNamedAndFails)
{
    struct Case
    {
        const char* path;
        const char* include;
        const char* message; // empty: the include is allowed
    };
    const Case cases[] = {
        {"engine/base/Low.h", "engine/renderer/High.h",
         "layering: engine/base/Low.h includes engine/renderer/High.h (engine/renderer is not below engine/base)"},
        {"engine/audio/Sound.cpp", "engine/widgets/Button.h",
         "layering: engine/audio/Sound.cpp includes engine/widgets/Button.h (engine/widgets is not below engine/audio)"},
        {"services/net/Peer.cpp", "game/play/Round.h",
         "layering: services/net/Peer.cpp includes game/play/Round.h (game is not below services)"},
        {"game/play/Round.cpp", "engine/2d/Sprite.h", ""},
        {"engine/2d/text/Label.cpp", "engine/2d/Node.h", ""},
        {"app/AppController.cpp", "tests/support/HeadlessGL.h", ""},
    };
    for (const Case& c : cases) {
        const LayersRun run = checkLayersOf({{c.path, std::string("#pragma once\n#include <vector>\n  #  include \"") +
                                                          c.include + "\"\n"}});
        ASSERT_TRUE(WIFEXITED(run.status)) << c.path << "\n" << run.output;
        // An empty message means the include is allowed, so the script must exit 0 with only its
        // summary line.
        if (*c.message) {
            EXPECT_EQ(WEXITSTATUS(run.status), 1) << c.path << "\n" << run.output;
            EXPECT_NE(run.output.find(std::string(c.message) + "\n"), std::string::npos) << run.output;
        } else {
            EXPECT_EQ(WEXITSTATUS(run.status), 0) << c.path << "\n" << run.output;
            EXPECT_EQ(run.output, "layering: every include points down a layer\n");
        }
    }
}

TEST(CheckLayersTest, EveryBadIncludeOfATreeIsListedInPathOrder)
{
    // Ref.cpp including its own header and Title.cpp including engine/base are allowed, so the
    // output names one bad include from each of the three files.
    const LayersRun run = checkLayersOf({
        {"game/screens/Title.cpp", "#include \"app/AppController.h\"\n#include \"engine/base/Ref.h\"\n"},
        {"engine/base/Ref.cpp", "#include \"engine/base/Ref.h\"\n#include \"services/Store.h\"\n"},
        {"broker/Server.cpp", "#include \"engine/base/Ref.h\"\n"},
    });
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.output;
    // After the layering lines comes the broker file's offending line with its line number, then
    // the broker message, then one closing summary.
    EXPECT_EQ(run.output,
              "layering: engine/base/Ref.cpp includes services/Store.h (services is not below engine/base)\n"
              "layering: game/screens/Title.cpp includes app/AppController.h (app is not below game)\n"
              "1:#include \"engine/base/Ref.h\"\n"
              "layering: broker/Server.cpp includes a header from outside the broker\n"
              "layering: a lower library must not include a higher one's header, nor game/ folders each "
              "other's in a circle\n");
}

} // namespace
