/*
 * Draws and writes the cross-promotion files below out/AdRes: a 480 by 300 poster per app and
 * language, the configuration list that names them, a round close button, and English and Chinese
 * "yes" pills. Each app of kApps gives one dictionary in the "Apps" array, and its ids, links and
 * picture names are built from the app's id. The ok flag short-circuits, so after the first failed
 * write no later file is written, and one message is printed at the end. The AdRes folder must
 * already exist, since the writers open the paths directly.
 */
#include <cmath>
#include <cstdio>

#include "tools/bundle/Bundle.h"

namespace bundle {

namespace {

const double kPi = 3.14159265358979323846;

// colour fills the poster; the other fields are the texts drawn on it and written to the list.
struct App
{
    const char* id;
    const char* name;
    const char* nameCn;
    const char* tagline;
    const char* taglineCn;
    Rgba colour;
};

// Cross-promoted apps of our own invention; their pages are placeholders on example.com.
const App kApps[] = {
    {"dotdrop", "Dot Drop", "点点落", "Catch every falling dot!", "接住每一个落下的点！", {0.11, 0.43, 0.90, 1}},
    {"paperrally", "Paper Rally", "纸片赛车", "Race folded cars on a desk.", "在书桌上驾驶纸折赛车。", {0.18, 0.67, 0.31, 1}},
};

// A rounded card inset 4 points with a 28-point radius, filled with the app colour and outlined 6
// wide in black; fill_preserve keeps the path so the stroke can follow it.
Pixels poster(const App& app, bool chinese)
{
    Canvas c(480, 300);
    c.roundedRect(4, 4, 472, 292, 28);
    c.setColor(app.colour);
    cairo_fill_preserve(c.cr());
    cairo_set_line_width(c.cr(), 6);
    cairo_set_source_rgb(c.cr(), 0, 0, 0);
    cairo_stroke(c.cr());
    // a few dots as the app's emblem
    for (int i = 0; i < 5; ++i) {
        // Five dots 75 apart from x 90 to 390, their heights on a sine wave: i = 1 puts the second
        // at y 80 + 20·sin(1.3), about 99.
        cairo_arc(c.cr(), 90 + i * 75, 80 + 20 * std::sin(i * 1.3), 18, 0, 2 * kPi);
        cairo_set_source_rgba(c.cr(), 1, 1, 1, 0.85);
        cairo_fill(c.cr());
    }
    c.setColor(Rgba{1, 1, 1, 1});
    // The Chinese poster needs the CJK face for its glyphs.
    const Face face = chinese ? Face::CJK : Face::ROUNDED;
    c.centeredText(chinese ? app.nameCn : app.name, face, 54, 240, 155);
    // above the close button and the yes pill, which sit inside the lower corners
    c.centeredText(chinese ? app.taglineCn : app.tagline, face, 24, 240, 215);
    return c.pixels();
}

} // namespace

bool writeAdResources(const std::string& out)
{
    Plist apps = Plist::array();
    bool ok = true;
    for (const App& app : kApps) {
        const std::string id = app.id;
        const std::string en = "ad_" + id + "_en.png";
        const std::string cn = "ad_" + id + "_cn.png";
        // app_id is "10000" followed by the app's 1-based position, taken by pointer difference,
        // so the second app gets "100002".
        apps.add(Plist::dict()
                     .set("app_id", "10000" + std::to_string(&app - kApps + 1))
                     .set("app_name", app.name)
                     .set("app_ios_url", "https://example.com/apps/" + id)
                     .set("app_android_url_en", "https://example.com/apps/" + id + "?lang=en")
                     .set("app_android_url_cn", "https://example.com/apps/" + id + "?lang=zh")
                     .set("app_scheme_url", id + "://")
                     .set("app_res_name_en", en)
                     .set("app_res_name_cn", cn)
                     .set("app_package_name", "com.example." + id));
        ok = ok && writePng(poster(app, false), out + "/AdRes/" + en) && writePng(poster(app, true), out + "/AdRes/" + cn);
    }
    ok = ok && writeText(Plist::dict().set("Apps", std::move(apps)).toXml(), out + "/AdRes/AdConfig.plist");

    Canvas close(48, 48);
    cairo_arc(close.cr(), 24, 24, 22, 0, 2 * kPi);
    close.setColor(Rgba{0, 0, 0, 0.8});
    cairo_fill(close.cr());
    // The two strokes of the cross run from 15 to 33 on each axis, inside the 22-radius disc
    // centred at 24.
    cairo_move_to(close.cr(), 15, 15);
    cairo_line_to(close.cr(), 33, 33);
    cairo_move_to(close.cr(), 33, 15);
    cairo_line_to(close.cr(), 15, 33);
    cairo_set_line_width(close.cr(), 5);
    cairo_set_line_cap(close.cr(), CAIRO_LINE_CAP_ROUND);
    close.setColor(Rgba{1, 1, 1, 1});
    cairo_stroke(close.cr());
    ok = ok && writePng(close.pixels(), out + "/AdRes/ad_close.png");

    // The pill sits in the poster's lower-right corner, below the tagline.
    for (const bool chinese : {false, true}) {
        Canvas yes(120, 48);
        yes.roundedRect(2, 2, 116, 44, 22);
        yes.setColor(Rgba{0.97, 0.14, 0.17, 1});
        cairo_fill(yes.cr());
        yes.setColor(Rgba{1, 1, 1, 1});
        // The label is centred at the pill's middle, (60, 24).
        yes.centeredText(chinese ? "获取" : "GET", chinese ? Face::CJK : Face::ROUNDED, 26, 60, 24);
        ok = ok && writePng(yes.pixels(), out + (chinese ? "/AdRes/ad_yes_cn.png" : "/AdRes/ad_yes.png"));
    }
    if (!ok)
        std::fprintf(stderr, "cannot write AdRes/\n");
    return ok;
}

} // namespace bundle
