/*
 * A full-screen layer for picking a player to invite: rows for past opponents, then a search by
 * exact alias. Once built, it asks the network which listed players are online, and each row is
 * enabled only when that answer says so. A found player becomes an extra row, or replaces the row
 * of the same player. Answers arrive through callbacks that check a weak flag before touching the
 * layer. _done stops further choices once a player is chosen or BACK closes the layer, and choose
 * hands the player to the Chosen callback after the layer has left the screen.
 */
#include "game/online/InvitePicker.h"

#include <algorithm>

#include "engine/2d/LayerColor.h"
#include "engine/2d/Menu.h"
#include "engine/2d/MenuItem.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/text/Label.h"
#include "engine/base/AutoreleaseCreate.h"
#include "engine/widgets/Scale9Sprite.h"
#include "game/popups/NameText.h"
#include "game/popups/PopupParts.h"
#include "game/popups/SwallowTouches.h"
#include "game/screens/FramedButtons.h"
#include "game/state/LocalizedStrings.h"
#include "game/state/SingletonState.h"
#include "game/state/VisibleRect.h"

using engine::Point;
using engine::Size;

namespace {

// Grey for offline rows, their names, the checking status and the no-opponents line.
const engine::Color3B kInviteOfflineGrey(150, 150, 150);
// The search's answer line.
constexpr float kResultSize = 30;

} // namespace

InvitePicker* InvitePicker::create(GameNetwork& network, std::vector<NetPlayer> pastOpponents, std::string ownAlias,
                                   Chosen chosen)
{
    auto* layer = new InvitePicker();
    return engine::autoreleaseIfInitialised(
        layer, layer->initWithPlayers(network, std::move(pastOpponents), std::move(ownAlias), std::move(chosen)));
}

InvitePicker::~InvitePicker()
{
    // Clearing the delegate stops the edit box from calling editBoxReturn on a layer that is being
    // destroyed.
    if (_nameBox)
        _nameBox->setDelegate(nullptr);
}

