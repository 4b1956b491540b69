/*
 * Checks the resource bundle the build generates. The generator is run into temporary directories
 * and must write byte-identical trees. With --if-changed it must leave an intact bundle untouched
 * and rebuild a damaged one whole. The fixture points file lookup at the build's bundle, and the
 * tests check sheet layouts, hero frame sizes, sound lengths, the number font and the chat box
 * corners. TearDown destroys the lookup singleton and clears the root override.
 */
#include <gtest/gtest.h>

#include <utility>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/audio/AudioFileLoaders.h"
#include "engine/base/FileUtils.h"
#include "engine/renderer/Image.h"
#include "tests/tools/bundle/BundleTestSupport.h"

namespace {

namespace fs = std::filesystem;
using engine::ValueMap;

// Maps each regular file's path relative to root to its bytes. Directories are left out, so two
// trees compare equal when they hold the same files with the same contents.
std::map<std::string, std::vector<char>> readTree(const fs::path& root)
{
    std::map<std::string, std::vector<char>> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[fs::relative(entry.path(), root).string()] =
            std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

TEST(BundleGenerator, TwoRunsWriteTheSameBytes)
{
    // The process id keeps concurrent runs apart, and anything left from an earlier run with the
    // same id is removed first.
    const fs::path base = fs::temp_directory_path() / ("bundle-twice-" + std::to_string(::getpid()));
    fs::remove_all(base);
    for (const char* run : {"a", "b"}) {
        // Here the generator gets only an output directory, and its standard output is discarded.
        const std::string command = std::string(BUNDLE_GENERATOR) + " " + (base / run).string() + " >/dev/null";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    }
    const auto a = readTree(base / "a");
    const auto b = readTree(base / "b");
    EXPECT_GT(a.size(), 30u);
    // std::map equality compares both paths and bytes, so an extra, missing or differing file
    // fails.
    EXPECT_TRUE(a == b);
    // and the same as the bundle the build made
    EXPECT_TRUE(a == readTree(bundle_test::bundleDir()));
    fs::remove_all(base);
}

// Every build runs the generator with the list of the files it made: a bundle as listed is left
// alone (not even rewritten), and one with a file removed or changed, or without its list, is
// made again, whole.
TEST(BundleGenerator, MakesTheBundleAgainOnlyWhenAFileIsNotAsItWasMade)
{
    const fs::path base = fs::temp_directory_path() / ("bundle-mend-" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base);
    const std::string out = (base / "resources").string(), list = (base / "bundle-files").string();
    auto run = [&](const std::string& arguments) {
        // Each run's standard output goes to a file in base and is returned, so a check can look
        // for what the generator said. An empty string means it said nothing.
        const std::string command = std::string(BUNDLE_GENERATOR) + " " + arguments + " > " + (base / "said").string();
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
        std::ifstream in(base / "said");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // The first run, without --if-changed, writes the bundle together with the list of what it
    // made.
    run(out + " " + list);
    const auto made = readTree(out);
    ASSERT_TRUE(made == readTree(bundle_test::bundleDir()));
    const std::string ifChanged = "--if-changed " + out + " " + list;

    // As listed: nothing is written.
    const auto listTime = fs::last_write_time(list);
    // Write times are taken first, so unchanged times show the files were not rewritten at all,
    // not merely rewritten with the same bytes.
    const auto fontTime = fs::last_write_time(base / "resources/number.fnt");
    EXPECT_EQ(run(ifChanged), "");
    EXPECT_EQ(fs::last_write_time(list), listTime);
    EXPECT_EQ(fs::last_write_time(base / "resources/number.fnt"), fontTime);

    struct Damage
    {
        const char* said;
        std::function<void()> act;
    };
    // made is a sorted map, so lower_bound("sounds/") finds the first file under sounds/, and the
    // expected message only needs to name the directory.
    const Damage damages[] = {
        {"number.fnt is missing", [&] { fs::remove(base / "resources/number.fnt"); }},
        {"sounds/", [&] { fs::remove(base / "resources" / made.lower_bound("sounds/")->first); }},
        {"Assets.png is not as it was made",
         [&] { fs::resize_file(base / "resources/Assets.png", fs::file_size(base / "resources/Assets.png") / 2); }},
        {"cfgs/string_en.plist is not as it was made",
         [&] {
             std::fstream f(base / "resources/cfgs/string_en.plist", std::ios::in | std::ios::out | std::ios::binary);
             // One byte at offset 100 becomes '#' while the size stays the same, so only a
             // comparison of contents can notice it.
             f.seekp(100);
             f.put('#');
         }},
        {"has not been made here yet", [&] { fs::remove(list); }},
    };
    // Each damage must be reported and repaired to the first run's exact tree, and a second check
    // must then say nothing. This leaves a clean bundle for the next damage.
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.said);
        damage.act();
        EXPECT_NE(run(ifChanged).find(damage.said), std::string::npos);
        EXPECT_TRUE(readTree(out) == made);
        EXPECT_EQ(run(ifChanged), "");
    }
    fs::remove_all(base);
}

class BundleFilesTest : public ::testing::Test
{
protected:
    // files comes from useBundle and is the lookup every test in this fixture reads through.
    void SetUp() override { files = bundle_test::useBundle(); }
    void TearDown() override
    {
        // Both the singleton and the root override are reset, so whatever runs next in this
        // process starts without the bundle's lookup.
        engine::FileUtils::destroyInstance();
        engine::FileUtilsLinux::setResourceRootOverride("");
    }
    engine::FileUtils* files = nullptr;
};

struct Box
{
    int x, y, w, h;
};

Box parseRect(const std::string& text)
{
    Box b{};
    // The text has the form {{x,y},{w,h}}; for example, "{{2,4},{30,40}}" gives 2, 4, 30, 40. A
    // different form fails here and leaves the unread fields at 0.
    EXPECT_EQ(std::sscanf(text.c_str(), "{{%d,%d},{%d,%d}}", &b.x, &b.y, &b.w, &b.h), 4) << text;
    return b;
}

TEST_F(BundleFilesTest, SheetFramesLieOnTheirPageWithoutOverlapping)
{
    for (const char* sheet : {"Assets.plist", "Achievement.plist"}) {
        const ValueMap dict = files->getValueMapFromFile(sheet);
        const ValueMap& meta = dict.at("metadata").asValueMap();
        EXPECT_EQ(meta.at("format").asInt(), 2);
        engine::Image page;
        ASSERT_TRUE(page.initWithImageFile(meta.at("textureFileName").asString())) << sheet;

        std::vector<std::pair<std::string, Box>> boxes;
        int lowest = 0;
        for (const auto& entry : dict.at("frames").asValueMap()) {
            const ValueMap& f = entry.second.asValueMap();
            const Box b = parseRect(f.at("frame").asString());
            EXPECT_FALSE(f.at("rotated").asBool());
            EXPECT_GT(b.w, 0);
            EXPECT_GT(b.h, 0);
            EXPECT_LE(b.x + b.w, page.getWidth()) << entry.first;
            EXPECT_LE(b.y + b.h, page.getHeight()) << entry.first;
            boxes.emplace_back(entry.first, b);
            // lowest tracks the largest bottom edge. With frames ending at row 120, the check
            // below allows a page at most 122 rows high.
            lowest = std::max(lowest, b.y + b.h);
        }
        // no empty rows below the lowest frame beyond its padding: they would be memory for nothing
        EXPECT_LE(page.getHeight(), lowest + 2) << sheet;
        for (size_t i = 0; i < boxes.size(); ++i) {
            for (size_t j = i + 1; j < boxes.size(); ++j) {
                const Box& p = boxes[i].second;
                const Box& q = boxes[j].second;
                // Two boxes are apart when one lies wholly left of, right of, above or below the
                // other. Shared edges count as apart: a box ending at x 30 and one starting at 30.
                const bool apart = p.x + p.w <= q.x || q.x + q.w <= p.x || p.y + p.h <= q.y || q.y + q.h <= p.y;
                EXPECT_TRUE(apart) << boxes[i].first << " overlaps " << boxes[j].first;
            }
        }
    }
}

TEST_F(BundleFilesTest, HeroFramesShareOneSizeThatFitsSixLines)
{
    const ValueMap frames = files->getValueMapFromFile("Assets.plist").at("frames").asValueMap();
    const Box run = parseRect(frames.at("role1_00.png").asValueMap().at("frame").asString());
    const Box pose = parseRect(frames.at("role1_win_00.png").asValueMap().at("frame").asString());
    // Six lines leave about 161 points between lines, and a jump of 1.95 heroes must fit.
    EXPECT_GE(run.h, 60);
    EXPECT_LE(run.h, 80);
    // The win and lose poses need room for raised arms and the fall, at the run frames' height.
    EXPECT_GE(pose.w, run.w);
    EXPECT_EQ(pose.h, run.h);
    int runs = 0;
    int poses = 0;
    for (const auto& entry : frames) {
        if (entry.first.rfind("role", 0) != 0)
            continue;
        // A role frame counts as a pose when its name contains _win_ or _lose_. Every other role
        // frame must match the run frame's size.
        const bool isPose = entry.first.find("_win_") != std::string::npos ||
                            entry.first.find("_lose_") != std::string::npos;
        const Box want = isPose ? pose : run;
        ++(isPose ? poses : runs);
        const Box b = parseRect(entry.second.asValueMap().at("frame").asString());
        EXPECT_EQ(b.w, want.w) << entry.first;
        EXPECT_EQ(b.h, want.h) << entry.first;
    }
    EXPECT_EQ(runs, 8 * 6);
    EXPECT_EQ(poses, 8 * 24);
}

TEST_F(BundleFilesTest, EachSoundDecodesWithItsIntendedLength)
{
    struct Case
    {
        const char* name;
        double seconds;
    };
    const Case cases[] = {{"1.mp3", 0.15},         {"2.mp3", 0.15},         {"3.mp3", 0.15},
                          {"4.mp3", 0.15},         {"5.mp3", 0.15},         {"6.mp3", 0.15},
                          {"click.mp3", 0.05},     {"crash.mp3", 0.6},      {"fireworks_01.mp3", 1.1},
                          {"fireworks_02.mp3", 1.2}, {"fireworks_03.mp3", 1.3}, {"message.mp3", 0.35},
                          {"getMessage.mp3", 0.4}, {"congrats.mp3", 1.2},   {"Launch.mp3", 1.6}};
    for (const Case& c : cases) {
        const auto decoded = audio::loadAudioData(files->fullPathForFilename(c.name));
        ASSERT_TRUE(decoded.has_value()) << c.name;
        EXPECT_EQ(decoded->frequency, 44100) << c.name;
        // Any format other than 16-bit stereo is counted as one channel.
        const double channels = decoded->format == AL_FORMAT_STEREO16 ? 2 : 1;
        // The byte count is divided by two bytes per sample, the channels and the rate. For
        // example, 13230 bytes of 16-bit mono at 44100 Hz give 0.15 seconds.
        const double seconds = decoded->bytes.size() / (2.0 * channels * decoded->frequency);
        // MP3 frames round the length up a little; never more than two frames of 1152 samples.
        EXPECT_NEAR(seconds, c.seconds, 0.06) << c.name;
        // not silence
        long long energy = 0;
        for (size_t i = 0; i + 1 < decoded->bytes.size(); i += 2)
            energy += std::abs(static_cast<int16_t>(decoded->bytes[i] | (decoded->bytes[i + 1] << 8)));
        // The mean absolute sample must exceed 500. The +1 keeps an empty buffer from dividing by
        // zero.
        EXPECT_GT(energy / static_cast<long long>(decoded->bytes.size() / 2 + 1), 500) << c.name;
    }
}

TEST_F(BundleFilesTest, NumberFontDescribesEveryDigitOnItsPage)
{
    const engine::Data data = files->getDataFromFile(files->fullPathForFilename("number.fnt"));
    const std::string text(reinterpret_cast<const char*>(data.getBytes()), static_cast<size_t>(data.getSize()));
    EXPECT_NE(text.find("page id=0 file=\"number.png\""), std::string::npos);
    // Each character is looked up by its decimal code plus a space; '0' becomes "char id=48 ", so
    // the search cannot also match id=480.
    for (char c : std::string("0123456789.'"))
        EXPECT_NE(text.find("char id=" + std::to_string(static_cast<int>(c)) + " "), std::string::npos) << c;
    engine::Image page;
    EXPECT_TRUE(page.initWithImageFile("number.png"));
}

// The chat box is drawn over a dimmed screen: a JPEG has no transparency, so its corners must
// be the box itself, not a white backdrop around rounded ones.
TEST_F(BundleFilesTest, TheChatBoxHasNoWhiteCorners)
{
    engine::Image box;
    ASSERT_TRUE(box.initWithImageFile("msgBox.jpg"));
    ASSERT_EQ(box.getRenderFormat(), engine::PixelFormat::RGB888);
    const int w = box.getWidth();
    const int h = box.getHeight();
    for (const auto& corner : {std::pair<int, int>{1, 1}, {w - 2, 1}, {1, h - 2}, {w - 2, h - 2}}) {
        // RGB888 takes three bytes per pixel in packed rows, so pixel (x, y) starts at (y*w +
        // x)*3.
        const unsigned char* p = box.getData() + (size_t(corner.second) * w + corner.first) * 3;
        // A pixel fails when its channels sum to 735 or more; for example, 250, 245, 240 sums to
        // exactly 735 and fails.
        EXPECT_LT(int(p[0]) + p[1] + p[2], 3 * 245) << corner.first << ", " << corner.second;
    }
}

} // namespace
