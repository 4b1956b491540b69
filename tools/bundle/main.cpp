// Makes the game's whole bundle: sprite sheets, loose pictures, the bitmap font, the effect
// lists, the sounds and the configuration and string lists. The output is the same, byte for
// byte, on every run.
//
// usage: bundle_generator OUTPUT_DIR
//        bundle_generator --contact-sheet OUTPUT.png   (every frame of every sheet on one page)
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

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

} // namespace

int main(int argc, char** argv)
{
    using namespace bundle;
    if (argc != 2 && !(argc == 3 && std::strcmp(argv[1], "--contact-sheet") == 0)) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n       %s --contact-sheet OUTPUT.png\n", argv[0], argv[0]);
        return 2;
    }
    if (!Canvas::loadFonts())
        return 1;

    int status = 0;
    if (argc == 3) {
        status = writeContactSheet(argv[2]) ? 0 : 1;
    } else {
        const std::string out = argv[1];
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
                        writeLists(out) && writeAdResources(out);
        status = ok ? 0 : 1;
    }
    Canvas::releaseFonts();
    return status;
}
