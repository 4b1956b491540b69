/*
 * Builders the leaderboard screens share. pageSize and headerHeight give a page's size and its tab
 * strip as fractions of the visible area. addBorder frames a node with bars cut from the plain
 * white image. createTab makes a two-image menu item with a tagged caption and a border, which
 * paintTab colours. addTabPair places two such tabs in a page's header. A tab's selected state
 * lives only in the colour of its normal image, which isTabSelected reads back.
 */
#include "game/leaderboard/LeaderboardParts.h"

#include "engine/2d/Menu.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/text/Label.h"
#include "game/popups/PopupParts.h"

using engine::Color3B;
using engine::Point;
using engine::Size;

namespace LeaderboardParts {

engine::Size pageSize(const engine::Size& visible)
{
    // On a 640 by 960 area this gives 512 by 672.
    return engine::Size(0.8f * visible.width, 0.7f * visible.height);
}

float headerHeight(const engine::Size& visible)
{
    return 0.14f * visible.height;
}

namespace {

// The text of a tab sits above its images, which the item swaps when pressed; the item tags
// those 1 to 3.
constexpr int kTabTextTag = 10;

// Bars go in at z 5, above children added at lower z, such as the row labels at 1.
void addBar(engine::Node* node, const Size& size, const Point& centre, const Color3B& colour)
{
    engine::Sprite* bar = PopupParts::whiteBar(size);
    if (!bar)
        return;
    bar->setColor(colour);
    bar->setPosition(centre);
    node->addChild(bar, 5);
}

} // namespace

void addBorder(engine::Node* node, const Color3B& colour, float titleHeight)
{
    if (!node)
        return;
    const Size size = node->getContentSize();
    // Each bar lies inside the content, centred half a thickness from its edge; on a 512-wide node
    // the bottom bar's centre is (256, 1.5).
    const float t = kBorderWidth;
    addBar(node, Size(size.width, t), Point(size.width / 2, t / 2), colour);
    addBar(node, Size(size.width, t), Point(size.width / 2, size.height - t / 2), colour);
    addBar(node, Size(t, size.height), Point(t / 2, size.height / 2), colour);
    addBar(node, Size(t, size.height), Point(size.width - t / 2, size.height / 2), colour);
    // The title line is measured down from the top edge, and the bar is centred on it.
    if (titleHeight > 0)
        addBar(node, Size(size.width, t), Point(size.width / 2, size.height - titleHeight), colour);
}

engine::Label* label(const std::string& text, float size, const Color3B& colour, bool leftAligned)
{
    engine::Label* l = engine::Label::createWithSystemFont(text, "ArialRoundedMTBold", size);
    if (!l)
        return nullptr;
    l->setColor(colour);
    l->setAnchorPoint(leftAligned ? Point(0, 0.5f) : Point(0.5f, 0.5f));
    return l;
}

engine::MenuItemSprite* createTab(const std::string& text, const Size& size, const engine::ccMenuCallback& callback)
{
    engine::Sprite* normal = PopupParts::whiteBar(size);
    engine::Sprite* pressed = PopupParts::whiteBar(size);
    if (!normal || !pressed)
        return nullptr;
    // The pressed image keeps the same colour as the normal one but is drawn at 200 of 255
    // opacity.
    pressed->setOpacity(200);
    engine::MenuItemSprite* tab = engine::MenuItemSprite::create(normal, pressed, callback);
    if (!tab)
        return nullptr;
    if (engine::Label* caption = label(text, 0.45f * size.height, Color3B::BLACK)) {
        caption->setPosition(Point(size.width / 2, size.height / 2));
        // The tag is what paintTab uses to find the caption again.
        tab->addChild(caption, 1, kTabTextTag);
    }
    addBorder(tab, Color3B::GRAY);
    // Every tab starts white with black text until selectTab or paintTab marks one selected.
    paintTab(tab, false);
    return tab;
}

void paintTab(engine::MenuItemSprite* tab, bool selected)
{
    if (!tab)
        return;
    // Both images are painted, so a pressed tab keeps its colour.
    const Color3B back = selected ? Color3B::BLACK : Color3B::WHITE;
    if (engine::Node* image = tab->getNormalImage())
        image->setColor(back);
    if (engine::Node* image = tab->getSelectedImage())
        image->setColor(back);
    if (engine::Node* caption = tab->getChildByTag(kTabTextTag))
        caption->setColor(selected ? Color3B::WHITE : Color3B::BLACK);
}

bool isTabSelected(const engine::MenuItemSprite* tab)
{
    const engine::Node* image = tab ? tab->getNormalImage() : nullptr;
    // A null tab, or any colour other than exact black, counts as unselected.
    return image && image->getColor() == Color3B::BLACK;
}

void addTabPair(engine::Node* page, const char* const texts[2], float headerHeight,
                const engine::ccMenuCallback& callback, engine::MenuItemSprite* tabs[2])
{
    const engine::Size size = page->getContentSize();
    engine::Menu* tabMenu = engine::Menu::create();
    tabMenu->setPosition(engine::Point(0, 0));
    // On a 512 by 672 page each tab is 230.4 by 67.2.
    const engine::Size tabSize(0.45f * size.width, 0.1f * size.height);
    for (int t = 0; t < 2; ++t) {
        tabs[t] = createTab(texts[t], tabSize, callback);
        if (!tabs[t])
            continue;
        tabs[t]->setTag(t);
        // The tabs are centred at a quarter and three quarters of the width, in the middle of the
        // header strip.
        tabs[t]->setPosition(engine::Point((t == 0 ? 0.25f : 0.75f) * size.width, size.height - headerHeight / 2));
        tabMenu->addChild(tabs[t]);
    }
    // The menu goes in at z 1, above the page's rows, which are added later at z 0.
    page->addChild(tabMenu, 1);
}

} // namespace LeaderboardParts
