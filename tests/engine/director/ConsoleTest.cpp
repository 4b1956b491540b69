/*
 * Drives the engine's console through sockets and checks both its replies and its effects on the
 * director. A fixture builds a small stage, points the writable path at a private temporary folder
 * and gives the console one end of a Unix socket pair for each client, and the tests write command
 * lines to the other end. The console answers an unknown command at once and handles each client's
 * lines in order, so sync() sends a marker line and reads up to its reply, which returns
 * everything the console sent before it. Commands whose work is posted to the main thread show no
 * reply or effect until mainThreadTurn() runs a stage step, and the tests check this both before
 * and after that step.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/2d/Layer.h"
#include "engine/2d/Scene.h"
#include "engine/2d/events/EventDispatcher.h"
#include "engine/2d/events/EventListenerTouch.h"
#include "engine/2d/events/Touch.h"
#include "engine/base/Configuration.h"
#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "engine/director/Console.h"
#include "engine/director/Director.h"
#include "engine/renderer/Image.h"
#include "engine/platform/FileUtilsLinux.h"
#include "engine/platform/GLView.h"
#include "tests/support/ChildProcess.h"
#include "engine/renderer/TextureCache.h"
#include "tests/engine/fixtures/SpriteTestSupport.h"

using engine::Console;
using engine::Director;

namespace {

namespace fs = std::filesystem;

// The worker answers an unknown command at once: when this comes back, every line sent
// before it has been handled (lines of one client are handled in order).
const char* const kMarkerLine = "sync\n";
// The exact reply to kMarkerLine; sync() cuts it off the end of what it reads, so it must match
// the console's unknown-command text byte for byte.
const char* const kMarkerReply = "Unknown command 'sync'. Type 'help' for options\n";

// One touch callback as recorded by recordTouches(): phase is 'b', 'm' or 'e' for began, moved and
// ended, x and y are the location in view, and thread is the thread the callback ran on, which is
// compared with the test's own thread.
struct TouchRecord
{
    char phase;
    int id;
    float x;
    float y;
    std::thread::id thread;
};

// The director's console over a 200 x 96 view showing one point a pixel, talking to a client
// at the other end of a socket pair. The writable directory is private to the test.
class ConsoleTest : public sprite_test::Stage
{
protected:
    ConsoleTest() : Stage(200, 96) {}

    // The writable path override is set before Stage::SetUp so the director and its console see
    // the temporary folder from the start. The console must still be off here, yet addClient
    // serves socket-pair clients without listenOnTCP.
    void SetUp() override
    {
        // mkdtemp replaces the trailing XXXXXX in place, so pattern becomes the created folder's
        // path; home keeps a trailing slash so file names can be appended directly.
        char pattern[] = "/tmp/console-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        home = std::string(pattern) + "/";
        engine::FileUtilsLinux::setWritablePathOverride(home);
        Stage::SetUp();
        console = director->getConsole();
        ASSERT_NE(console, nullptr);
        EXPECT_FALSE(console->isRunning()) << "off until asked";
        client = connect();
    }

    // The stage is torn down before the test's socket ends are closed and before the folder is
    // removed; errors from the removal are ignored.
    void TearDown() override
    {
        Stage::TearDown();
        for (int fd : clients)
            ::close(fd);
        engine::FileUtilsLinux::setWritablePathOverride("");
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }

    // The console gets pair[0] and the test keeps pair[1], which goes into clients so TearDown
    // closes it. The console's end is not closed here, and addClient is expected to accept every
    // client made this way.
    int connect()
    {
        int pair[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        // Only a guard against a hang: every wait below ends on a reply long before this.
        timeval timeout{20, 0};
        ::setsockopt(pair[1], SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        EXPECT_TRUE(console->addClient(pair[0]));
        clients.push_back(pair[1]);
        return pair[1];
    }

    // Loops because send may take only part of the text. MSG_NOSIGNAL makes a write to a
    // connection the console closed fail with an error instead of raising SIGPIPE. The ASSERT
    // leaves only this helper, not the test.
    static void sendText(int fd, const std::string& text)
    {
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t sent = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            ASSERT_GT(sent, 0) << "send failed";
            done += static_cast<size_t>(sent);
        }
    }

    // What comes in until the text ends with `end`; a failure when the connection closes first.
    static std::string readUntil(int fd, const std::string& end)
    {
        std::string text;
        char buffer[4096];
        // Keeps reading while the text is shorter than end or its tail differs. Example: with end
        // "\n", the text "ab" keeps the loop going and "ab\n" stops it.
        while (text.size() < end.size() || text.compare(text.size() - end.size(), end.size(), end) != 0) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            // Zero is an orderly close; a negative result is an error, which includes the 20
            // second receive timeout set in connect().
            if (got <= 0) {
                ADD_FAILURE() << "connection ended or timed out after '" << text << "'";
                return text;
            }
            text.append(buffer, static_cast<size_t>(got));
        }
        return text;
    }

    // Everything the console sent since the last sync.
    std::string sync(int fd)
    {
        sendText(fd, kMarkerLine);
        std::string text = readUntil(fd, kMarkerReply);
        // Drops the marker reply from the end. Example: "FPS is: off\n" followed by the marker
        // reply returns "FPS is: off\n". An empty result means the console sent nothing since the
        // previous sync.
        return text.substr(0, text.size() - std::strlen(kMarkerReply));
    }

    // A command answered by the console thread itself.
    std::string direct(const std::string& line, int fd = -1)
    {
        // A negative fd selects the fixture's first client.
        fd = fd < 0 ? client : fd;
        sendText(fd, line + "\n");
        return sync(fd);
    }

    // One pass of the director's own loop, where the console's work for the main thread runs.
    void mainThreadTurn() { step(); }

    // A command whose work runs on the main thread: nothing happens, and nothing comes back,
    // until the main thread's turn runs it.
    std::string posted(const std::string& line)
    {
        // The first sync must come back empty, which shows the console only queued the work. The
        // second sync, after one main-thread turn, collects the reply written while that work ran.
        sendText(client, line + "\n");
        EXPECT_EQ(sync(client), "") << line << ": answered before the main thread ran it";
        mainThreadTurn();
        return sync(client);
    }

    // Registers a one-by-one touch listener on the scene that appends each began, moved and ended
    // callback to touches. Began returns true so the same touch goes on to get its moves and its
    // end. The returned vector is always empty; results are read from the touches field.
    std::vector<TouchRecord> recordTouches()
    {
        auto* listener = engine::EventListenerTouchOneByOne::create();
        // Captures this, so every callback appends to the fixture's touches.
        auto record = [this](char phase, engine::Touch* touch) {
            const engine::Point p = touch->getLocationInView();
            touches.push_back({phase, touch->getID(), p.x, p.y, std::this_thread::get_id()});
        };
        listener->onTouchBegan = [record](engine::Touch* touch, engine::Event*) {
            record('b', touch);
            return true;
        };
        listener->onTouchMoved = [record](engine::Touch* touch, engine::Event*) { record('m', touch); };
        listener->onTouchEnded = [record](engine::Touch* touch, engine::Event*) { record('e', touch); };
        director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, scene);
        return {};
    }

    // The folder the console writes uploads into, under the writable path.
    std::string uploads() const { return home + "uploads/"; }

    // Puts one entry in the file lookup's full-path cache.
    void cacheAPath()
    {
        // The file must exist for fullPathForFilename to resolve it and put it in the cache; the
        // temporary ofstream is flushed and closed at the end of this statement.
        std::ofstream(home + "cached.txt") << "x";
        engine::FileUtils::getInstance()->setSearchPaths({home});
        engine::FileUtils::getInstance()->fullPathForFilename("cached.txt");
        ASSERT_FALSE(engine::FileUtils::getInstance()->getFullPathCache().empty());
    }

    // True when the console closes the connection (whatever it sent before).
    static bool closedByConsole(int fd)
    {
        // Reads and discards data until the end of the stream. Zero means the console closed its
        // end; a negative result, such as the receive timeout, counts as not closed.
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got == 0)
                return true;
            if (got < 0)
                return false;
        }
    }

    static std::string readFile(const std::string& path)
    {
        // Binary mode keeps uploaded bytes such as zero unchanged; a missing file gives an empty
        // string.
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::vector<std::string> uploadedNames() const
    {
        // The error_code overload makes a missing uploads folder list as empty instead of
        // throwing. Sorting lets two listings compare equal whatever order the directory returns.
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(uploads(), ignored))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The private writable folder, ending in a slash.
    std::string home;
    Console* console = nullptr;
    // Test end of the first connection, made in SetUp and used by direct() and posted() by
    // default.
    int client = -1;
    // Every test-side socket end, closed in TearDown; a test that closes one itself pops it off
    // first.
    std::vector<int> clients;
    std::vector<TouchRecord> touches;
};

} // namespace

// help is answered by the console thread, so direct() is enough. The expected text lists the
// commands sorted by name, each with tabs and its help text, after a heading that starts with a
// blank line.
TEST_F(ConsoleTest, HelpListsTheCommandsInNameOrderWithTheirHelpTexts)
{
    EXPECT_EQ(direct("help"),
              "\nAvailable commands:\n"
              "\tconfig\t\t\tPrint the Configuration object\n"
              "\tdebugmsg\t\tWhether or not to forward the debug messages on the console. Args: [on | off]\n"
              "\tdirector\t\tdirector commands, type -h or [director help] to list supported directives\n"
              "\texit\t\t\tClose connection to the console\n"
              "\tfileutils\t\tFlush or print the FileUtils info. Args: [flush | ] \n"
              "\tfps\t\t\tTurn on / off the FPS. Args: [on | off] \n"
              "\thelp\t\t\tPrint this message\n"
              "\tprojection\t\tChange or print the current projection. Args: [2d | 3d]\n"
              "\tresolution\t\tChange or print the window resolution. Args: [width height resolution_policy | ]\n"
              "\tscenegraph\t\tPrint the scene graph\n"
              "\ttexture\t\t\tFlush or print the TextureCache info. Args: [flush | ] \n"
              "\ttouch\t\t\tsimulate touch event via console, type -h or [touch help] to list supported directives\n"
              "\tupload\t\t\tupload file. Args: [filename base64_encoded_data]\n");
}

// scene holds layer, which holds leaf, and also holds second. scenegraph prints one node a line
// with one dash per level below the scene, then the count: scene, layer, leaf and second give
// Total Nodes: 4. These queries run on the main thread, so posted() is used; some expected replies
// end with the "> " prompt and others don't.
TEST_F(ConsoleTest, EachCommandPrintsTheEngineStateOfASmallScene)
{
    engine::Layer* layer = engine::Layer::create();
    layer->setTag(3);
    engine::Node* leaf = engine::Node::create();
    leaf->setTag(9);
    layer->addChild(leaf);
    engine::Node* second = engine::Node::create();
    second->setTag(7);
    scene->addChild(layer);
    scene->addChild(second);
    // Gives the fileutils reply below a Full Path Cache entry to print.
    cacheAPath();

    EXPECT_EQ(posted("scenegraph"), "\n " + scene->getDescription() + "\n- " + layer->getDescription() + "\n-- " +
                                        leaf->getDescription() + "\n- " + second->getDescription() +
                                        "\nTotal Nodes: 4\n> ");
    EXPECT_EQ(posted("config"), engine::Configuration::getInstance()->getInfo() + "> ");
    EXPECT_EQ(posted("texture"), director->getTextureCache()->getCachedTextureInfo() + "> ");
    // The view is 200 by 96 with one pixel a point, so points, pixels, design size and visible
    // size all read 200 x 96, and the origin reads 0 x 0.
    EXPECT_EQ(posted("resolution"), "Window Size:\n\t200 x 96 (points)\n\t200 x 96 (pixels)\n"
                                    "\t200 x 96 (design resolution)\nResolution Policy: 0\n"
                                    "Visible Rect:\n\torigin: 0 x 0\n\tsize: 200 x 96\n");
    EXPECT_EQ(posted("projection"), "Current projection: 2d\n");
    EXPECT_EQ(posted("fps"), "FPS is: off\n");

    // Builds the expected fileutils reply from the same getters whose values the reply prints,
    // section by section.
    std::string files = "\nSearch Paths:\n";
    for (const std::string& path : engine::FileUtils::getInstance()->getSearchPaths())
        files += path + "\n";
    files += "\nResolution Order:\n";
    for (const std::string& path : engine::FileUtils::getInstance()->getSearchResolutionsOrder())
        files += path + "\n";
    files += "\nWriteble Path:\n" + home + "\n\nFull Path Cache:\n";
    for (const auto& entry : engine::FileUtils::getInstance()->getFullPathCache())
        files += entry.first + " -> " + entry.second + "\n";
    EXPECT_EQ(posted("fileutils"), files + "> ");

    // Answered by the console itself.
    const struct
    {
        const char* line;
        const char* reply;
    } direct_cases[] = {
        {"debugmsg", "Debug message is: off\n"},
        {"debugmsg maybe", "Debug message is: off\n"},
        {"fileutils bogus", "Unsupported argument: 'bogus'. Supported arguments: 'flush' or nothing"},
        {"texture x", "Unsupported argument: 'x'. Supported arguments: 'flush' or nothing"},
        {"projection 4d", "Unsupported argument: '4d'. Supported arguments: '2d' or '3d'\n"},
        {"director -h", "available director directives:\n"
                        "\tpause, pause all scheduled timers, the draw rate will be 4 FPS to reduce CPU consumption\n"
                        "\tend, exit this app.\n"
                        "\tresume, resume all scheduled timers\n"
                        "\tstop, Stops the animation. Nothing will be drawn.\n"
                        "\tstart, Restart the animation again, Call this function only if [director stop] was "
                        "called earlier\n"},
        {"director help", "available director directives:\n"
                          "\tpause, pause all scheduled timers, the draw rate will be 4 FPS to reduce CPU "
                          "consumption\n"
                          "\tend, exit this app.\n"
                          "\tresume, resume all scheduled timers\n"
                          "\tstop, Stops the animation. Nothing will be drawn.\n"
                          "\tstart, Restart the animation again, Call this function only if [director stop] was "
                          "called earlier\n"},
        {"director dance", ""},
        {"touch -h", "available touch directives:\n\ttap x y: simulate touch tap at (x,y)\n"
                     "\tswipe x1 y1 x2 y2: simulate touch swipe from (x1,y1) to (x2,y2).\n"},
        {"resolution 100 48", "resolution: invalid arguments. Args: width height resolution_policy (0 to 4)\n"},
        {"resolution 100 48 5", "resolution: invalid arguments. Args: width height resolution_policy (0 to 4)\n"},
        {"resolution 0 48 1", "resolution: invalid arguments. Args: width height resolution_policy (0 to 4)\n"},
    };
    // Each of these replies comes from the console thread with no main-thread turn. debugmsg reads
    // an argument it does not know as a query, unsupported arguments get a message naming the
    // accepted ones, an unknown director directive gets an empty reply, and resolution refuses a
    // missing policy, a policy above 4 and a zero width.
    for (const auto& c : direct_cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(direct(c.line), c.reply);
    }
}

// Each command is sent and synced with an empty reply. It is checked as not yet applied, then
// checked as applied after one main-thread turn. The cases run in order and depend on earlier
// ones: pause and stop are each followed by commands that must still run, and resume and start
// undo them.
TEST_F(ConsoleTest, CommandsChangeTheEngineOnTheMainThreadOnlyPausedOrStoppedToo)
{
    // The cast treats the director as a DisplayLinkDirector, whose isAnimationStopped shows
    // whether director stop took effect.
    auto* displayLink = static_cast<engine::DisplayLinkDirector*>(director);
    int ends = 0;
    // Counts calls so the effect of director end can be seen through the handler.
    console->setEndHandler([&ends] { ++ends; });
    const struct
    {
        const char* line;
        std::function<bool()> done;
    } cases[] = {
        // First: a new design resolution rebuilds the statistics labels, which purges the cache.
        {"fileutils flush", [] { return engine::FileUtils::getInstance()->getFullPathCache().empty(); }},
        {"director pause", [this] { return director->isPaused(); }},
        // A paused director skips its timers, not the console.
        {"fps on", [this] { return director->isDisplayStats(); }},
        {"projection 3d", [this] { return director->getProjection() == Director::Projection::_3D; }},
        {"director resume", [this] { return !director->isPaused(); }},
        {"director stop", [displayLink] { return displayLink->isAnimationStopped(); }},
        // A stopped director skips whole frames, not the console.
        {"fps off", [this] { return !director->isDisplayStats(); }},
        {"projection 2d", [this] { return director->getProjection() == Director::Projection::_2D; }},
        {"resolution 100 48 0",
         [this] { return glview->getDesignResolutionSize().equals(engine::Size(100, 48)); }},
        {"texture flush", [this] { return director->getTextureCache()->getCachedTextureInfo().find("\"") == std::string::npos; }},
        {"director end", [&ends] { return ends == 1; }},
        {"director start", [displayLink] { return !displayLink->isAnimationStopped(); }},
    };
    // Gives fileutils flush a cache entry to clear; with the cache already empty, its check would
    // pass before the turn.
    cacheAPath();
    // A texture for the texture flush to remove.
    const unsigned char white[4] = {255, 255, 255, 255};
    // A 1 by 1 white RGBA image added to the texture cache under a key. Without a cached texture,
    // the texture flush check would already pass before the turn. The local reference is released
    // once the image has been added.
    engine::Image* image = new engine::Image();
    ASSERT_TRUE(image->initWithRawData(white, 4, 1, 1, 8));
    ASSERT_NE(director->getTextureCache()->addImage(image, "console-test-white"), nullptr);
    image->release();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        sendText(client, std::string(c.line) + "\n");
        EXPECT_EQ(sync(client), "");
        // The check must fail here; otherwise the later pass would not prove that the main-thread
        // turn made the change.
        EXPECT_FALSE(c.done()) << "changed before the main thread ran it";
        mainThreadTurn();
        EXPECT_TRUE(c.done());
    }
}

// A client's queued work is counted in touch pieces against kMaxQueuedWorkPerClient. A line that
// would go past what remains is dropped with a Busy reply, while a smaller line still fits. Each
// main-thread turn runs at most kMaxWorkPerFrame pieces, oldest first.
TEST_F(ConsoleTest, EachClientMayLeaveOnlySoMuchWorkAndEachFrameRunsABoundedPart)
{
    recordTouches();
    // The longest swipe: a began, 9999 moves and an ended.
    const std::string swipe = "touch swipe 0 0 10000 0";
    const size_t swipeTouches = 10001;
    // Each swipe is 10001 pieces, so one fits and a second goes past the client's share; the Busy
    // check depends on this.
    static_assert(2 * 10001 > Console::kMaxQueuedWorkPerClient, "two swipes exceed one client's share");
    const std::string busy =
        "Busy: this connection's earlier commands have not run yet; the line was dropped. Try again later.\n";
    EXPECT_EQ(direct(swipe), "");
    EXPECT_EQ(direct(swipe), busy);
    EXPECT_EQ(direct("fps on"), "") << "a line that fits in what is left is taken";
    // Another connection has a share of its own.
    const int other = connect();
    EXPECT_EQ(direct(swipe, other), "");
    EXPECT_TRUE(touches.empty());

    // Oldest first, a bounded part a frame.
    const size_t pieces = 2 * swipeTouches + 1;
    size_t frames = 0;
    // The cap of 10 turns only guards against a hang; the loop normally ends once both swipes are
    // delivered.
    while (touches.size() < 2 * swipeTouches && frames < 10) {
        const size_t before = touches.size();
        mainThreadTurn();
        ++frames;
        EXPECT_LE(touches.size() - before, Console::kMaxWorkPerFrame);
    }
    // Two swipes of 10001 touches plus the one fps on make 20003 pieces, which need 20003 /
    // kMaxWorkPerFrame turns rounded up; the division adds kMaxWorkPerFrame - 1 to round up.
    EXPECT_EQ(frames, (pieces + Console::kMaxWorkPerFrame - 1) / Console::kMaxWorkPerFrame);
    ASSERT_EQ(touches.size(), 2 * swipeTouches);
    // The first swipe's last touch is its end and the next is the second swipe's began, so one
    // swipe finished before the other started.
    EXPECT_EQ(touches[swipeTouches - 1].phase, 'e');
    EXPECT_EQ(touches[swipeTouches].phase, 'b');
    EXPECT_TRUE(director->isDisplayStats());
    // One more turn shows nothing else was queued.
    mainThreadTurn();
    EXPECT_EQ(touches.size(), 2 * swipeTouches) << "the refused swipe never ran";

    // Once run, the share is free again.
    EXPECT_EQ(direct(swipe), "");
}

// Connections that each leave a swipe and go cannot pile up work (and memory) past one bound
// for all of them together: what they left still runs, and a command waits at most a few frames.
TEST_F(ConsoleTest, WorkOfAllConnectionsTogetherIsBoundedGoneOnesIncluded)
{
    // kMaxQueuedWork bounds the queued work of all connections together, including connections
    // that have closed. Example: if it held 3.5 swipes, fit would be 3; three connections each
    // queue a swipe and close, and the fourth connection's swipe gets the all-connections Busy
    // reply.
    recordTouches();
    const std::string swipe = "touch swipe 0 0 10000 0";
    const size_t swipeTouches = 10001;
    const size_t fit = Console::kMaxQueuedWork / swipeTouches;
    // With fit below kMaxClients, it is this bound and not the client limit that refuses the late
    // swipe.
    static_assert(Console::kMaxQueuedWork / 10001 < Console::kMaxClients, "the bound is below what clients reach");
    for (size_t i = 0; i < fit; ++i) {
        // Each connection queues one swipe and closes at once; its fd is popped so TearDown does
        // not close it again.
        const int gone = connect();
        EXPECT_EQ(direct(swipe, gone), "") << i;
        ::close(gone);
        clients.pop_back();
    }
    const int late = connect();
    EXPECT_EQ(direct(swipe, late),
              "Busy: earlier commands of all connections have not run yet; the line was dropped. Try again later.\n");
    EXPECT_EQ(direct("fps on", late), "") << "a command that fits is still taken";

    size_t frames = 0;
    // The cap of 20 turns only guards against a hang; the loop ends once every touch queued by the
    // closed connections has been delivered.
    while (touches.size() < fit * swipeTouches && frames < 20) {
        mainThreadTurn();
        ++frames;
    }
    EXPECT_EQ(touches.size(), fit * swipeTouches) << "the work of connections that went still ran";
    EXPECT_TRUE(director->isDisplayStats());
    mainThreadTurn();
    EXPECT_EQ(touches.size(), fit * swipeTouches) << "the refused swipe never ran";
    EXPECT_EQ(direct(swipe, late), "") << "once run, there is room again";
}

// The began and ended of the tap share one touch id and the given location. Both run on the test's
// own thread, the one that calls mainThreadTurn, not on the console thread.
TEST_F(ConsoleTest, ATapIsOneBeganAndOneEndedOnTheMainThread)
{
    recordTouches();
    sendText(client, "touch tap 10 20\n");
    EXPECT_EQ(sync(client), "");
    EXPECT_TRUE(touches.empty());
    mainThreadTurn();
    ASSERT_EQ(touches.size(), 2u);
    EXPECT_EQ(touches[0].phase, 'b');
    EXPECT_EQ(touches[1].phase, 'e');
    EXPECT_EQ(touches[0].id, touches[1].id);
    for (const TouchRecord& t : touches) {
        EXPECT_FLOAT_EQ(t.x, 10.0f);
        EXPECT_FLOAT_EQ(t.y, 20.0f);
        EXPECT_EQ(t.thread, std::this_thread::get_id());
    }
}

// Each of these swipes gives 11 touches: began at the start, nine moves at k tenths of the way,
// and ended at the end. Example: the swipe from 0 10 to 4 0 has its move at k = 3 at (1.2, 7).
// Both axes step together, and the isfinite check covers the vertical case.
TEST_F(ConsoleTest, ASwipeStepsBothAxesTowardItsEnd)
{
    recordTouches();
    const struct
    {
        const char* line;
        float x1, y1, x2, y2;
    } cases[] = {
        {"touch swipe 0 0 10 0", 0, 0, 10, 0},
        // Vertical: no x distance to divide by.
        {"touch swipe 5 0 5 10", 5, 0, 5, 10},
        {"touch swipe 40 30 30 40", 40, 30, 30, 40},
        {"touch swipe 0 0 10 5", 0, 0, 10, 5},
        {"touch swipe 0 10 4 0", 0, 10, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        touches.clear();
        sendText(client, std::string(c.line) + "\n");
        EXPECT_EQ(sync(client), "");
        mainThreadTurn();
        ASSERT_EQ(touches.size(), 11u);
        EXPECT_EQ(touches.front().phase, 'b');
        EXPECT_FLOAT_EQ(touches.front().x, c.x1);
        EXPECT_FLOAT_EQ(touches.front().y, c.y1);
        for (int k = 1; k <= 9; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(touches[k].phase, 'm');
            // The tolerance of 1e-4 allows float rounding in the stepping while still catching a
            // wrong step.
            EXPECT_NEAR(touches[k].x, c.x1 + (c.x2 - c.x1) * k / 10.0f, 1e-4f);
            EXPECT_NEAR(touches[k].y, c.y1 + (c.y2 - c.y1) * k / 10.0f, 1e-4f);
            EXPECT_TRUE(std::isfinite(touches[k].x) && std::isfinite(touches[k].y));
        }
        EXPECT_EQ(touches.back().phase, 'e');
        EXPECT_FLOAT_EQ(touches.back().x, c.x2);
        EXPECT_FLOAT_EQ(touches.back().y, c.y2);
        for (const TouchRecord& t : touches)
            EXPECT_EQ(t.id, touches.front().id);
    }

    // No distance: began and ended.
    touches.clear();
    // With zero distance there are no moves, only began and ended.
    direct("touch swipe 7 7 7 7");
    mainThreadTurn();
    ASSERT_EQ(touches.size(), 2u);
    EXPECT_EQ(touches[0].phase, 'b');
    EXPECT_EQ(touches[1].phase, 'e');
}

// tap needs exactly two numbers and swipe four, separated by single spaces with nothing before or
// after them. Each number must parse in full as a finite value, so text, nan, inf and the
// overflowing 1e999 are refused, as are the 0 0 0 1e9 swipe, an unknown directive and missing
// ones. The final turn shows none of them queued work.
TEST_F(ConsoleTest, MalformedTouchArgumentsAreRefused)
{
    recordTouches();
    const char* const lines[] = {
        "touch tap 10",         "touch tap 10 20 30",   "touch tap 1  2",       "touch tap  1 2",
        "touch tap 1 2 ",       "touch tap x 2",        "touch tap 1 2x",       "touch tap nan 2",
        "touch tap 1 inf",      "touch tap 1e999 2",    "touch swipe 1 2 3",    "touch swipe 1 2 3 x",
        "touch swipe 0 0 0 1e9", "touch slide 1 2",     "touch",                "touch tap",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        EXPECT_EQ(direct(line), "touch: invalid arguments.\n");
    }
    mainThreadTurn();
    EXPECT_TRUE(touches.empty());
}

// Each case sends one upload line and compares the uploads folder before and after it. Names may
// not hold path separators, a leading dot or characters such as : ? % * < > " | or a tab, and may
// not be empty or longer than 255 bytes. Data must be base64 with no padding inside it; trailing
// characters short of a full group are dropped, as the "incomplete" case's content shows.
TEST_F(ConsoleTest, UploadsFollowTheNameSizeAndOverwriteRules)
{
    const std::string longName(512, 'n');
    const std::string maxName(255, 'm'); // the most a Linux file name holds
    const struct
    {
        const char* what;
        std::string line;
        std::string reply;
        std::string file;    // "" : no new file
        std::string content;
    } cases[] = {
        {"plain", "upload a.txt aGVsbG8=", "", "a.txt", "hello"},
        {"never overwritten", "upload a.txt d29ybGQ=", "upload: file exists!\n", "a.txt", "hello"},
        {"incomplete last group dropped", "upload b.txt aGVsbG8gd29ybGQ", "", "b.txt", "hello wor"},
        {"empty", "upload empty.bin ", "", "empty.bin", ""},
        {"binary", "upload bin.dat AP8Q", "", "bin.dat", std::string("\x00\xff\x10", 3)},
        {"long legal name", "upload " + maxName + " QQ==", "", maxName, "A"},
        {"parent", "upload ../evil aGk=", "upload: invalid file name!\n", "", ""},
        {"slash", "upload sub/x aGk=", "upload: invalid file name!\n", "", ""},
        {"backslash", "upload a\\b aGk=", "upload: invalid file name!\n", "", ""},
        {"leading dot", "upload .hidden aGk=", "upload: invalid file name!\n", "", ""},
        {"dot", "upload . aGk=", "upload: invalid file name!\n", "", ""},
        {"colon", "upload c:x aGk=", "upload: invalid file name!\n", "", ""},
        {"question", "upload a?b aGk=", "upload: invalid file name!\n", "", ""},
        {"percent", "upload a%b aGk=", "upload: invalid file name!\n", "", ""},
        {"star", "upload a*b aGk=", "upload: invalid file name!\n", "", ""},
        {"angles", "upload a<b> aGk=", "upload: invalid file name!\n", "", ""},
        {"quote", "upload a\"b aGk=", "upload: invalid file name!\n", "", ""},
        {"bar", "upload a|b aGk=", "upload: invalid file name!\n", "", ""},
        {"tab", "upload a\tb aGk=", "upload: invalid file name!\n", "", ""},
        {"no data", "upload lonely", "upload: invalid file name!\n", "", ""},
        {"no name", "upload  aGk=", "upload: invalid file name!\n", "", ""},
        {"name too long", "upload " + longName + " aGk=", "upload: invalid file name!\n", "", ""},
        {"not base64", "upload c.txt aGV$bG8=", "upload: invalid base64 data!\n", "", ""},
        {"padding inside", "upload c.txt aG==bG8=", "upload: invalid base64 data!\n", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> before = uploadedNames();
        EXPECT_EQ(direct(c.line), c.reply);
        std::vector<std::string> after = uploadedNames();
        // A refused line or an existing name leaves the listing unchanged. The exists case names a
        // file, so it is picked out by its reply and not by an empty file field.
        if (c.file.empty() || c.reply == "upload: file exists!\n") {
            EXPECT_EQ(after, before) << "no new file";
        } else {
            EXPECT_EQ(after.size(), before.size() + 1);
            EXPECT_EQ(readFile(uploads() + c.file), c.content);
        }
        if (!c.file.empty()) {
            EXPECT_EQ(readFile(uploads() + c.file), c.content);
        }
    }
    // The uploads folder must grant read, write and search to its owner only.
    struct stat info{};
    ASSERT_EQ(::stat(uploads().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "the uploads folder is private";
}

// A base64 line of G groups decodes to 3G bytes. bigData has (N + 3) / 3 groups for a cap N, which
// decodes to more than N; capData has N / 3 groups, which decodes to N / 3 * 3 bytes, at most N.
// Example with N = 10: 16 characters decode to 12 bytes and are refused, while 12 characters
// decode to 9 bytes and are kept.
TEST_F(ConsoleTest, OversizedAndCutOffUploadsLeaveNoFile)
{
    // One byte over the cap, in a line the reader still takes whole.
    const std::string bigData((Console::kMaxUploadBytes + 3) / 3 * 4, 'A');
    EXPECT_EQ(direct("upload big.bin " + bigData),
              "upload: file too large! The most is 1048576 bytes.\n");
    // The cap itself is fine.
    const std::string capData(Console::kMaxUploadBytes / 3 * 4, 'A');
    EXPECT_EQ(direct("upload cap.bin " + capData), "");
    EXPECT_EQ(readFile(uploads() + "cap.bin").size(), Console::kMaxUploadBytes / 3 * 3);

    // A line far beyond the cap is refused while it arrives, and the rest of it skipped.
    const std::string hugeData(2 * Console::kMaxUploadBytes, 'A');
    // hugeData is longer than a line may be, yet the reply is only the size refusal and the sync
    // finds nothing more, so the rest of the line was consumed without further replies.
    EXPECT_EQ(direct("upload huge.bin " + hugeData), "upload: file too large! The most is 1048576 bytes.\n");

    // A transfer cut off before its line ends.
    const int cut = connect();
    // The cut connection sends an upload with no newline and then shuts down, with a sync through
    // the first client after each step. In the end only cap.bin is present, so neither the partial
    // upload nor a temporary file is left.
    sendText(cut, "upload cut.txt aGVsbG8gd29y");
    EXPECT_EQ(sync(client), "");
    ::shutdown(cut, SHUT_RDWR);
    EXPECT_EQ(sync(client), "");
    EXPECT_EQ(uploadedNames(), (std::vector<std::string>{"cap.bin"})) << "and no temporary file either";
}

TEST_F(ConsoleTest, UploadsNeverFollowALinkedFolder)
{
    const std::string elsewhere = home + "elsewhere";
    ASSERT_TRUE(fs::create_directory(elsewhere));
    // uploads is made a symbolic link to another folder; the console refuses to create the file,
    // and the link's target stays empty.
    ASSERT_EQ(::symlink(elsewhere.c_str(), (home + "uploads").c_str()), 0);
    EXPECT_EQ(direct("upload a.txt aGVsbG8="), "can't create file!\n");
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

// Each bad input gets its reply, or none, and then both this client and another are still served.
// A silent client and one that shuts down at once stay connected through it all. The pieces case
// sends kMaxLineLength - 10 bytes, checks the other client, adds 20 more so the line passes the
// limit before its newline, checks again, and then ends the line.
TEST_F(ConsoleTest, MalformedInputNeverStopsTheConsole)
{
    const std::string help = direct("help");
    const int other = connect();
    // A client that says nothing holds no one up, nor does one that leaves at once.
    const int silent = connect();
    (void)silent;
    ::shutdown(connect(), SHUT_RDWR);

    const struct
    {
        const char* what;
        std::string input;
        std::string reply;
    } cases[] = {
        {"over-long line", std::string(Console::kMaxLineLength + 1000, 'x') + "\n",
         "Line too long: the most is 4096 bytes.\n"},
        {"over-long line sent in pieces", std::string(Console::kMaxLineLength, 'y') + "\n",
         "Line too long: the most is 4096 bytes.\n"},
        {"invalid bytes", "\xff\xfe\n", "Invalid input: commands are lines of printable ASCII text.\n"},
        {"control byte", "\x01help\n", "Invalid input: commands are lines of printable ASCII text.\n"},
        {"zero byte", std::string("he\0lp\n", 6), "Invalid input: commands are lines of printable ASCII text.\n"},
        {"unknown command", "dance\n", "Unknown command 'dance'. Type 'help' for options\n"},
        {"empty lines", "\n\r\n\n", ""},
        {"carriage return", "help\r\n", help},
        {"leading space", " help\n", "Unknown command ''. Type 'help' for options\n"},
    };
    // Empty lines and a bare carriage return get no reply, a trailing carriage return is dropped
    // so "help\r" works as help, and a leading space gives an empty command name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "over-long line sent in pieces") {
            sendText(client, std::string(Console::kMaxLineLength - 10, 'y'));
            EXPECT_EQ(direct("help", other), help);
            sendText(client, std::string(20, 'y'));
            EXPECT_EQ(direct("help", other), help);
            sendText(client, "\n");
        } else {
            sendText(client, c.input);
        }
        EXPECT_EQ(sync(client), c.reply);
        EXPECT_EQ(direct("help"), help) << "still serving this client";
        EXPECT_EQ(direct("help", other), help) << "and the others";
    }

    // Beyond the client limit a connection is told so and closed. Served now: this client,
    // the other and the silent one.
    for (int served = 3; served < Console::kMaxClients; ++served)
        connect();
    // Built by hand instead of with connect(), which expects addClient to accept; the test end is
    // still recorded so it gets closed.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    clients.push_back(pair[1]);
    console->addClient(pair[0]);
    // The refusal text arrives first, then recv returning 0 shows the console closed that
    // connection, while the first client is still served.
    EXPECT_EQ(readUntil(pair[1], "\n"), "Too many connections to the console\n");
    char byte = 0;
    EXPECT_EQ(::recv(pair[1], &byte, 1, 0), 0);
    EXPECT_EQ(direct("help"), help);

    // "exit" closes only that connection.
    sendText(other, "exit\n");
    // recv returning 0 shows exit closed the other connection, and the following help shows this
    // client is unaffected.
    EXPECT_EQ(::recv(other, &byte, 1, 0), 0);
    EXPECT_EQ(direct("help"), help);
}

// The empty reply to debugmsg on shows the earlier log line was not forwarded. Once it is on,
// lines logged on the main thread and on another thread reach the client in order, each ending in
// a newline; after off, none do.
TEST_F(ConsoleTest, DebugMessagesReachTheClientsOnlyWhenAskedFor)
{
    engine::log("before %d", 1);
    EXPECT_EQ(direct("debugmsg on"), "");
    EXPECT_EQ(direct("debugmsg"), "Debug message is: on\n");
    engine::log("on the main thread %d", 2);
    std::thread([] { engine::log("from another thread"); }).join();
    EXPECT_EQ(sync(client), "on the main thread 2\nfrom another thread\n");
    EXPECT_EQ(direct("debugmsg off"), "");
    engine::log("after");
    EXPECT_EQ(sync(client), "");
}

TEST_F(ConsoleTest, ListensOnTheLoopbackAddressOnly)
{
    // Port 0 lets the system pick a free port, which getPort reads back. The second listenOnTCP
    // fails because a listening socket already exists.
    ASSERT_TRUE(console->listenOnTCP(0));
    const int port = console->getPort();
    ASSERT_GT(port, 0);
    EXPECT_FALSE(console->listenOnTCP(0)) << "one listening socket";

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    clients.push_back(fd);
    timeval timeout{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(direct("projection 4d", fd), "Unsupported argument: '4d'. Supported arguments: '2d' or '3d'\n");

    // Through any other address of this machine the port is closed.
    ifaddrs* interfaces = nullptr;
    ASSERT_EQ(::getifaddrs(&interfaces), 0);
    // Every IPv4 interface address outside the loopback range is probed on the same port, and
    // connect must fail on each, so the socket is bound to loopback only.
    for (ifaddrs* i = interfaces; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        sockaddr_in other = *reinterpret_cast<sockaddr_in*>(i->ifa_addr);
        // A top byte of 127 marks the loopback range, which was already tested above.
        if ((ntohl(other.sin_addr.s_addr) >> 24) == 127)
            continue;
        SCOPED_TRACE(i->ifa_name);
        other.sin_port = htons(static_cast<uint16_t>(port));
        const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_NE(::connect(probe, reinterpret_cast<sockaddr*>(&other), sizeof other), 0);
        ::close(probe);
    }
    ::freeifaddrs(interfaces);
}

// Every user of the machine can reach a loopback port: only the game's own user is served. A
// connection of another user is told so and closed before a line of it is read, and the log
// names that user.
TEST_F(ConsoleTest, AnotherUsersConnectionIsRefusedBeforeAnyLineIsRead)
{
    // Only root can switch to another user with setpriv, so runs under any other user skip this
    // test.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs to connect as a second user";
    ASSERT_TRUE(console->listenOnTCP(0));
    // debugmsg on lets the console's log line about the refused user reach this client, where the
    // final sync reads it.
    EXPECT_EQ(direct("debugmsg on"), "");
    // (The console may have closed the connection before the line is written: no SIGPIPE then.)
    const std::string connectAndSend = "trap '' PIPE; exec 3<>/dev/tcp/127.0.0.1/" +
                                       std::to_string(console->getPort()) +
                                       " && { printf 'upload intruder.txt aGVs\\nexit\\n' >&3; } 2>/dev/null;"
                                       " cat <&3 2>/dev/null";
    // (What the console sends is read even when the connection is reset after it.)
    const engine_test::ChildRun run = engine_test::runChild(
        {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/bin/bash", "-c", connectAndSend},
        engine_test::environmentWithout({}), true);
    // The shell opens a TCP connection as user and group 65534 with no extra groups, sends an
    // upload line and exit, and prints what the console sends back. Its output must be only the
    // refusal, and the missing intruder.txt shows the upload line never ran.
    ASSERT_TRUE(WIFEXITED(run.status)) << run.out;
    EXPECT_EQ(run.out, "The console takes commands only from the user who started the game\n");
    EXPECT_EQ(sync(client), "Console: a connection of user 65534 refused: only user 0, who started the game, may "
                            "use it\n");
    EXPECT_FALSE(fs::exists(uploads() + "intruder.txt"));
}

// A TCP client, a socket-pair client and a client left in the middle of an upload are all open
// when director end runs. After the purge, each must see its connection closed, and the unfinished
// upload must leave no file.
TEST_F(ConsoleTest, TheDirectorsEndClosesTheConsoleAndItsClients)
{
    ASSERT_TRUE(console->listenOnTCP(0));
    const int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    clients.push_back(tcp);
    timeval timeout{20, 0};
    ::setsockopt(tcp, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(console->getPort()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(direct("debugmsg on", tcp), "");
    const int half = connect();
    sendText(half, "upload x.txt aGVs"); // half a line, never finished

    // "director end" ends the director on the main thread; its next pass purges it, and the
    // console with it.
    EXPECT_EQ(posted("director end"), "");
    // This loop pass performs the purge; after it the fixture's director pointer is cleared, since
    // the director is gone.
    director->mainLoop(); // the purge
    director = nullptr;
    EXPECT_TRUE(closedByConsole(client));
    EXPECT_TRUE(closedByConsole(tcp));
    EXPECT_TRUE(closedByConsole(half));
    EXPECT_FALSE(fs::exists(uploads() + "x.txt"));
    // The log no longer reaches a console.
    engine::log("after the end");
}
