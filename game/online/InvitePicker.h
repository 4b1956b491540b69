#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/2d/Layer.h"
#include "engine/widgets/EditBox.h"
#include "services/net/GameNetwork.h"

namespace engine {
class Event;
class Label;
class Menu;
class MenuItemSprite;
class Touch;
} // namespace engine

// INVITE's choice of whom to invite, over the lobby in its own style: the players met online
// before, newest first, each marked online or offline as the network answers, and a search for
// a signed-in player by exact name. Choosing an online player hands it to `chosen` once and
// closes the list; BACK closes it with no choice. It swallows every touch while it is shown.
class InvitePicker : public engine::Layer, public engine::extension::EditBoxDelegate
{
public:
    static constexpr int BACK = 0;
    static constexpr int FIND = 1;
    static constexpr int kFoundTag = 50;
    static constexpr int kFirstRowTag = 100;
    // Past opponents shown, the newest; the list keeps more.
    static constexpr size_t kMaxRows = 6;

    using Chosen = std::function<void(const NetPlayer& player)>;
    // `pastOpponents` newest first; `ownAlias` is the local player's name, which is nobody to find.
    static InvitePicker* create(GameNetwork& network, std::vector<NetPlayer> pastOpponents, std::string ownAlias,
                                Chosen chosen);
    ~InvitePicker() override;

    bool onTouchBegan(engine::Touch* touch, engine::Event* event) { return true; }
    void onTouchEnded(engine::Touch* touch, engine::Event* event) {}

    // Looks for a signed-in player called exactly `name` (what FIND does with the typed name).
    void findByName(const std::string& name);
    void menuCallback(engine::Ref* sender);

    // For tests and the screens: what each row shows.
    struct Row
    {
        NetPlayer player;
        engine::MenuItemSprite* item = nullptr;
        engine::Label* name = nullptr;
        engine::Label* status = nullptr;
        bool online = false;
    };
    const std::vector<Row>& rows() const { return _rows; }
    const Row& found() const { return _found; }
    // The answer of the last search by name when it found nobody (or could not ask); else empty.
    engine::Label* resultLabel() const { return _result; }
    engine::extension::EditBox* nameBox() const { return _nameBox; }

    // EditBoxDelegate: Return in the name box searches.
    void editBoxReturn(engine::extension::EditBox* editBox) override;

private:
    bool initWithPlayers(GameNetwork& network, std::vector<NetPlayer> pastOpponents, std::string ownAlias,
                         Chosen chosen);
    Row makeRow(const NetPlayer& player, float y, int tag);
    void setOnline(Row& row, bool online, bool known);
    void askWhoIsOnline();
    void showResult(const std::string& text);
    void choose(const NetPlayer& player);

    GameNetwork* _network = nullptr;
    std::string _ownAlias;
    Chosen _chosen;
    bool _done = false;
    bool _finding = false;
    std::vector<Row> _rows;
    Row _found;
    engine::Menu* _menu = nullptr;
    engine::Label* _result = nullptr;
    engine::extension::EditBox* _nameBox = nullptr;
    float _foundY = 0;
    // Answers that come after the list has gone find it gone.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
