/*
 * Draws the menu buttons, titles, badges, icons and achievement badges, each on its own Canvas,
 * and returns them as lists of named pixels. Every picture goes through draw, which makes a canvas
 * of the given size, runs a painting lambda on it and copies out its pixels. Text is centred by
 * its ink and shrunk to a width limit by fittedText. Holes are cut with the CLEAR operator, which
 * is then set back to OVER.
 */
#include <cmath>
#include <functional>

#include "tools/bundle/Art.h"

namespace bundle {

namespace {

const double kPi = 3.14159265358979323846;
const Rgba kBlack{0, 0, 0, 1};
const Rgba kWhite{1, 1, 1, 1};

// The canvas lives only for this call and paint runs before it returns, so the lambdas can capture
// locals by reference.
Pixels draw(int w, int h, const std::function<void(Canvas&)>& paint)
{
    Canvas canvas(w, h);
    paint(canvas);
    return canvas.pixels();
}

// Stroking uses and clears the current path, so each call draws only what was built since the last
// fill or stroke.
void strokeWith(cairo_t* cr, double width, const Rgba& color)
{
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
    cairo_stroke(cr);
}

// The text, shrunk until it fits the width.
void fittedText(Canvas& c, const std::string& text, Face face, double size, double maxWidth, double cx, double cy)
{
    // Steps down one point at a time: with size 46 and limit 300 it tries 46, 45, ... and stops at
    // the first size whose ink fits; it never goes below 8, where the text is drawn even if still
    // too wide.
    while (size > 8 && c.textWidth(text, face, size) > maxWidth)
        size -= 1;
    c.centeredText(text, face, size, cx, cy);
}

// A main-menu entry: white card, black rim, black words.
Pixels mainButton(const std::string& text, Face face)
{
    return draw(360, 100, [&](Canvas& c) {
        // Inset 4 from each edge so the 5-point rim, half of which lies outside the path, stays
        // inside the 360 x 100 picture.
        c.roundedRect(4, 4, 352, 92, 24);
        c.setColor(kWhite);
        cairo_fill_preserve(c.cr());
        strokeWith(c.cr(), 5, kBlack);
        c.setColor(kBlack);
        // The Chinese face starts larger; either way the words are centred on the card and kept
        // within 300 of its 352 width.
        fittedText(c, text, face, face == Face::CJK ? 50 : 46, 300, 180, 50);
    });
}

// A difficulty entry: a black bar with white words, room on the left for its badge.
Pixels difficultyEntry(const std::string& text, Face face)
{
    return draw(340, 72, [&](Canvas& c) {
        c.roundedRect(2, 2, 336, 68, 14);
        c.setColor(kBlack);
        cairo_fill(c.cr());
        c.setColor(kWhite);
        // Centred at x 190 rather than the middle 170 and at most 250 wide, the words stay within
        // 65..315 and leave the left end free for a badge.
        fittedText(c, text, face, face == Face::CJK ? 36 : 32, 250, 190, 36);
    });
}

void starPath(cairo_t* cr, double cx, double cy, double outer, double inner, int points)
{
    // Makes 2 * points corners alternating outer and inner radius, starting straight up at -π/2
    // and stepping π/points: five points give ten corners 36 degrees apart.
    for (int i = 0; i < points * 2; ++i) {
        const double r = i % 2 == 0 ? outer : inner;
        const double a = -kPi / 2 + i * kPi / points;
        if (i == 0)
            cairo_move_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
        else
            cairo_line_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
    }
    cairo_close_path(cr);
}

// Badges are white so the screens can tint them.
Pixels starBadge()
{
    return draw(36, 36, [](Canvas& c) {
        starPath(c.cr(), 18, 19, 17, 7, 5);
        c.setColor(kWhite);
        cairo_fill(c.cr());
    });
}

Pixels plusBadge()
{
    return draw(36, 36, [](Canvas& c) {
        c.roundedRect(14, 3, 8, 30, 3);
        c.roundedRect(3, 14, 30, 8, 3);
        c.setColor(kWhite);
        cairo_fill(c.cr());
    });
}

Pixels lockBadge()
{
    return draw(36, 36, [](Canvas& c) {
        cairo_t* cr = c.cr();
        // The shackle, an upper half circle, is stroked before the body is added, so the stroke
        // does not also outline the body.
        cairo_arc(cr, 18, 15, 8, kPi, 2 * kPi);
        strokeWith(cr, 4, kWhite);
        c.roundedRect(6, 15, 24, 19, 4);
        c.setColor(kWhite);
        cairo_fill(cr);
        cairo_arc(cr, 18, 23, 3, 0, 2 * kPi);
        // CLEAR makes the keyhole transparent instead of painting a colour, so it shows as a hole
        // through the white body.
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_fill(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    });
}

Pixels devilBadge()
{
    return draw(36, 36, [](Canvas& c) {
        cairo_t* cr = c.cr();
        c.setColor(kWhite);
        cairo_arc(cr, 18, 21, 12, 0, 2 * kPi);
        cairo_fill(cr);
        // horns
        cairo_move_to(cr, 8, 14);
        cairo_line_to(cr, 5, 2);
        cairo_line_to(cr, 15, 10);
        cairo_close_path(cr);
        cairo_move_to(cr, 28, 14);
        cairo_line_to(cr, 31, 2);
        cairo_line_to(cr, 21, 10);
        cairo_close_path(cr);
        cairo_fill(cr);
        // eyes cut out
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_move_to(cr, 11, 18);
        cairo_line_to(cr, 16, 21);
        cairo_line_to(cr, 11, 22);
        cairo_close_path(cr);
        cairo_move_to(cr, 25, 18);
        cairo_line_to(cr, 20, 21);
        cairo_line_to(cr, 25, 22);
        cairo_close_path(cr);
        cairo_fill(cr);
        // The mouth arc is stroked while CLEAR is still set, so it too is cut out of the face, 2
        // points wide.
        cairo_arc(cr, 18, 25, 5, 0.1 * kPi, 0.9 * kPi);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    });
}

Pixels gear()
{
    return draw(64, 64, [](Canvas& c) {
        cairo_t* cr = c.cr();
        // All eight teeth go into one path: cairo keeps path points in device space, so restoring
        // the rotation leaves the rectangles already added where they are. Each tooth reaches from
        // 17 to 29 points out from the centre.
        for (int i = 0; i < 8; ++i) {
            cairo_save(cr);
            cairo_translate(cr, 32, 32);
            cairo_rotate(cr, i * kPi / 4);
            cairo_rectangle(cr, -6, -29, 12, 12);
            cairo_restore(cr);
        }
        c.setColor(kBlack);
        cairo_fill(cr);
        // The hub of radius 20 covers the inner ends of the teeth.
        cairo_arc(cr, 32, 32, 20, 0, 2 * kPi);
        cairo_fill(cr);
        cairo_arc(cr, 32, 32, 8, 0, 2 * kPi);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_fill(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    });
}

Pixels podium()
{
    return draw(84, 84, [](Canvas& c) {
        c.setColor(kBlack);
        // The three steps share the baseline 78: the centre one is tallest at 54, the left 34 and
        // the right 24, labelled 1, 2 and 3.
        cairo_rectangle(c.cr(), 6, 44, 22, 34);
        cairo_rectangle(c.cr(), 31, 24, 22, 54);
        cairo_rectangle(c.cr(), 56, 54, 22, 24);
        cairo_fill(c.cr());
        c.setColor(kWhite);
        c.centeredText("1", Face::ROUNDED, 20, 42, 40);
        c.centeredText("2", Face::ROUNDED, 16, 17, 58);
        c.centeredText("3", Face::ROUNDED, 14, 67, 65);
    });
}

Pixels medal()
{
    return draw(84, 84, [](Canvas& c) {
        cairo_t* cr = c.cr();
        c.setColor(kBlack);
        // The ribbon is a V down to y 36, inside the disc of radius 26 drawn over it, so only its
        // arms show.
        cairo_move_to(cr, 26, 4);
        cairo_line_to(cr, 42, 36);
        cairo_line_to(cr, 58, 4);
        strokeWith(cr, 8, kBlack);
        cairo_arc(cr, 42, 52, 26, 0, 2 * kPi);
        c.setColor(kBlack);
        cairo_fill(cr);
        starPath(cr, 42, 53, 16, 7, 5);
        c.setColor(kWhite);
        cairo_fill(cr);
    });
}

Pixels letterIcon(const std::string& letter)
{
    return draw(84, 84, [&](Canvas& c) {
        // A black disc of radius 38 with the letter centred by its ink in white.
        cairo_arc(c.cr(), 42, 42, 38, 0, 2 * kPi);
        c.setColor(kBlack);
        cairo_fill(c.cr());
        c.setColor(kWhite);
        c.centeredText(letter, Face::ROUNDED, 44, 42, 42);
    });
}

Pixels title(const std::string& text, Face face)
{
    return draw(600, 150, [&](Canvas& c) {
        c.setColor(kBlack);
        // The words stand clear of the bar and its blocks: the Chinese face sits lower in its
        // box and its characters are taller, so it is set smaller and higher.
        if (face == Face::CJK)
            fittedText(c, text, face, 84, 560, 300, 52);
        else
            fittedText(c, text, face, 78, 560, 300, 66);
        // The bar spans 60..540, centred under the 600-wide words.
        cairo_rectangle(c.cr(), 60, 128, 480, 8);
        cairo_fill(c.cr());
        // three small blocks on the bar, as on the play field
        cairo_rectangle(c.cr(), 130, 112, 22, 16);
        // Each block's bottom sits on the bar's top edge at 128: 112 + 16, 104 + 24 and 116 + 12.
        cairo_rectangle(c.cr(), 300, 104, 30, 24);
        cairo_rectangle(c.cr(), 450, 116, 16, 12);
        cairo_fill(c.cr());
    });
}

Pixels bar(int w, int h, const Rgba& color)
{
    return draw(w, h, [&](Canvas& c) {
        c.setColor(color);
        // Paint covers the whole canvas, so the picture is a solid rectangle of the given size and
        // colour.
        cairo_paint(c.cr());
    });
}

Pixels buttonFrame()
{
    return draw(180, 90, [](Canvas& c) {
        // Outline only: the inside stays transparent.
        c.roundedRect(4, 4, 172, 82, 22);
        strokeWith(c.cr(), 5, kBlack);
    });
}

Pixels amazing(const std::string& text, Face face)
{
    // A yellow ribbon with notched ends: a badge, not one more framed button on the result.
    return draw(340, 110, [&](Canvas& c) {
        cairo_t* cr = c.cr();
        // The notches point inward to x 28 and 312 at the middle height 55; a text limit of 260
        // around x 170 keeps the words within 40..300, between the notches.
        cairo_move_to(cr, 4, 18);
        cairo_line_to(cr, 336, 18);
        cairo_line_to(cr, 312, 55);
        cairo_line_to(cr, 336, 92);
        cairo_line_to(cr, 4, 92);
        cairo_line_to(cr, 28, 55);
        cairo_close_path(cr);
        c.setColor(Rgba{1.0, 0.84, 0.16, 1});
        cairo_fill(cr);
        c.setColor(Rgba{0.55, 0.05, 0.08, 1});
        fittedText(c, text, face, face == Face::CJK ? 50 : 46, 260, 170, 55);
    });
}

Pixels ring()
{
    return draw(120, 120, [](Canvas& c) {
        cairo_arc(c.cr(), 60, 60, 52, 0, 2 * kPi);
        strokeWith(c.cr(), 6, kBlack);
        cairo_arc(c.cr(), 60, 60, 38, 0, 2 * kPi);
        // The inner ring is thinner and half transparent.
        strokeWith(c.cr(), 3, Rgba{0, 0, 0, 0.5});
    });
}

Pixels finger()
{
    return draw(70, 96, [](Canvas& c) {
        cairo_t* cr = c.cr();
        // the pointing finger, then the fist
        c.roundedRect(25, 4, 18, 50, 9);
        // Both rounded shapes are in one path, so one fill covers them and the rim is stroked
        // along each outline.
        c.roundedRect(10, 40, 50, 50, 14);
        c.setColor(kWhite);
        cairo_fill_preserve(cr);
        strokeWith(cr, 4, kBlack);
        // Two short creases at x 45 and 52 across the top of the fist.
        for (int i = 0; i < 2; ++i) {
            cairo_move_to(cr, 45 + i * 7, 46);
            cairo_line_to(cr, 45 + i * 7, 62);
        }
        strokeWith(cr, 3, kBlack);
    });
}

Pixels smile()
{
    return draw(90, 90, [](Canvas& c) {
        cairo_t* cr = c.cr();
        cairo_arc(cr, 45, 45, 40, 0, 2 * kPi);
        c.setColor(Rgba{1, 0.84, 0.2, 1});
        cairo_fill_preserve(cr);
        strokeWith(cr, 4, kBlack);
        c.setColor(kBlack);
        cairo_arc(cr, 31, 36, 5, 0, 2 * kPi);
        cairo_fill(cr);
        cairo_arc(cr, 59, 36, 5, 0, 2 * kPi);
        cairo_fill(cr);
        cairo_arc(cr, 45, 48, 22, 0.15 * kPi, 0.85 * kPi);
        strokeWith(cr, 4, kBlack);
    });
}

Pixels spinner()
{
    return draw(80, 80, [](Canvas& c) {
        cairo_t* cr = c.cr();
        // Twelve spokes 30 degrees apart, each stroked on its own so its alpha can differ: 0.25
        // for the first up to 1.0 for the twelfth.
        for (int i = 0; i < 12; ++i) {
            const double a = i * kPi / 6;
            cairo_move_to(cr, 40 + 22 * std::cos(a), 40 + 22 * std::sin(a));
            cairo_line_to(cr, 40 + 36 * std::cos(a), 40 + 36 * std::sin(a));
            strokeWith(cr, 6, Rgba{1, 1, 1, 0.25 + 0.75 * i / 11.0});
        }
    });
}

Pixels cancel()
{
    return draw(64, 64, [](Canvas& c) {
        cairo_t* cr = c.cr();
        cairo_arc(cr, 32, 32, 28, 0, 2 * kPi);
        // Stroking the circle clears the path before the cross is built.
        strokeWith(cr, 4, kWhite);
        cairo_move_to(cr, 21, 21);
        cairo_line_to(cr, 43, 43);
        cairo_move_to(cr, 43, 21);
        cairo_line_to(cr, 21, 43);
        strokeWith(cr, 5, kWhite);
    });
}

Pixels back()
{
    return draw(64, 64, [](Canvas& c) {
        cairo_t* cr = c.cr();
        // The shaft, then the head from (28, 14) through the tip (10, 32) to (28, 50), all stroked
        // together.
        cairo_move_to(cr, 54, 32);
        cairo_line_to(cr, 12, 32);
        cairo_move_to(cr, 28, 14);
        cairo_line_to(cr, 10, 32);
        cairo_line_to(cr, 28, 50);
        strokeWith(cr, 7, kBlack);
    });
}

} // namespace

NamedPixels interfaceFrames()
{
    // Returns 44 frames in a fixed order, each under its .png name.
    NamedPixels f;
    f.emplace_back("title_en.png", title("LINE HEROES", Face::ROUNDED));
    f.emplace_back("title_cn.png", title("线条英雄", Face::CJK));
    f.emplace_back("xian.png", bar(612, 4, kBlack));
    f.emplace_back("xian_white.png", bar(612, 4, kWhite));

    f.emplace_back("settings.png", gear());
    f.emplace_back("en_classic.png", mainButton("CLASSIC", Face::ROUNDED));
    f.emplace_back("cn_classic.png", mainButton("经典模式", Face::CJK));
    f.emplace_back("en_survive.png", mainButton("SURVIVE", Face::ROUNDED));
    f.emplace_back("cn_survive.png", mainButton("生存模式", Face::CJK));
    f.emplace_back("online_en.png", mainButton("ONLINE", Face::ROUNDED));
    f.emplace_back("online_cn.png", mainButton("在线对战", Face::CJK));
    f.emplace_back("paihang.png", podium());
    f.emplace_back("chengjiu.png", medal());
    f.emplace_back("weibo.png", letterIcon("W"));
    f.emplace_back("facebook.png", letterIcon("f"));
    f.emplace_back("twitter.png", letterIcon("t"));

    struct Entry
    {
        const char* name;
        const char* en;
        const char* cn;
    };
    const Entry entries[] = {
        {"normal", "NORMAL", "普通"},
        {"nightmare", "NIGHTMARE", "噩梦"},
        {"hell", "HELL", "地狱"},
        {"inferno", "INFERNO", "炼狱"},
        {"Devil", "DEVIL", "魔狱"},
        {"classic_online", "CLASSIC ONLINE", "经典对战"},
        {"survive_online", "SURVIVE ONLINE", "生存对战"},
    };
    // Each entry gives two frames, en_ in the Latin face and cn_ in the Chinese face: seven
    // entries make fourteen.
    for (const Entry& e : entries) {
        f.emplace_back(std::string("en_") + e.name + ".png", difficultyEntry(e.en, Face::ROUNDED));
        f.emplace_back(std::string("cn_") + e.name + ".png", difficultyEntry(e.cn, Face::CJK));
    }

    f.emplace_back("star.png", starBadge());
    f.emplace_back("plus.png", plusBadge());
    f.emplace_back("lock.png", lockBadge());
    f.emplace_back("Devil.png", devilBadge());

    f.emplace_back("btnFrame.png", buttonFrame());
    f.emplace_back("AmzaingMode.png", amazing("AMAZING!", Face::ROUNDED));
    f.emplace_back("AmzaingMode_cn.png", amazing("太厉害了！", Face::CJK));
    f.emplace_back("ringWav.png", ring());
    f.emplace_back("finger.png", finger());
    f.emplace_back("smile.png", smile());
    f.emplace_back("loading_wait.png", spinner());
    f.emplace_back("cancel.png", cancel());
    f.emplace_back("back.png", back());
    f.emplace_back("black.png", bar(16, 16, kBlack));
    return f;
}

NamedPixels achievementFrames(const std::vector<AchievementArt>& achievements)
{
    NamedPixels f;
    // The first frame is a grey question-mark badge, ahead of one badge per achievement.
    f.emplace_back("huizhang_why.png", draw(100, 100, [](Canvas& c) {
                       cairo_arc(c.cr(), 50, 50, 44, 0, 2 * kPi);
                       c.setColor(Rgba{0.75, 0.75, 0.75, 1});
                       cairo_fill_preserve(c.cr());
                       strokeWith(c.cr(), 5, Rgba{0.4, 0.4, 0.4, 1});
                       c.setColor(kWhite);
                       c.centeredText("?", Face::ROUNDED, 56, 50, 50);
                   }));
    for (const AchievementArt& a : achievements) {
        // Classic badges are red, survive badges blue; a rank of stars shows the difficulty.
        const Rgba rim = a.mode == 1 ? Rgba{0.97, 0.14, 0.17, 1} : Rgba{0.11, 0.43, 0.90, 1};
        // The lambda captures a and rim by reference, which works because draw runs it before the
        // loop moves on.
        f.emplace_back(a.resName, draw(100, 100, [&](Canvas& c) {
                           cairo_t* cr = c.cr();
                           cairo_arc(cr, 50, 50, 44, 0, 2 * kPi);
                           c.setColor(kWhite);
                           cairo_fill_preserve(cr);
                           strokeWith(cr, 8, rim);
                           c.setColor(kBlack);
                           c.centeredText(std::to_string(a.seconds) + "s", Face::ROUNDED, 30, 50, 44);
                           for (int i = 0; i < a.level; ++i) {
                               // The row of stars is centred on x 50 with 14-point spacing: level
                               // 3 puts them at 36, 50 and 64, and level 0 draws none.
                               starPath(cr, 50 - (a.level - 1) * 7 + i * 14, 72, 6, 2.6, 5);
                               c.setColor(rim);
                               cairo_fill(cr);
                           }
                       }));
    }
    return f;
}

} // namespace bundle