bool InvitePicker::initWithPlayers(GameNetwork& network, std::vector<NetPlayer> pastOpponents, std::string ownAlias,
                                   Chosen chosen)
{
    if (!engine::Layer::init())
        return false;
    _network = &network;
    _ownAlias = std::move(ownAlias);
    _chosen = std::move(chosen);
    swallowTouches(this);

    // Positions below are fractions of the visible height measured down from the top, so the
    // layout scales with the screen.
    const Size V = VisibleRect::getVisibleRect().size;
    const float W = V.width;
    const float H = V.height;
    const Point center = VisibleRect::center();
    const Point top = VisibleRect::top();
    const Point left = VisibleRect::left();
    LocalizedStrings* strings = LocalizedStrings::getInstance();
    const bool chinese = SingletonState::isChinese();

    // The lobby's white page, its title and separator.
    addChild(engine::LayerColor::create(engine::Color4B(255, 255, 255, 255)), -1);
    if (engine::Label* title = PopupParts::label(strings->getString("INVITE"), 50, engine::Color3B::BLACK)) {
        title->setPosition(Point(center.x, top.y - 0.06f * H));
        addChild(title);
    }
    if (auto* line = engine::extension::Scale9Sprite::createWithSpriteFrameName("xian.png")) {
        line->setPreferredSize(Size(0.9f * W, line->getContentSize().height));
        line->setPosition(Point(center.x, top.y - 0.1f * H));
        addChild(line);
    }

    _menu = engine::Menu::create();
    _menu->setPosition(Point(0, 0));
    addChild(_menu, 2);

    const float rowHeight = 0.07f * H;
    if (engine::Label* heading =
            PopupParts::label(strings->getString("Invite Played Before"), 30, engine::Color3B::BLACK)) {
        heading->setPosition(Point(center.x, top.y - 0.14f * H));
        PopupParts::fitWidth(heading, 0.9f * W);
        addChild(heading);
    }
    // Only the first kMaxRows opponents get rows.
    if (pastOpponents.size() > kMaxRows)
        pastOpponents.resize(kMaxRows);
    for (size_t i = 0; i < pastOpponents.size(); ++i) {
        // Rows step down by 0.07 of the height, starting 0.2 below the top. With H at 1000, row 2
        // sits 200 + 140 = 340 points below the top.
        const float y = top.y - 0.2f * H - static_cast<float>(i) * rowHeight;
        // Each row's tag is kFirstRowTag plus its index, and findByName keeps that tag when it
        // rebuilds the row.
        _rows.push_back(makeRow(pastOpponents[i], y, kFirstRowTag + static_cast<int>(i)));
    }
    if (pastOpponents.empty()) {
        if (engine::Label* none = PopupParts::label(strings->getString("Invite None Yet"), 30, kInviteOfflineGrey)) {
            none->setPosition(Point(center.x, top.y - 0.2f * H));
            PopupParts::fitWidth(none, 0.9f * W);
            addChild(none);
        }
    }

    // Finding a signed-in player by exact name.
    const float findY = top.y - 0.7f * H;
    if (engine::Label* heading = PopupParts::label(strings->getString("Invite Find Title"), 30, engine::Color3B::BLACK)) {
        heading->setPosition(Point(center.x, top.y - 0.63f * H));
        PopupParts::fitWidth(heading, 0.9f * W);
        addChild(heading);
    }
    _nameBox = engine::extension::EditBox::create(Size(0.56f * W, 80),
                                                  engine::extension::Scale9Sprite::create("msgBox.jpg"));
    if (_nameBox) {
        _nameBox->setPosition(Point(left.x + 0.05f * W + 0.28f * W, findY));
        _nameBox->setFontName("ArialRoundedMTBold");
        _nameBox->setFontSize(30);
        _nameBox->setFontColor(engine::Color3B::BLACK);
        _nameBox->setPlaceHolder(strings->getString("Invite Name Hint").c_str());
        _nameBox->setPlaceholderFontColor(engine::Color3B::GRAY);
        // Every alias the network takes can be looked for.
        _nameBox->setMaxLength(static_cast<int>(NetPlayer::kMaxAliasBytes));
        _nameBox->setReturnType(engine::extension::EditBox::KeyboardReturnType::SEARCH);
        _nameBox->setInputMode(engine::extension::EditBox::InputMode::SINGLE_LINE);
        _nameBox->setDelegate(this);
        addChild(_nameBox, 3);
    }
    // The found player's row and the search's answer line share this height. showResult removes
    // the row before writing text there.
    _foundY = top.y - 0.79f * H;
    // Black letters of their own rather than a tint, so a typed name's emoji keep their colours.
    _result = PopupParts::label("", kResultSize, engine::Color3B::WHITE, Size(0.9f * W, rowHeight));
    if (_result) {
        _result->setTextColor(engine::Color4B(0, 0, 0, 255));
        _result->setPosition(Point(center.x, _foundY));
        addChild(_result);
    }

    const float buttonY = top.y - 0.91f * H;
    FramedButtons::add(this,
                       {
                           {"FIND", 45, 45, FIND, Point(left.x + 0.81f * W, findY), Size(180, 90)},
                           // Where the lobby's BACK is, not over INVITE: a second tap on INVITE
                           // must not close the list it opened.
                           {"BACK", 45, 45, BACK, Point(center.x - (chinese ? 0.3f : 0.32f) * W, buttonY),
                            Size(180, 90)},
                       },
                       chinese, [this](engine::Ref* sender) { menuCallback(sender); }, 2);

    // Asked only after the rows exist, since the answer is matched against their player ids.
    askWhoIsOnline();
    return true;
}

