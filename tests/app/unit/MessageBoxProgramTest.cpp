#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/Alert.h"
#include "engine/platform/MessageBoxPicture.h"
#include "engine/platform/MessageBoxWindow.h"
#include "engine/platform/SystemFontRenderer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestEnvironment.h"

namespace {

using engine_test::processEnded;

// The first frame a window of the box program drew into `dir` (the display driver keeps each
// frame as a picture there), as RGBA; empty while there is none, or it is being written.
std::vector<uint8_t> savedFrame(const std::string& dir, int* width, int* height)
{
    std::vector<uint8_t> rgba;
    DIR* d = opendir(dir.c_str());
    if (!d)
        return rgba;
    std::string found;
    while (dirent* entry = readdir(d))
        if (std::strstr(entry->d_name, ".bmp"))
            found = dir + "/" + entry->d_name;
    closedir(d);
    if (found.empty())
        return rgba;
    SDL_Surface* loaded = SDL_LoadBMP(found.c_str());
    if (!loaded)
        return rgba;
    SDL_Surface* converted = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    if (!converted)
        return rgba;
    *width = converted->w;
    *height = converted->h;
    for (int y = 0; y < converted->h; ++y) {
        const auto* row = static_cast<const uint8_t*>(converted->pixels) + y * converted->pitch;
        rgba.insert(rgba.end(), row, row + converted->w * 4);
    }
    SDL_FreeSurface(converted);
    return rgba;
}

// A file of /proc, read whole with plain reads (the process may be gone as it is read); empty
// when it cannot be read.
std::string readProc(const std::string& path)
{
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

// A program started in the background: its id, the other end of its standard input (a socket),
// and the file its errors go to.
struct Started
{
    pid_t pid = -1;
    int input = -1;
    std::string errors;
};

// Starts `argv` with `environment`, its standard input one end of a socket pair, its output
// gone and its errors in a file. In a process group of its own when `ownGroup` (as a terminal
// starts a job).
Started start(const std::vector<std::string>& argv, const std::vector<std::string>& environment, bool ownGroup = false)
{
    Started started;
    started.errors = engine_test::TestEnvironment::instance().makeTempDir("program") + "/errors";
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        ADD_FAILURE() << "no socket pair";
        return started;
    }
    std::vector<std::string> args = argv, env = environment;
    std::vector<char*> argp = engine_test::execArray(args), envp = engine_test::execArray(env);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, started.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (ownGroup) {
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    }
    const int spawned = posix_spawn(&started.pid, argp[0], &files, &attributes, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    close(ends[1]);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
        close(ends[0]);
        started.pid = -1;
        return started;
    }
    started.input = ends[0];
    return started;
}

// The status of the child `pid` once it ends, or -1 when it has not ended within `limit` (it
// is then killed and reaped).
int statusWithin(pid_t pid, std::chrono::seconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            return status;
        if (ended < 0)
            return -1;
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Waits for `condition`, at most `limit`.
bool within(std::chrono::seconds limit, const std::function<bool()>& condition)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The message box started by the game `game`: its child started with the box's argument; 0
// while there is none.
pid_t boxOf(pid_t game)
{
    pid_t found = 0;
    DIR* proc = opendir("/proc");
    if (!proc)
        return 0;
    while (dirent* entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0)
            continue;
        const std::string stat = readProc("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || std::atoi(stat.c_str() + close + 4) != game)
            continue;
        const std::string cmdline = readProc("/proc/" + std::to_string(pid) + "/cmdline");
        if (cmdline.find(std::string(engine::MessageBoxWindow::kArgument) + '\0') != std::string::npos)
            found = pid;
    }
    closedir(proc);
    return found;
}

// Whether `pid` waits in a read (of its standard input, for the box program).
bool readingNow(pid_t pid)
{
    // "running" while on a CPU, else the number of the call it waits in; nothing once gone.
    const std::string syscall = readProc("/proc/" + std::to_string(pid) + "/syscall");
    return !syscall.empty() && syscall.rfind("running", 0) != 0 && std::atol(syscall.c_str()) == SYS_read;
}

// The box program run directly by this test, which is then its parent.
std::vector<std::string> boxProgram(pid_t parent)
{
    return {LINEHEROES_APP_PATH, engine::MessageBoxWindow::kArgument, std::to_string(parent), "0", "0", "0", "0"};
}

// Without a display: a box program that read its words ends saying so (status 1).
std::vector<std::string> environmentWithoutDisplay()
{
    return engine_test::environmentWithout({"SDL_VIDEODRIVER=", "ASAN_OPTIONS="},
                                           {"SDL_VIDEODRIVER=no-such-driver", "ASAN_OPTIONS=detect_leaks=0"});
}

// Sends `bytes` on `fd` until they are all sent or the reader is gone.
void sendAll(int fd, const std::string& bytes)
{
    for (size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

// The game shows a box by starting its own executable again with the box's argument (a new
// program: no copy of the game's process, whose other threads may hold locks at that moment),
// and the box it shows draws the player's Chinese and is no wider than the game's window.
TEST(MessageBoxProgram, TheGamesBoxIsItsExecutableRunAgainAndDrawsChinese)
{
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("box-frames");
    char previous[PATH_MAX] = {};
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // The display driver without a display keeps every frame drawn, in the working directory.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    const std::string driver = std::getenv("SDL_VIDEODRIVER") ? std::getenv("SDL_VIDEODRIVER") : "";
    setenv("SDL_VIDEO_DUMMY_SAVE_FRAMES", "1", 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);

    const engine::AlertRecord alert{"进度无法保存",
                                    "设置文件夹 /home/player/.local/share/lineheroes/ 无法写入（Read-only file "
                                    "system）。从现在起的最好成绩和解锁在游戏结束时都会丢失。",
                                    "好"};
    engine::Alerts::setBoxProgram({LINEHEROES_APP_PATH, engine::MessageBoxWindow::kArgument});
    engine::Alerts::setBoxPlace(0, 0, 500, 1200);
    std::promise<void> returned;
    std::thread presenter([&] {
        engine::Alerts::runBox(alert);
        returned.set_value();
    });

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pid_t box = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> frame;
    while (std::chrono::steady_clock::now() < until) {
        const std::vector<pid_t> boxes = engine::Alerts::boxProcesses();
        // Once its arguments are in place: the program that started it may see it between the
        // two halves of its start (its program switched, its arguments not yet set out).
        if (!box && !boxes.empty() && !readProc("/proc/" + std::to_string(boxes[0]) + "/cmdline").empty()) {
            box = boxes[0];
            // The box's program, read while it runs.
            char exe[PATH_MAX] = {};
            char app[PATH_MAX] = {};
            ASSERT_GT(readlink(("/proc/" + std::to_string(box) + "/exe").c_str(), exe, sizeof exe - 1), 0);
            ASSERT_NE(realpath(LINEHEROES_APP_PATH, app), nullptr);
            EXPECT_STREQ(exe, app) << "the box is not the game's executable";
            char self[PATH_MAX] = {};
            ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
            EXPECT_STRNE(exe, self) << "the box is a copy of the running process";
            const std::string cmdline = readProc("/proc/" + std::to_string(box) + "/cmdline");
            const std::string start = std::string(LINEHEROES_APP_PATH) + '\0' + engine::MessageBoxWindow::kArgument + '\0';
            EXPECT_EQ(cmdline.rfind(start, 0), 0u);
        }
        frame = savedFrame(dir, &width, &height);
        if (!frame.empty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(box, 0) << "no box was started";
    ASSERT_FALSE(frame.empty()) << "the box drew nothing";
    // No wider than the game's 500-point window, and the picture the game's text renderer draws
    // for these words (see MessageBoxPicture's own tests for the picture itself).
    EXPECT_LE(width, 500 - 32);
    const engine::MessageBoxPicture expected = engine::MessageBoxPicture::draw(
        alert, engine::MessageBoxPicture::roomIn(500), engine::MessageBoxPicture::roomIn(1200));
    ASSERT_EQ(width, expected.width);
    ASSERT_EQ(height, expected.height);
    size_t differ = 0;
    for (size_t i = 0; i < frame.size(); i += 4)
        for (size_t k = 0; k < 3; ++k)
            differ += std::abs(frame[i + k] - expected.rgba[i + k]) > 8;
    EXPECT_LT(differ, frame.size() / 400) << "the box's frame is not its picture";

    std::future<void> waitReturned = returned.get_future();
    engine::Alerts::closeAll();
    EXPECT_EQ(waitReturned.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    presenter.join();
    EXPECT_EQ(engine::Alerts::openBoxes(), 0u);
    engine::Alerts::setBoxProgram({});
    engine::Alerts::setBoxPlace(0, 0, 0, 0);
    unsetenv("SDL_VIDEO_DUMMY_SAVE_FRAMES");
    driver.empty() ? unsetenv("SDL_VIDEODRIVER") : setenv("SDL_VIDEODRIVER", driver.c_str(), 1);
    engine::SystemFontRenderer::destroyInstance();
    ASSERT_EQ(chdir(previous), 0);
}

} // namespace

namespace {

// The box program reads at most its bound of words: more is refused (status 2) as soon as it
// is past the bound, even from a writer that never stops; words within it are read whole (and
// then, without a display, no box is shown: status 1).
TEST(MessageBoxProgram, ItsInputIsBounded)
{
    struct Row
    {
        const char* name;
        size_t messageBytes;
        bool endless; // the writer never stops nor closes
        int status;
    };
    const size_t bound = engine::MessageBoxWindow::kMaxInputBytes;
    const Row rows[] = {
        {"within the bound", bound - 100, false, 1},
        {"past the bound", bound + 100, false, 2},
        {"a writer that never stops", 0, true, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Started box = start(boxProgram(getpid()), environmentWithoutDisplay());
        ASSERT_GT(box.pid, 0);
        std::thread writer([&box, row] {
            if (!row.endless) {
                sendAll(box.input, "Title" + std::string(1, '\0') + std::string(row.messageBytes, 'm') + '\0' + "OK" +
                                       '\0');
                shutdown(box.input, SHUT_WR);
                return;
            }
            const std::string chunk(64 * 1024, 'w');
            while (send(box.input, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
            }
        });
        const int status = statusWithin(box.pid, std::chrono::seconds(90));
        shutdown(box.input, SHUT_RDWR); // a writer still sending stops
        writer.join();
        close(box.input);
        ASSERT_NE(status, -1) << "still reading";
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), row.status) << engine_test::readText(box.errors);
    }
}

// The box belongs to the game that started it: started by another process than the one it
// names, it ends at once, before reading a word; and it ends when its game does, however that
// ends, even while it waits for its words.
TEST(MessageBoxProgram, ItEndsUnderAnotherParentAndWithItsParent)
{
    {
        SCOPED_TRACE("named parent is not its parent");
        Started box = start(boxProgram(getppid()), environmentWithoutDisplay());
        ASSERT_GT(box.pid, 0);
        const int status = statusWithin(box.pid, std::chrono::seconds(90));
        close(box.input);
        ASSERT_NE(status, -1) << "it waits for words from a game that is not its parent";
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
    }
    {
        SCOPED_TRACE("its parent ends");
        // A stand-in game: starts the box, says its id, and ends when told. The box's words
        // never come (this test holds the other end of its input).
        int told[2], said[2];
        ASSERT_EQ(pipe2(told, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(said, O_CLOEXEC), 0);
        int input[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input), 0);
        const std::vector<std::string> environment = environmentWithoutDisplay();
        const pid_t game = fork();
        if (game == 0) {
            close(told[1]);
            close(said[0]);
            close(input[0]);
            std::vector<std::string> args = boxProgram(getpid()), env = environment;
            std::vector<char*> argp = engine_test::execArray(args), envp = engine_test::execArray(env);
            posix_spawn_file_actions_t files;
            posix_spawn_file_actions_init(&files);
            posix_spawn_file_actions_adddup2(&files, input[1], STDIN_FILENO);
            pid_t box = 0;
            if (posix_spawn(&box, argp[0], &files, nullptr, argp.data(), envp.data()) != 0)
                _exit(3);
            if (write(said[1], &box, sizeof box) != sizeof box)
                _exit(3);
            char go = 0;
            while (read(told[0], &go, 1) < 0 && errno == EINTR) {
            }
            _exit(0);
        }
        ASSERT_GT(game, 0);
        close(input[1]);
        close(said[1]);
        close(told[0]);
        pid_t box = 0;
        ASSERT_EQ(read(said[0], &box, sizeof box), static_cast<ssize_t>(sizeof box));
        // Up and waiting for its words.
        const bool waiting = within(std::chrono::seconds(90), [box] { return readingNow(box); });
        EXPECT_TRUE(waiting) << "the box never waited for its words";
        close(told[1]); // the game ends
        int status = 0;
        ASSERT_EQ(waitpid(game, &status, 0), game);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const bool ended = within(std::chrono::seconds(60), [box] { return processEnded(box); });
        EXPECT_TRUE(ended) << "the box outlives its game";
        if (!ended)
            kill(box, SIGKILL);
        close(input[0]);
        close(said[0]);
    }
}

// The box keeps none of the game's descriptors: not its files, not its sockets, whether or not
// they were opened to close at exec.
TEST(MessageBoxProgram, ItKeepsNoneOfTheGamesDescriptors)
{
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("box-descriptors");
    const std::string marker = dir + "/settings-lock";
    std::ofstream(marker) << "held";
    const int file = open(marker.c_str(), O_RDONLY); // inherited by any program started, unless closed
    ASSERT_GE(file, 0);
    int sockets[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    struct stat socketStat{};
    ASSERT_EQ(fstat(sockets[0], &socketStat), 0);
    const std::string socketName = "socket:[" + std::to_string(socketStat.st_ino) + "]";

    const std::string driver = std::getenv("SDL_VIDEODRIVER") ? std::getenv("SDL_VIDEODRIVER") : "";
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    engine::Alerts::setBoxProgram({LINEHEROES_APP_PATH, engine::MessageBoxWindow::kArgument});
    engine::Alerts::setBoxPlace(0, 0, 500, 600);
    std::thread presenter([] { engine::Alerts::runBox({"Title", "Message", "OK"}); });
    char app[PATH_MAX] = {};
    ASSERT_NE(realpath(LINEHEROES_APP_PATH, app), nullptr);
    pid_t box = 0;
    // Started and past its start: its own program, waiting for its button.
    const bool up = within(std::chrono::seconds(60), [&] {
        const std::vector<pid_t> boxes = engine::Alerts::boxProcesses();
        box = boxes.empty() ? 0 : boxes[0];
        char exe[PATH_MAX] = {};
        return box && readlink(("/proc/" + std::to_string(box) + "/exe").c_str(), exe, sizeof exe - 1) > 0 &&
               std::strcmp(exe, app) == 0;
    });
    EXPECT_TRUE(up) << "the box never came up";
    std::vector<std::string> held;
    if (up) {
        const std::string fds = "/proc/" + std::to_string(box) + "/fd";
        DIR* d = opendir(fds.c_str());
        ASSERT_NE(d, nullptr);
        while (dirent* entry = readdir(d)) {
            char target[PATH_MAX] = {};
            if (entry->d_name[0] != '.' &&
                readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target - 1) > 0)
                held.push_back(target);
        }
        closedir(d);
    }
    engine::Alerts::closeAll();
    presenter.join();
    engine::Alerts::setBoxProgram({});
    engine::Alerts::setBoxPlace(0, 0, 0, 0);
    driver.empty() ? unsetenv("SDL_VIDEODRIVER") : setenv("SDL_VIDEODRIVER", driver.c_str(), 1);
    close(file);
    close(sockets[0]);
    close(sockets[1]);
    EXPECT_FALSE(held.empty());
    for (const std::string& target : held) {
        EXPECT_NE(target, marker) << "the box holds the game's file";
        EXPECT_NE(target, socketName) << "the box holds the game's socket";
    }
}

// The game's executable, started on a desktop, that cannot start (its bundle is empty) or that
// shows a box as it plays (its settings cannot be saved).
std::vector<std::string> gameThat(bool failsToStart, const std::string& dir)
{
    std::vector<std::string> argv = {LINEHEROES_APP_PATH, "--home"};
    if (failsToStart) {
        argv.insert(argv.end(), {dir + "/home", "--resources", dir});
    } else {
        // No directory can be made there: the first save fails, and says so in a box.
        argv.insert(argv.end(), {"/proc/self/lineheroes-home", "--resources", LINEHEROES_BUNDLE_DIR});
    }
    return argv;
}

// A quit from the terminal (Ctrl-C, which the terminal sends to the game's process group, or a
// kill) while the start's failure box is up ends the game and its box: the terminal is not held.
TEST(MessageBoxProgram, AQuitFromTheTerminalEndsAGameThatCouldNotStartAndItsBox)
{
    struct Row
    {
        const char* name;
        int signal;
        bool toGroup;
    };
    for (const Row& row : {Row{"Ctrl-C", SIGINT, true}, Row{"kill", SIGTERM, false}}) {
        SCOPED_TRACE(row.name);
        const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("empty-bundle");
        // A desktop for the game, a display without a screen for its box.
        Started game = start(gameThat(true, dir),
                             engine_test::environmentWithout(
                                 {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=", "ASAN_OPTIONS=", "LINEHEROES_"},
                                 {"DISPLAY=:97", "SDL_VIDEODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0",
                                  "LINEHEROES_GAME_NETWORK=none"}),
                             true);
        ASSERT_GT(game.pid, 0);
        pid_t box = 0;
        const bool shown = within(std::chrono::seconds(120), [&] { return (box = boxOf(game.pid)) != 0; });
        if (!shown) {
            kill(game.pid, SIGKILL);
            waitpid(game.pid, nullptr, 0);
            FAIL() << "no box: " << engine_test::readText(game.errors);
        }
        kill(row.toGroup ? -game.pid : game.pid, row.signal);
        const int status = statusWithin(game.pid, std::chrono::seconds(60));
        close(game.input);
        EXPECT_NE(status, -1) << "the game waits for its box's button";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        const bool boxEnded = within(std::chrono::seconds(30), [box] { return processEnded(box); });
        EXPECT_TRUE(boxEnded) << "the box outlives its game";
        if (!boxEnded)
            kill(-box, SIGKILL);
        const std::string errors = engine_test::readText(game.errors);
        EXPECT_NE(errors.find("cannot start"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
    }
}

// A game ended (SIGTERM) while one of its boxes is up ends cleanly, box and all: nothing of the
// box's wait runs on over what the game's exit takes down. Ten games, each checked by the
// address sanitizer (each its own case, so a slow machine gives each its own time).
class GameEndedWithItsBoxUp : public ::testing::TestWithParam<int>
{
};

TEST_P(GameEndedWithItsBoxUp, EndsCleanly)
{
    Started game = start(gameThat(false, ""),
                         engine_test::environmentWithout({"DISPLAY=", "WAYLAND_DISPLAY=", "ASAN_OPTIONS=", "LINEHEROES_"},
                                                         {"ASAN_OPTIONS=detect_leaks=0", "LINEHEROES_GAME_NETWORK=none"}),
                         true);
    ASSERT_GT(game.pid, 0);
    pid_t box = 0;
    const bool shown = within(std::chrono::seconds(200), [&] { return (box = boxOf(game.pid)) != 0; });
    if (!shown) {
        kill(game.pid, SIGKILL);
        waitpid(game.pid, nullptr, 0);
        FAIL() << "no box: " << engine_test::readText(game.errors);
    }
    kill(game.pid, SIGTERM);
    const int status = statusWithin(game.pid, std::chrono::seconds(60));
    close(game.input);
    EXPECT_NE(status, -1) << "the game did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(within(std::chrono::seconds(60), [box] { return processEnded(box); })) << "the box outlives its game";
    const std::string errors = engine_test::readText(game.errors);
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(Tries, GameEndedWithItsBoxUp, ::testing::Range(0, 10));

} // namespace
