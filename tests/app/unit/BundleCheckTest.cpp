/*
 * Tests BundleCheck, which inspects the game's resource directory and returns an empty string when
 * nothing is wrong, or else a message naming a file and its problem. Each damage case copies the
 * built bundle into a temporary directory and alters one file: removing it, cutting it short,
 * flipping a byte, editing font lines, or rewriting PNG pixel chunks. The case then checks the
 * returned message and checks that the app, run as a child, exits with status 1 and prints that
 * message as its only line. Swap cases put another whole bundle file in place and rely on the
 * build's list 'bundle-files' beside the directory to notice. The remaining tests cover per-file
 * checks, damage to the list itself, a letter lying flush with its page's edge, and a missing
 * directory.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/BundleCheck.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

void writeBytes(const std::string& path, const std::string& bytes)
{
    // Truncating first makes the file hold exactly `bytes`. The temporary stream flushes and
    // closes at the end of the statement.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// One row of the damage table: which file to alter, how to alter it, and the words the resulting
// message must contain.
struct DamageCase
{
    const char* name;
    const char* file;                                   // under the bundle
    std::function<void(const std::string& path)> damage; // done to that file
    const char* said;                                   // what the message says is wrong
};

// Lets gtest label each parameter by its case name instead of dumping its bytes.
void PrintTo(const DamageCase& c, std::ostream* os)
{
    *os << c.name;
}

const auto kRemove = [](const std::string& path) { fs::remove_all(path); };
const auto kEmpty = [](const std::string& path) { writeBytes(path, ""); };
// Keeps the first half of the file, so a 1000-byte image becomes 500 bytes.
const auto kHalve = [](const std::string& path) { fs::resize_file(path, fs::file_size(path) / 2); };
const auto kGarbage = [](const std::string& path) { writeBytes(path, "this is not what the game wrote\n"); };
// XOR with 0x40 changes the middle byte but not the file's size, so only a content check such as
// the checksum can notice.
const auto kFlipMiddleByte = [](const std::string& path) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    const auto middle = static_cast<std::streamoff>(fs::file_size(path) / 2);
    f.seekg(middle);
    const char c = static_cast<char>(f.get());
    // get() advanced the position, so the write position is moved back to the same offset before
    // put().
    f.seekp(middle);
    f.put(static_cast<char>(c ^ 0x40));
};
// Leaves a directory where the file was, under the same name.
const auto kDirectory = [](const std::string& path) {
    fs::remove(path);
    fs::create_directory(path);
};
// A well-formed property list whose root dictionary has no entries.
const auto kEmptyDictionary = [](const std::string& path) {
    writeBytes(path, "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>");
};
// A readable property list that has a metadata dictionary but no frames.
const auto kNoFrames = [](const std::string& path) {
    writeBytes(path, "<plist version=\"1.0\"><dict><key>metadata</key><dict><key>format</key><integer>2</integer>"
                     "</dict></dict></plist>");
};

// Edits the text of a font description: `edit` gets it whole and returns what is written back.
std::function<void(const std::string&)> withText(std::function<std::string(std::string)> edit)
{
    // `edit` is captured by value, so the returned function stays usable after withText returns.
    return [edit](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        writeBytes(path, edit(text));
    };
}

// The text without its line that starts with `start`.
std::string withoutLine(const std::string& text, const std::string& start)
{
    // Searching for a newline before `start` matches only at the beginning of a line. Absent that,
    // the text comes back unchanged. For "a\nchar id=53 x\nb", at is 1, "a\n" is kept, and
    // everything after the next newline is kept, giving "a\nb".
    const size_t at = text.find("\n" + start);
    if (at == std::string::npos)
        return text;
    return text.substr(0, at + 1) + text.substr(text.find('\n', at + 1) + 1);
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    // Only the first occurrence is replaced. Without a match, the text is returned as it is.
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Removes the letter with id 53 (character '5') and lowers the declared count to match, so the
// only thing wrong is the absent letter.
const auto kFontWithoutFive = withText([](std::string text) {
    return replaced(withoutLine(text, "char id=53 "), "chars count=12", "chars count=11");
});
const auto kFontWithoutPoint = withText([](std::string text) {
    return replaced(withoutLine(text, "char id=46 "), "chars count=12", "chars count=11");
});
// Drops the letter with id 57 but leaves 'chars count=12', so the font declares 12 letters and
// holds 11.
const auto kFontLosesALetter = withText([](std::string text) { return withoutLine(text, "char id=57 "); });
// Cut inside its last line, a line end put back after it.
const auto kFontLastLineCut = withText([](std::string text) {
    // Ends the text just before its last ' xadvance=', so that letter's line loses its remaining
    // fields, then puts a line end back.
    return text.substr(0, text.rfind(" xadvance=")) + "\n";
});
// Drops the final 12 bytes of the text. The table expects this to be reported as cut short.
const auto kFontLastLineWithoutEnd = withText([](std::string text) { return text.substr(0, text.size() - 12); });
const auto kFontWithoutPage = withText([](std::string text) { return withoutLine(text, "page id=0 "); });
// Page 0 now names a file that is not present beside the font.
const auto kFontPageElsewhere = withText([](std::string text) {
    return replaced(text, "file=\"number.png\"", "file=\"numbers.png\"");
});

// Removes the letter with id 39 (the apostrophe) and lowers the count, so only that letter is
// missing.
const auto kFontWithoutTheMark = withText([](std::string text) {
    return replaced(withoutLine(text, "char id=39 "), "chars count=12", "chars count=11");
});

// The number after " key=" on the first line from the one starting `lineStart`.
long fieldOf(const std::string& text, const std::string& lineStart, const std::string& key)
{
    // The key is searched for from the first occurrence of lineStart onward. The result is -1 when
    // either the line or the key is absent. The offset key.size() + 2 skips the leading space, the
    // key and '=', so for " width=14" with key "width", stol reads "14".
    const size_t line = text.find(lineStart);
    const size_t at = line == std::string::npos ? line : text.find(" " + key + "=", line);
    return at == std::string::npos ? -1 : std::stol(text.substr(at + key.size() + 2));
}

// The letter `id` moved so that its far edge (`across`: right, else bottom) lies `past` pixels
// beyond its page's (0: on it).
std::string letterAtPageEdge(const std::string& text, int id, bool across, int past)
{
    const std::string start = "char id=" + std::to_string(id) + " ";
    const std::string key = across ? "x" : "y";
    // page is scaleW or scaleH from the common line. The letter's new coordinate is page - size +
    // past. With a 256-wide page, a 20-wide letter and past 1, x becomes 237, and the letter's far
    // edge lies at 257, one pixel beyond the page's.
    const long page = fieldOf(text, "common ", across ? "scaleW" : "scaleH");
    const long size = fieldOf(text, start, across ? "width" : "height");
    const long at = fieldOf(text, start, key);
    const size_t from = text.find(start);
    // If any field is missing, the text is returned unchanged. The edge test guards against that
    // case with ASSERT_NE.
    if (from == std::string::npos || page < 0 || size < 0 || at < 0)
        return text;
    const std::string line = text.substr(from, text.find('\n', from) - from);
    // The edit is confined to the letter's own line and matches the field with a space on both
    // sides, so only the whole x (or y) value is rewritten.
    return replaced(text, line,
                    replaced(line, " " + key + "=" + std::to_string(at) + " ",
                             " " + key + "=" + std::to_string(page - size + past) + " "));
}
// The character literals '6' and '7' pass as their character codes, which are the ids those digits
// have in the font.
const auto kFontLetterPastThePagesRight =
    withText([](std::string text) { return letterAtPageEdge(text, '6', true, 1); });
const auto kFontLetterPastThePagesBottom =
    withText([](std::string text) { return letterAtPageEdge(text, '7', false, 1); });

// Replaces the image's compressed pixels, keeping every chunk's checksum right: `pixels` is
// the new content of its one IDAT chunk (those after the first are dropped).
std::function<void(const std::string&)> withPixelData(std::string pixels)
{
    return [pixels](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto be32 = [](uint32_t v) {
            return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        };
        // Keeps the 8-byte PNG signature unchanged.
        std::string out = png.substr(0, 8);
        bool replaced = false;
        // Each chunk is a 4-byte big-endian length, a 4-byte type, its data and a 4-byte CRC,
        // which is why each step advances 12 + length. The loop stops once fewer than 12 bytes
        // remain.
        for (size_t at = 8; at + 12 <= png.size();) {
            const auto* p = reinterpret_cast<const unsigned char*>(png.data() + at);
            const uint32_t length = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
            const std::string type = png.substr(at + 4, 4);
            // Chunks other than IDAT are copied whole, together with their original CRCs.
            if (type != "IDAT") {
                out += png.substr(at, 12 + length);
            } else if (!replaced) {
                // The CRC is computed over the type and the data but not the length, using zlib's
                // crc32 seeded with 0, so the chunk stays well formed and only its pixels are
                // wrong.
                const std::string chunk = type + pixels;
                out += be32(static_cast<uint32_t>(pixels.size())) + chunk;
                out += be32(static_cast<uint32_t>(
                    crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()))));
                // Any further IDAT chunks match neither branch and are skipped, so the image keeps
                // only the new pixel stream.
                replaced = true;
            }
            at += 12 + length;
        }
        writeBytes(path, out);
    };
}

// A stream that is not compressed data at all, and a whole compressed stream of too few rows.
std::string compressed(const std::string& raw)
{
    // compressBound is the most output compress can need. The buffer is then shrunk to the size
    // compress reports in `size`.
    uLongf size = compressBound(raw.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
    out.resize(size);
    return out;
}
const auto kUndecodablePixels = withPixelData("these bytes are no compressed pixels");
// A single zero byte, properly compressed: a whole stream, but too little data for the image's
// rows.
const auto kTooFewRows = withPixelData(compressed(std::string(1, '\0')));

class BundleDamageTest : public ::testing::TestWithParam<DamageCase>
{
protected:
    // A copy of the built bundle, damaged as the case says.
    std::string damagedBundle()
    {
        // The copy sits in a directory named resources inside a temporary directory, and the
        // case's file path is joined under it with '/'.
        const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("bundle") + "/resources";
        fs::copy(LINEHEROES_BUNDLE_DIR, dir, fs::copy_options::recursive);
        GetParam().damage(dir + "/" + GetParam().file);
        return dir;
    }
};

TEST(BundleCheck, TheBuiltBundleIsWhole)
{
    // An empty string means the check found nothing wrong.
    EXPECT_EQ(BundleCheck::check(LINEHEROES_BUNDLE_DIR), "");
}

TEST_P(BundleDamageTest, IsNamedWithWhatIsWrong)
{
    const DamageCase& c = GetParam();
    const std::string problem = BundleCheck::check(damagedBundle());
    // The message quotes the full path, so the file name must be followed directly by the closing
    // quote.
    EXPECT_NE(problem.find(std::string("/") + c.file + "'"), std::string::npos) << problem;
    EXPECT_NE(problem.find(c.said), std::string::npos) << problem;
}

// The game started on it stops before any window, with that message and a failure status.
TEST_P(BundleDamageTest, StopsTheGameWithTheMessage)
{
    const DamageCase& c = GetParam();
    const std::string bundle = damagedBundle();
    const std::string home = engine_test::TestEnvironment::instance().makeTempDir("home");
    // The child runs headless for two frames, with its own home directory and the damaged copy as
    // its resources.
    const engine_test::ChildRun run = engine_test::runChild(
        {LINEHEROES_APP_PATH, "--headless", "--frames", "2", "--home", home, "--resources", bundle},
        engine_test::environmentWithout({"ASAN_OPTIONS=", "LINEHEROES_"},
                                        {"ASAN_OPTIONS=detect_leaks=0", "LINEHEROES_GAME_NETWORK=none"}));
    ASSERT_TRUE(WIFEXITED(run.status)) << run.out << run.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.err;
    // The fixed prefix and quoted path must open stderr at offset 0. The expected words must come
    // after that prefix, and stderr must hold exactly one line end.
    const std::string start = "lineheroes: cannot start: the game's file '" + bundle + "/" + c.file + "' ";
    EXPECT_EQ(run.err.find(start), 0u) << run.err;
    EXPECT_NE(run.err.find(c.said, start.size()), std::string::npos) << run.err;
    EXPECT_EQ(engine_test::countOf(run.err, "\n"), 1u) << run.err;
}

// Every row runs both tests above, and the last lambda names each instance after the row's name
// field.
INSTANTIATE_TEST_SUITE_P(
    Table, BundleDamageTest,
    ::testing::Values(DamageCase{"SheetMissing", "Assets.png", kRemove, "is missing"},
                      DamageCase{"SheetEmpty", "Assets.png", kEmpty, "is empty"},
                      DamageCase{"SheetCutShort", "Assets.png", kHalve, "is cut short"},
                      DamageCase{"SheetAltered", "Assets.png", kFlipMiddleByte, "fails its checksum"},
                      DamageCase{"SheetIsADirectory", "Assets.png", kDirectory, "is not a file"},
                      DamageCase{"FrameListMissing", "Assets.plist", kRemove, "is missing"},
                      DamageCase{"FrameListCutShort", "Assets.plist", kHalve, "not a readable property list"},
                      DamageCase{"FrameListWithoutFrames", "Assets.plist", kNoFrames, "no sprite frames"},
                      DamageCase{"EnglishStringsMissing", "cfgs/string_en.plist", kRemove, "is missing"},
                      DamageCase{"ChineseStringsGarbage", "cfgs/string_cn.plist", kGarbage,
                                 "not a readable property list"},
                      DamageCase{"EnglishStringsEmptyTable", "cfgs/string_en.plist", kEmptyDictionary,
                                 "no entries"},
                      DamageCase{"SheetPixelsUndecodable", "Assets.png", kUndecodablePixels,
                                 "its pixels cannot be decoded"},
                      DamageCase{"BlockImageTooFewRows", "black.png", kTooFewRows, "its pixels cannot be decoded"},
                      DamageCase{"TimerImagePixelsUndecodable", "number.png", kUndecodablePixels,
                                 "its pixels cannot be decoded"},
                      DamageCase{"BlockImageMissing", "black.png", kRemove, "is missing"},
                      DamageCase{"BlockImageNotAPng", "black.png", kGarbage, "is not a PNG image"},
                      DamageCase{"TimerFontGarbage", "number.fnt", kGarbage, "not a bitmap font"},
                      DamageCase{"TimerImageCutShort", "number.png", kHalve, "is cut short"},
                      DamageCase{"TimerFontCutInHalf", "number.fnt", kHalve, "is cut short"},
                      DamageCase{"TimerFontWithoutADigit", "number.fnt", kFontWithoutFive, "no letter '5'"},
                      DamageCase{"TimerFontWithoutThePoint", "number.fnt", kFontWithoutPoint, "no letter '.'"},
                      DamageCase{"TimerFontHoldsFewerLettersThanItSays", "number.fnt", kFontLosesALetter,
                                 "declares 12 letters and holds 11"},
                      DamageCase{"TimerFontLastLineCut", "number.fnt", kFontLastLineCut,
                                 "a letter's line is incomplete"},
                      DamageCase{"TimerFontLastLineWithoutItsEnd", "number.fnt", kFontLastLineWithoutEnd,
                                 "is cut short"},
                      DamageCase{"TimerFontWithoutItsPage", "number.fnt", kFontWithoutPage, "page 0 is not named"},
                      DamageCase{"TimerFontPageNotThere", "number.fnt", kFontPageElsewhere,
                                 "page 'numbers.png' is not beside it"},
                      DamageCase{"TimerFontWithoutTheMarkAfterTheTime", "number.fnt", kFontWithoutTheMark,
                                 "no letter '''"},
                      DamageCase{"TimerFontLetterPastItsPagesRightEdge", "number.fnt", kFontLetterPastThePagesRight,
                                 "the letter '6' lies outside its pages"},
                      DamageCase{"TimerFontLetterPastItsPagesBottomEdge", "number.fnt",
                                 kFontLetterPastThePagesBottom, "the letter '7' lies outside its pages"}),
    [](const auto& info) { return std::string(info.param.name); });

// A letter that ends on its page's last column or row is whole: the edge is the page's.
TEST(BundleCheck, ALetterOnItsPagesEdgeIsWhole)
{
    // With past 0, the letter ends on the page's last column or row, and that must count as whole.
    for (const bool across : {true, false}) {
        SCOPED_TRACE(across ? "right edge" : "bottom edge");
        const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("bundle") + "/resources";
        fs::copy(LINEHEROES_BUNDLE_DIR, dir, fs::copy_options::recursive);
        const std::string font = dir + "/number.fnt";
        std::ifstream in(font, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string moved = letterAtPageEdge(text, across ? '6' : '7', across, 0);
        // Confirms the edit actually happened, so the empty result below is not from an unchanged
        // font.
        ASSERT_NE(moved, text);
        writeBytes(font, moved);
        EXPECT_EQ(BundleCheck::checkFile(dir + "/", "number.fnt"), "");
    }
}

// The game reads its sheet and frame list once, off the main thread: the check leaves their
// content to it (still walking the image's chunks), and words a failure as it would have.
TEST(BundleCheck, LeavesTheContentOfFilesTheCallerReadsToTheCaller)
{
    const std::string root = engine_test::TestEnvironment::instance().makeTempDir("bundle") + "/resources";
    fs::copy(LINEHEROES_BUNDLE_DIR, root, fs::copy_options::recursive);
    const std::vector<std::string> left = {"Assets.png", "Assets.plist"};
    const std::string sheet = root + "/Assets.png";
    kUndecodablePixels(sheet);
    kNoFrames(root + "/Assets.plist");
    // The full check decodes the sheet's pixels and reports them.
    const std::string whole = BundleCheck::check(root);
    EXPECT_NE(whole.find("Assets.png' is damaged (its pixels cannot be decoded)"), std::string::npos) << whole;
    // Given `left`, the check leaves the content of those two files unchecked, so the undecodable
    // sheet and the frameless list both pass.
    EXPECT_EQ(BundleCheck::check(root, left), "");
    // checkFile words the sheet's failure exactly as the full check does, whether or not the root
    // ends in '/'.
    EXPECT_EQ(BundleCheck::checkFile(root, "Assets.png"), whole);
    EXPECT_EQ(BundleCheck::checkFile(root + "/", "Assets.png"), whole);
    EXPECT_NE(BundleCheck::checkFile(root, "Assets.plist").find("Assets.plist' is damaged (no sprite frames"),
              std::string::npos);
    EXPECT_EQ(BundleCheck::checkFile(root, "cfgs/string_en.plist"), "");
    // An intact file and a name the check does not know both yield an empty string.
    EXPECT_EQ(BundleCheck::checkFile(root, "not-one-of-them.png"), "");
    // Only the named files: the block image's pixels are still decoded here.
    kTooFewRows(root + "/black.png");
    EXPECT_NE(BundleCheck::check(root, left).find("black.png' is damaged (its pixels"), std::string::npos);
    // black.png is restored so that the next assertions see only their own damage.
    fs::copy_file(std::string(LINEHEROES_BUNDLE_DIR) + "/black.png", root + "/black.png",
                  fs::copy_options::overwrite_existing);
    // What is cheap to see is still seen here.
    kEmpty(root + "/Assets.plist");
    // An empty file and a truncated one are still caught even when their content is left
    // unchecked.
    EXPECT_NE(BundleCheck::check(root, left).find("Assets.plist' is empty"), std::string::npos);
    kHalve(sheet);
    EXPECT_NE(BundleCheck::check(root, left).find("Assets.png' is cut short"), std::string::npos);
}

// A file of the bundle swapped for another whole file of its kind (as a careless copy or restore
// leaves it) passes every check of what it holds; the build's list beside the bundle tells it
// from the file the build made, and the message names it and what to run.
struct SwapCase
{
    const char* name;
    const char* file; // replaced by...
    const char* with; // ...this file of the bundle
};

void PrintTo(const SwapCase& c, std::ostream* os)
{
    *os << c.name;
}

class BundleSwapTest : public ::testing::TestWithParam<SwapCase>
{
protected:
    // A copy of the built bundle and its list, with the case's file swapped.
    std::string swappedBundle()
    {
        // With LINEHEROES_COMMAND unset, the advice names './scripts/play'.
        unsetenv("LINEHEROES_COMMAND"); // the advice names the script as a checkout has it
        const std::string parent = engine_test::TestEnvironment::instance().makeTempDir("bundle");
        const std::string dir = parent + "/resources";
        fs::copy(LINEHEROES_BUNDLE_DIR, dir, fs::copy_options::recursive);
        // The build's list sits one level above the resources directory, and it is copied to the
        // same place relative to the copy.
        fs::copy_file(std::string(LINEHEROES_BUNDLE_DIR) + "/../bundle-files", parent + "/bundle-files");
        // Overwrites the case's file with another whole file of the bundle.
        fs::copy_file(dir + "/" + GetParam().with, dir + "/" + GetParam().file, fs::copy_options::overwrite_existing);
        return dir;
    }
};

TEST_P(BundleSwapTest, IsNamedAsNotTheFileTheBuildMade)
{
    const std::string bundle = swappedBundle();
    // The message names the swapped file, says its contents differ from the list, and gives the
    // list's path, which is the bundle's parent directory plus '/bundle-files'.
    EXPECT_EQ(BundleCheck::check(bundle), "the game's file '" + bundle + "/" + GetParam().file +
                                              "' is not the file the build made (its contents differ from the "
                                              "build's list '" + fs::path(bundle).parent_path().string() +
                                              "/bundle-files'); building the game again makes it anew: "
                                              "./scripts/play");
}

TEST_P(BundleSwapTest, StopsTheGameSayingWhatToRun)
{
    const std::string bundle = swappedBundle();
    const std::string home = engine_test::TestEnvironment::instance().makeTempDir("home");
    // Setting LINEHEROES_COMMAND for the child changes the command named in the advice, and the
    // last check looks for it at the end of the line.
    const engine_test::ChildRun run = engine_test::runChild(
        {LINEHEROES_APP_PATH, "--headless", "--frames", "2", "--home", home, "--resources", bundle},
        engine_test::environmentWithout({"ASAN_OPTIONS=", "LINEHEROES_"},
                                        {"ASAN_OPTIONS=detect_leaks=0", "LINEHEROES_GAME_NETWORK=none",
                                         "LINEHEROES_COMMAND=/home/ann/lineheroes/scripts/play"}));
    ASSERT_TRUE(WIFEXITED(run.status)) << run.out << run.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.err;
    EXPECT_EQ(run.err.find("lineheroes: cannot start: the game's file '" + bundle + "/" + GetParam().file +
                           "' is not the file the build made"),
              0u)
        << run.err;
    EXPECT_NE(run.err.find("building the game again makes it anew: /home/ann/lineheroes/scripts/play\n"),
              std::string::npos)
        << run.err;
}

// Each swap uses a file of the same kind, so its content checks alone would pass.
INSTANTIATE_TEST_SUITE_P(Table, BundleSwapTest,
                         ::testing::Values(SwapCase{"Sheet", "Assets.png", "Achievement.png"},
                                           SwapCase{"FrameList", "Assets.plist", "Achievement.plist"},
                                           SwapCase{"EnglishStrings", "cfgs/string_en.plist", "cfgs/string_cn.plist"},
                                           SwapCase{"TimerImage", "number.png", "spark.png"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A damaged list, or one that does not name a file the game needs, is said with what to run; a
// bundle with no list beside it is checked for what its files hold only.
TEST(BundleCheck, TheBuildsListIsUsedWhenItIsThere)
{
    const std::string parent = engine_test::TestEnvironment::instance().makeTempDir("bundle");
    const std::string dir = parent + "/resources", list = parent + "/bundle-files";
    unsetenv("LINEHEROES_COMMAND");
    fs::copy(LINEHEROES_BUNDLE_DIR, dir, fs::copy_options::recursive);
    // No list is beside the copy yet, so only content is checked and the bundle passes.
    EXPECT_EQ(BundleCheck::check(dir), "");
    fs::copy_file(std::string(LINEHEROES_BUNDLE_DIR) + "/../bundle-files", list);
    EXPECT_EQ(BundleCheck::check(dir), "");
    // A trailing slash on the directory must give the same result.
    EXPECT_EQ(BundleCheck::check(dir + "/"), "");

    std::ifstream in(list);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The line that names black.png ends with two spaces and the name. `start` is where that line
    // begins, or 0 if it is the first.
    const size_t black = whole.find("  black.png\n");
    ASSERT_NE(black, std::string::npos);
    const size_t start = whole.rfind('\n', black) == std::string::npos ? 0 : whole.rfind('\n', black) + 1;
    // Rewrites the list without that line, so black.png is no longer listed.
    writeBytes(list, whole.substr(0, start) + whole.substr(whole.find('\n', black) + 1));
    EXPECT_EQ(BundleCheck::check(dir), "the game's file '" + dir + "/black.png' is not in the build's list of the "
                                       "game's files '" + list + "'; building the game again makes it anew: "
                                       "./scripts/play");
    // Keeps the first line plus the next 9 bytes, so the list's last line has no end.
    writeBytes(list, whole.substr(0, whole.find('\n') + 10));
    EXPECT_EQ(BundleCheck::check(dir), "the build's list of the game's files '" + list + "' is cut short (its last "
                                       "line has no end); building the game again makes it anew: ./scripts/play");
    // A damaged list fails the single-file check too, with the same message.
    EXPECT_EQ(BundleCheck::checkFile(dir, "Assets.png"), BundleCheck::check(dir));
}

TEST(BundleCheck, AResourceDirectoryThatDoesNotExistIsNamed)
{
    // The message names the directory with a '/' added after the given path.
    EXPECT_NE(BundleCheck::check("/nonexistent").find("'/nonexistent/' does not exist"), std::string::npos);
    const engine_test::ChildRun run = engine_test::runChild(
        {LINEHEROES_APP_PATH, "--headless", "--frames", "2", "--resources", "/nonexistent"},
        engine_test::environmentWithout({"ASAN_OPTIONS=", "LINEHEROES_"},
                                        {"ASAN_OPTIONS=detect_leaks=0", "LINEHEROES_GAME_NETWORK=none"}));
    ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 1);
    EXPECT_NE(run.err.find("the resource directory '/nonexistent/' does not exist"), std::string::npos) << run.err;
}

} // namespace