InvitePicker::Row InvitePicker::makeRow(const NetPlayer& player, float y, int tag)
{
    const Size V = VisibleRect::getVisibleRect().size;
    const float W = V.width;
    const float rowHeight = 0.07f * V.height;
    const Size size(0.9f * W, rowHeight);
    Row row;
    row.player = player;
    engine::Sprite* normal = PopupParts::whiteBar(size);
    engine::Sprite* selected = PopupParts::whiteBar(size);
    // If either bar fails, the row has no item, name or status. The code that later touches a row
    // checks each of these pointers first.
    if (!normal || !selected)
        return row;
    selected->setColor(engine::Color3B(220, 220, 220));
    // The player is copied into the tap's callback, so the choice does not depend on the row,
    // which findByName may rebuild.
    const NetPlayer chosen = player;
    row.item = engine::MenuItemSprite::create(normal, selected, [this, chosen](engine::Ref*) { choose(chosen); });
    row.item->setTag(tag);
    row.item->setPosition(Point(VisibleRect::center().x, y));
    _menu->addChild(row.item);
    // A thin bar under each row, as the lobby's rows have.
    if (auto* bar = engine::extension::Scale9Sprite::create("black.png", engine::Rect(0, 0, size.width, 4))) {
        bar->setPosition(Point(size.width / 2, 0));
        row.item->addChild(bar, 1);
    }
    row.name = NameText::label(player.alias, 36, engine::Color3B::BLACK, 0.58f * W);
    if (row.name) {
        row.name->setAnchorPoint(Point(0, 0.5f));
        row.name->setPosition(Point(0.03f * W, rowHeight / 2));
        row.item->addChild(row.name);
    }
    row.status = PopupParts::label(LocalizedStrings::getInstance()->getString("Invite Checking"), 28, kInviteOfflineGrey);
    if (row.status) {
        row.status->setAnchorPoint(Point(1, 0.5f));
        row.status->setPosition(Point(size.width - 0.03f * W, rowHeight / 2));
        PopupParts::fitWidth(row.status, 0.24f * W);
        row.item->addChild(row.status);
    }
    // Only a player the network says is online can be chosen.
    row.item->setEnabled(false);
    return row;
}

void InvitePicker::setOnline(Row& row, bool online, bool known)
{
    row.online = online;
    // A row stays disabled after a choice or BACK, even if it comes online.
    if (row.item)
        row.item->setEnabled(online && !_done);
    if (!row.status)
        return;
    // Without a known answer, the row keeps its checking text whatever online says.
    const char* key = !known ? "Invite Checking" : online ? "Online" : "Offline";
    row.status->setString(LocalizedStrings::getInstance()->getString(key));
    row.status->setColor(online ? engine::Color3B::BLACK : kInviteOfflineGrey);
    PopupParts::fitWidth(row.status, 0.24f * VisibleRect::getVisibleRect().size.width);
    if (row.name) {
        // A name's colour is its letters' (see NameText::label).
        const engine::Color3B colour = online ? engine::Color3B::BLACK : kInviteOfflineGrey;
        row.name->setTextColor(engine::Color4B(colour.r, colour.g, colour.b, 255));
    }
}

void InvitePicker::askWhoIsOnline()
{
    // With no past opponents, no request is sent and the "Invite None Yet" line stands alone.
    if (_rows.empty())
        return;
    std::vector<std::string> ids;
    for (const Row& row : _rows)
        ids.push_back(row.player.playerId);
    std::weak_ptr<bool> alive = _alive;
    _network->loadOnlinePlayers(ids, [this, alive](const std::vector<std::string>& online, const NetError& error) {
        // The weak copy expires once the layer's shared flag is released, so a late answer for a
        // destroyed picker does nothing.
        if (alive.expired())
            return;
        for (Row& row : _rows) {
            // On an error, every row is marked unknown and disabled, and the answer line shows the
            // "Invite Unavailable" text.
            const bool on = !error && std::find(online.begin(), online.end(), row.player.playerId) != online.end();
            setOnline(row, on, !error);
        }
        if (error)
            showResult(LocalizedStrings::getInstance()->getString("Invite Unavailable"));
    });
}

