#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/Alert.h"
#include "engine/platform/MessageBoxPicture.h"
#include "engine/platform/MessageBoxWindow.h"
#include "engine/platform/SystemFontRenderer.h"
#include "tests/support/TestEnvironment.h"

namespace {

std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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
        if (!box && !boxes.empty()) {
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
            const std::string cmdline = readWhole("/proc/" + std::to_string(box) + "/cmdline");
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
    const engine::MessageBoxPicture expected = engine::MessageBoxPicture::draw(alert, 500 - 32);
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
