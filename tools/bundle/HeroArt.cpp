#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/bundle/Art.h"

namespace bundle {

namespace {

const double kPi = 3.14159265358979323846;

struct HeroLook
{
    Rgba body;
    int shape;
};

// Eight shapes in eight colours, told apart at a glance. Heroes 2, 4 and 8 are narrower at
// the back (the left side, since they face right).
const HeroLook kLooks[kHeroCount] = {
    {{0.90, 0.22, 0.27, 1}, 0}, // ball
    {{0.11, 0.43, 0.90, 1}, 1}, // wedge
    {{0.18, 0.67, 0.31, 1}, 2}, // block
    {{0.96, 0.55, 0.08, 1}, 3}, // drop
    {{0.55, 0.27, 0.78, 1}, 4}, // hexagon
    {{0.85, 0.66, 0.00, 1}, 5}, // capsule
    {{0.94, 0.39, 0.67, 1}, 6}, // ghost
    {{0.16, 0.20, 0.43, 1}, 7}, // rocket
};

struct Pose
{
    double bob = 0;      // body lift, points (positive up)
    double legPhase = 0; // 0..1 around the run cycle
    double legSwing = 1; // 0 still legs, 1 full run
    double armsUp = 0;   // 0 none, 1 raised
    double wave = 0;     // arm wave, -1..1
    double tilt = 0;     // radians, positive falls backwards
    double drop = 0;     // body sinks, points
    bool dazed = false;  // eyes as crosses
    bool smile = false;
    double fade = 0;     // 0..1 towards grey
};

// The body outline, centred on the origin, about 48 x 46 points before it is narrowed.
void bodyPath(cairo_t* cr, int shape)
{
    switch (shape) {
    case 0:
        cairo_arc(cr, 0, 0, 23, 0, 2 * kPi);
        break;
    case 1: // narrow back, tall front
        cairo_move_to(cr, -22, -9);
        cairo_line_to(cr, 20, -23);
        cairo_curve_to(cr, 26, -23, 26, 23, 20, 23);
        cairo_line_to(cr, -22, 9);
        cairo_close_path(cr);
        break;
    case 2: {
        const double r = 8, x = -22, y = -22, w = 44, h = 44;
        cairo_new_sub_path(cr);
        cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
        cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
        cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
        cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
        cairo_close_path(cr);
        break;
    }
    case 3: // a drop lying on its side, point at the back
        cairo_move_to(cr, -25, 0);
        cairo_curve_to(cr, -10, -8, 0, -21, 8, -21);
        cairo_arc(cr, 6, 0, 21, -kPi / 2, kPi / 2);
        cairo_curve_to(cr, 0, 21, -10, 8, -25, 0);
        cairo_close_path(cr);
        break;
    case 4:
        for (int i = 0; i < 6; ++i) {
            const double a = kPi / 6 + i * kPi / 3;
            const double px = 24 * std::cos(a), py = 24 * std::sin(a);
            if (i == 0)
                cairo_move_to(cr, px, py);
            else
                cairo_line_to(cr, px, py);
        }
        cairo_close_path(cr);
        break;
    case 5: {
        const double r = 17, x = -17, y = -25, w = 34, h = 50;
        cairo_new_sub_path(cr);
        cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
        cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
        cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
        cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
        cairo_close_path(cr);
        break;
    }
    case 6: // ghost: dome and a wavy hem
        cairo_move_to(cr, -22, 22);
        cairo_line_to(cr, -22, 0);
        cairo_arc(cr, 0, 0, 22, kPi, 2 * kPi);
        cairo_line_to(cr, 22, 22);
        for (int i = 0; i < 4; ++i) {
            const double x0 = 22 - i * 11;
            cairo_curve_to(cr, x0 - 3, 15, x0 - 8, 15, x0 - 11, 22);
        }
        cairo_close_path(cr);
        break;
    default: // rocket: pointed nose ahead, slim tail
        cairo_move_to(cr, 26, 0);
        cairo_curve_to(cr, 18, -16, 4, -19, -8, -15);
        cairo_line_to(cr, -24, -7);
        cairo_line_to(cr, -24, 7);
        cairo_line_to(cr, -8, 15);
        cairo_curve_to(cr, 4, 19, 18, 16, 26, 0);
        cairo_close_path(cr);
        break;
    }
}

// Where the eye sits on each shape: towards the front (right).
void eyeOf(int shape, double& ex, double& ey)
{
    static const double kEyes[kHeroCount][2] = {{9, -7}, {11, -8}, {9, -8}, {12, -6}, {9, -8}, {5, -12}, {9, -6}, {12, -4}};
    ex = kEyes[shape][0];
    ey = kEyes[shape][1];
}

void stroke(cairo_t* cr, double width, double r, double g, double b, double a)
{
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_source_rgba(cr, r, g, b, a);
    cairo_stroke(cr);
}

// The bodies are drawn this much narrower than their outlines, to fit the run frame.
const double kBodyNarrowing = 0.64;

Pixels drawHero(int hero, const Pose& pose, int width)
{
    Canvas canvas(width, kHeroHeight);
    cairo_t* cr = canvas.cr();
    const HeroLook& look = kLooks[hero];

    // Feet rest on the bottom edge: the hero stands on its line.
    const double footY = kHeroHeight - 3;
    const double bodyCY = footY - 14 - 24 - pose.bob + pose.drop;
    const double cx = width / 2.0;

    cairo_save(cr);
    // Falling turns the hero about its feet.
    cairo_translate(cr, cx, footY);
    cairo_rotate(cr, -pose.tilt);
    cairo_translate(cr, -cx, -footY);

    // Legs swing in opposite phase.
    for (int leg = 0; leg < 2; ++leg) {
        const double phase = 2 * kPi * pose.legPhase + leg * kPi;
        const double swing = 0.45 * pose.legSwing * std::sin(phase);
        const double hipX = cx + (leg == 0 ? -5 : 5), hipY = bodyCY + 18;
        const double len = 16 - pose.drop * 0.6;
        cairo_move_to(cr, hipX, hipY);
        cairo_line_to(cr, hipX + len * std::sin(swing), hipY + len * std::cos(swing));
        stroke(cr, 4, 0, 0, 0, 1);
    }
    // Arms raised for a win, waving.
    if (pose.armsUp > 0) {
        for (int arm = 0; arm < 2; ++arm) {
            const double side = arm == 0 ? -1 : 1;
            const double sx = cx + side * 13, sy = bodyCY - 4;
            const double a = side * (0.5 + 0.25 * pose.wave * side);
            cairo_move_to(cr, sx, sy);
            cairo_line_to(cr, sx + 14 * std::sin(a), sy - 14 * pose.armsUp * std::cos(a));
            stroke(cr, 4, 0, 0, 0, 1);
        }
    }

    cairo_save(cr);
    cairo_translate(cr, cx, bodyCY);
    // Narrowed as a path only: the outline's stroke stays even all round.
    cairo_save(cr);
    cairo_scale(cr, kBodyNarrowing, 1);
    bodyPath(cr, look.shape);
    cairo_restore(cr);
    const double f = pose.fade;
    const double grey = 0.55;
    cairo_set_source_rgba(cr, look.body.r + (grey - look.body.r) * f, look.body.g + (grey - look.body.g) * f,
                          look.body.b + (grey - look.body.b) * f, 1);
    cairo_fill_preserve(cr);
    stroke(cr, 3, 0, 0, 0, 1);

    double ex, ey;
    eyeOf(look.shape, ex, ey);
    ex *= kBodyNarrowing;
    if (pose.dazed) {
        for (int i = 0; i < 2; ++i) {
            cairo_move_to(cr, ex - 4, ey - 4 + i * 8);
            cairo_line_to(cr, ex + 4, ey + 4 - i * 8);
        }
        stroke(cr, 2.5, 0, 0, 0, 1);
    } else {
        cairo_arc(cr, ex, ey, 5.5, 0, 2 * kPi);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill_preserve(cr);
        stroke(cr, 1.5, 0, 0, 0, 1);
        cairo_arc(cr, ex + 2, ey, 2.6, 0, 2 * kPi);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_fill(cr);
    }
    if (pose.smile) {
        cairo_arc(cr, ex - 2, ey + 12, 5, 0.15 * kPi, 0.85 * kPi);
        stroke(cr, 2.5, 0, 0, 0, 1);
    }
    cairo_restore(cr);
    cairo_restore(cr);
    return canvas.pixels();
}

std::string frameName(int hero, const char* sequence, int index)
{
    char name[64];
    if (*sequence)
        std::snprintf(name, sizeof name, "role%d_%s_%02d.png", hero + 1, sequence, index);
    else
        std::snprintf(name, sizeof name, "role%d_%02d.png", hero + 1, index);
    return name;
}

} // namespace

NamedPixels heroFrames()
{
    NamedPixels frames;
    for (int hero = 0; hero < kHeroCount; ++hero) {
        for (int i = 0; i < 6; ++i) {
            Pose pose;
            pose.legPhase = i / 6.0;
            pose.bob = 3 * std::fabs(std::sin(2 * kPi * i / 6.0));
            frames.emplace_back(frameName(hero, "", i), drawHero(hero, pose, kHeroWidth));
        }
        for (int i = 0; i < 12; ++i) {
            Pose pose;
            const double t = i / 12.0;
            pose.bob = 10 * std::fabs(std::sin(2 * kPi * t));
            pose.legSwing = 0.3;
            pose.legPhase = t;
            pose.armsUp = 1;
            pose.wave = std::sin(4 * kPi * t);
            pose.smile = true;
            frames.emplace_back(frameName(hero, "win", i), drawHero(hero, pose, kHeroPoseWidth));
        }
        for (int i = 0; i < 12; ++i) {
            Pose pose;
            const double t = std::min(1.0, i / 8.0); // falls over, then lies still
            // It sinks and leans back within its frame rather than leaving it.
            pose.tilt = 0.35 * t * t;
            pose.drop = 14 * t;
            pose.legSwing = 0;
            pose.dazed = true;
            pose.fade = 0.5 * t;
            frames.emplace_back(frameName(hero, "lose", i), drawHero(hero, pose, kHeroPoseWidth));
        }
    }
    return frames;
}

} // namespace bundle