void InvitePicker::showResult(const std::string& text)
{
    // An earlier search's row is removed first, so at most one found row exists.
    if (_found.item) {
        _found.item->removeFromParent();
        _found = Row();
    }
    if (_result)
        _result->setString(text);
}

void InvitePicker::findByName(const std::string& name)
{
    // One search runs at a time: _finding blocks a new one until the answer arrives. Empty text or
    // a finished picker sends nothing.
    if (_done || _finding || name.empty())
        return;
    // The text is compared byte for byte with the own alias, and a match shows a message instead
    // of searching.
    if (name == _ownAlias) {
        showResult(LocalizedStrings::getInstance()->getString("Invite Own Name"));
        return;
    }
    _finding = true;
    std::weak_ptr<bool> alive = _alive;
    _network->findPlayerByAlias(name, [this, alive, name](const NetPlayer& player, const NetError& error) {
        if (alive.expired())
            return;
        // Cleared first, so the next search can go out whatever this answer was.
        _finding = false;
        if (error) {
            showResult(LocalizedStrings::getInstance()->getString("Invite Unavailable"));
            return;
        }
        // An answer with no error and an empty player id means no player has that exact name.
        if (player.playerId.empty()) {
            // The name as typed, fitted to the answer's lines as every name is (never read as a format).
            const std::string text = LocalizedStrings::getInstance()->getString("Invite Not Found");
            const float W = VisibleRect::getVisibleRect().size.width;
            const Size room = _result ? _result->getDimensions() : Size(0.9f * W, 0);
            showResult(NameText::withName(text, name, kResultSize, room.width, room.height));
            return;
        }
        // Clears the answer line and any earlier found row before the player is shown.
        showResult("");
        for (Row& row : _rows) {
            if (row.player.playerId != player.playerId)
                continue;
            // One row per player: the one met before takes the name it goes by now.
            const float y = row.item ? row.item->getPositionY() : _foundY;
            const int tag = row.item ? row.item->getTag() : kFoundTag;
            if (row.item)
                row.item->removeFromParent();
            // A found player is treated as online and can be chosen at once.
            row = makeRow(player, y, tag);
            setOnline(row, true, true);
            return;
        }
        // A player who is not among the past opponents takes the found row's place under the
        // search box.
        _found = makeRow(player, _foundY, kFoundTag);
        setOnline(_found, true, true);
    });
}

void InvitePicker::editBoxReturn(engine::extension::EditBox* editBox)
{
    if (editBox)
        findByName(editBox->getText());
}

void InvitePicker::menuCallback(engine::Ref* sender)
{
    auto* node = dynamic_cast<engine::Node*>(sender);
    // After BACK or a choice, taps on the remaining buttons are ignored.
    if (!node || _done)
        return;
    SingletonState::getInstance()->playEffect("click.mp3");
    switch (node->getTag()) {
    case BACK:
        // Marked done before leaving, so a late online answer cannot enable rows again.
        _done = true;
        removeFromParent();
        return;
    case FIND:
        // FIND does what the keyboard's search key does, using the box's current text.
        if (_nameBox)
            findByName(_nameBox->getText());
        return;
    default:
        return;
    }
}

void InvitePicker::choose(const NetPlayer& player)
{
    // One choice: a second tap before the list has gone sends nothing more.
    if (_done)
        return;
    _done = true;
    SingletonState::getInstance()->playEffect("click.mp3");
    // The callback is moved out and cleared so it can run only once.
    Chosen chosen = std::move(_chosen);
    _chosen = nullptr;
    // Held across removeFromParent, which can drop the layer's last reference, so this stays valid
    // while the callback runs.
    retain();
    removeFromParent();
    // Runs after the picker has left its parent, so the callback finds it already off the screen.
    if (chosen)
        chosen(player);
    release();
}
