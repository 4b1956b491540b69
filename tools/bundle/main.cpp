// Makes the game's whole bundle: sprite sheets, loose pictures, the bitmap font, the effect
// lists, the sounds and the configuration and string lists. The output is the same, byte for
// byte, on every run.
//
// usage: bundle_generator OUTPUT_DIR [LIST]
//        bundle_generator --if-changed OUTPUT_DIR LIST
//        bundle_generator --contact-sheet OUTPUT.png   (every frame of every sheet on one page)
//
// With LIST, the files made are listed there (each with its SHA-256, see app/BundleList.h) once
// the bundle is whole. --if-changed makes the bundle only when a listed file is missing or is not
// as it was written (or there is no list): every build runs it, so a build mends a damaged bundle.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/BundleList.h"
#include "tools/bundle/Bundle.h"
#include "tools/bundle/ContactSheet.h"

namespace {

bool makeDirectory(const std::string& path)
{
    std::error_code error;
    std::filesystem::create_directories(path, error);
    return std::filesystem::is_directory(path, error);
}

bool writeLoosePictures(const std::string& out)
{
    using namespace bundle;
    Canvas black(16, 16);
    black.setColor(Rgba{0, 0, 0, 1});
    cairo_paint(black.cr());
    Canvas white(16, 16);
    white.setColor(Rgba{1, 1, 1, 1});
    cairo_paint(white.cr());
    // The chat box: a light panel, stretched by the screens. Square-cornered: a JPEG has no
    // transparency, so rounded corners would show the colour drawn outside them.
    Canvas box(400, 80);
    box.setColor(Rgba{0.93, 0.93, 0.93, 1});
    cairo_paint(box.cr());
    cairo_rectangle(box.cr(), 1.5, 1.5, 397, 77);
    cairo_set_line_width(box.cr(), 3);
    box.setColor(Rgba{0.42, 0.42, 0.42, 1});
    cairo_stroke(box.cr());
    return writePng(black.pixels(), out + "/black.png") && writePng(white.pixels(), out + "/white_node.png") &&
           writeJpeg(box.pixels(), out + "/msgBox.jpg", 90);
}

namespace fs = std::filesystem;

// A file's whole bytes; false when it cannot be read whole.
bool readWhole(const fs::path& file, std::string* bytes)
{
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    bytes->assign(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    return in.read(&(*bytes)[0], static_cast<std::streamsize>(bytes->size())) && in.peek() == EOF;
}

// Lists every file under the bundle, written whole and renamed into place, so that the list is
// never newer than a file it names nor half there.
bool writeList(const std::string& out, const std::string& list)
{
    std::vector<std::string> names;
    std::error_code error;
    for (fs::recursive_directory_iterator it(out, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error))
            names.push_back(fs::relative(it->path(), out, error).generic_string());
    }
    if (error) {
        std::fprintf(stderr, "cannot list the bundle in %s: %s\n", out.c_str(), error.message().c_str());
        return false;
    }
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) {
        std::string bytes;
        const bool read = readWhole(fs::path(out) / name, &bytes);
        text += BundleList::line(name, bytes) + "\n";
        if (!read) {
            std::fprintf(stderr, "cannot read %s/%s\n", out.c_str(), name.c_str());
            return false;
        }
    }
    const std::string temporary = list + ".new";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << text;
        if (!file.flush()) {
            std::fprintf(stderr, "cannot write %s\n", temporary.c_str());
            return false;
        }
    }
    fs::rename(temporary, list, error);
    if (error) {
        std::fprintf(stderr, "cannot write %s: %s\n", list.c_str(), error.message().c_str());
        return false;
    }
    return true;
}

// Empty when every file the list names is as it was written; otherwise why the bundle is made.
std::string changeFromList(const std::string& out, const std::string& list)
{
    std::error_code error;
    if (!fs::exists(list, error))
        return "it has not been made here yet";
    std::map<std::string, std::string> entries;
    std::string problem;
    if (!BundleList::read(list, &entries, &problem))
        return "its list " + list + " " + problem;
    for (const auto& entry : entries) {
        const fs::path file = fs::path(out) / entry.first;
        if (!fs::is_regular_file(fs::symlink_status(file, error)))
            return entry.first + " is missing";
        std::string bytes;
        if (!readWhole(file, &bytes) || BundleList::digest(bytes) != entry.second)
            return entry.first + " is not as it was made";
    }
    return std::string();
}

} // namespace

int main(int argc, char** argv)
{
    using namespace bundle;
    const bool ifChanged = argc == 4 && std::strcmp(argv[1], "--if-changed") == 0;
    const bool contactSheet = argc == 3 && std::strcmp(argv[1], "--contact-sheet") == 0;
    if (!ifChanged && !contactSheet && (argc < 2 || argc > 3 || argv[1][0] == '-')) {
        std::fprintf(stderr,
                     "usage: %s OUTPUT_DIR [LIST]\n       %s --if-changed OUTPUT_DIR LIST\n"
                     "       %s --contact-sheet OUTPUT.png\n",
                     argv[0], argv[0], argv[0]);
        return 2;
    }
    const std::string list = ifChanged ? argv[3] : (!contactSheet && argc == 3 ? argv[2] : "");
    if (ifChanged) {
        const std::string change = changeFromList(argv[2], list);
        if (change.empty())
            return 0;
        std::printf("Making the game's bundle again: %s\n", change.c_str());
    }
    if (!Canvas::loadFonts())
        return 1;

    int status = 0;
    if (contactSheet) {
        status = writeContactSheet(argv[2]) ? 0 : 1;
    } else {
        const std::string out = argv[ifChanged ? 2 : 1];
        for (const char* sub : {"", "/sounds", "/cfgs", "/AdRes"}) {
            if (!makeDirectory(out + sub)) {
                std::fprintf(stderr, "cannot make %s%s\n", out.c_str(), sub);
                Canvas::releaseFonts();
                return 1;
            }
        }
        NamedPixels assets = heroFrames();
        for (auto& f : interfaceFrames())
            assets.push_back(std::move(f));
        const bool ok = writeSheet(out, "Assets.plist", "Assets.png", assets) &&
                        writeSheet(out, "Achievement.plist", "Achievement.png", achievementFrames(achievementList())) &&
                        writeLoosePictures(out) && writeBitmapFont(out) && writeEffects(out) && writeSounds(out) &&
                        writeLists(out) && writeAdResources(out) && (list.empty() || writeList(out, list));
        status = ok ? 0 : 1;
    }
    Canvas::releaseFonts();
    return status;
}
