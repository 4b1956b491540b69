/*
 * Test doubles for the match services. TestMatchState stands in for the game's MatchState and
 * keeps each value set on it in public fields that a test can preset and read. NotificationLog
 * records each listed match notification posted through the engine's notification center, with its
 * string payload, in posting order. A log registers its observers when constructed and unregisters
 * them when destroyed, so it records only while it exists.
 */
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/NotificationCenter.h"
#include "engine/base/Ref.h"
#include "engine/base/RefDictionary.h"
#include "engine/base/RefString.h"
#include "services/net/MatchState.h"

namespace net_test {

// The game's shared state as the match code sees it, with scripted difficulty draws.
class TestMatchState : public MatchState
{
public:
    int mode() const override { return _mode; }
    void setMode(int m) override { _mode = m; }
    int difficulty() const override { return _difficulty; }
    void setDifficulty(int d) override { _difficulty = d; }
    int pickMatchDifficulty() override
    {
        // Each pick is counted and takes the next scripted value from draws. With draws empty, the
        // current difficulty is returned unchanged, so queuing {6, 2} yields 6, then 2, then 2
        // again.
        ++picks;
        if (!draws.empty()) {
            _difficulty = draws.front();
            draws.pop_front();
        }
        return _difficulty;
    }
    bool isPlayer1() const override { return _host; }
    void setPlayer1(bool host) override
    {
        _host = host;
        // Counts every call, even one that sets the same role again, so a test can check how many
        // times the role was decided.
        ++hostDecisions;
    }
    void setOpponentHero(int hero) override { opponentHero = hero; }
    void setOpponentScore(int wins, int losses) override
    {
        opponentWins = wins;
        opponentLosses = losses;
        // Both setters store the same counts; only this flag tells which one delivered them.
        opponentScoreBeforeRound = false;
    }
    void setOpponentScoreBeforeRound(int wins, int losses) override
    {
        opponentWins = wins;
        opponentLosses = losses;
        opponentScoreBeforeRound = true;
    }
    bool ownScore(int& wins, int& losses) const override
    {
        wins = ownWins;
        losses = ownLosses;
        // A score counts as kept only when both counts are zero or more, so the -1 defaults mean
        // there is none.
        return ownWins >= 0 && ownLosses >= 0;
    }
    void setPeerWantsAgain(bool wants) override { peerWantsAgain = wants; }

    int _mode = 0;
    int _difficulty = 4;
    bool _host = false;
    int hostDecisions = 0;
    int picks = 0;
    std::deque<int> draws;
    int opponentHero = -1;
    int opponentWins = -1;
    int opponentLosses = -1;
    bool opponentScoreBeforeRound = false;
    int ownWins = -1; // none kept unless a test sets them
    int ownLosses = -1;
    bool peerWantsAgain = false;
};

// One posted notification with its payload's strings.
struct Posted
{
    std::string name;
    std::map<std::string, std::string> values;

    std::string operator[](const std::string& key) const
    {
        auto it = values.find(key);
        // A lookup that never inserts. A missing key reads as "<absent>", so expectations can tell
        // a missing entry from an empty string.
        return it == values.end() ? std::string("<absent>") : it->second;
    }
};

// Writes down every match notification in the order posted.
class NotificationLog
{
public:
    NotificationLog()
    {
        for (const char* name : {"GET_GAMECENTER_NAME_NOTIFICATION", "MATCH_READY__NOTIFICATION",
                                 "MATCH_START__NOTIFICATION", "MATCH_ADD_BLOCK", "MATCH_PLAY_JUMP",
                                 "MATCH_PLAY_JUMP_TO_LINE", "MATCH_GAME_OVER", "MATCH_GAME_MESSAGE",
                                 "MATCH_INVITATION", "MATCH_INVITATION_GONE"}) {
            // One observer per name, so each one knows which name it records; the name is also
            // needed to unregister it.
            auto* observer = new Observer(this, name);
            engine::__NotificationCenter::getInstance()->addObserver(
                observer, static_cast<engine::SEL_CallFuncO>(&Observer::onPost), name, nullptr);
            _observers.push_back(observer);
        }
    }
    ~NotificationLog()
    {
        for (Observer* observer : _observers) {
            // Unregisters under the name it was added with, then releases the reference created by
            // new.
            engine::__NotificationCenter::getInstance()->removeObserver(observer, observer->name);
            observer->release();
        }
    }

    const std::vector<Posted>& all() const { return _posted; }
    void clear() { _posted.clear(); }
    int count(const std::string& name) const
    {
        int n = 0;
        for (const Posted& p : _posted)
            n += p.name == name;
        return n;
    }
    // How many "MATCH_GAME_MESSAGE" of this kind.
    int kinds(int kind) const
    {
        int n = 0;
        for (const Posted& p : _posted)
            n += p.name == "MATCH_GAME_MESSAGE" && p["MessageType"] == std::to_string(kind);
        return n;
    }
    // The "MessageType" values in order.
    std::vector<std::string> messageKinds() const
    {
        std::vector<std::string> out;
        for (const Posted& p : _posted) {
            if (p.name == "MATCH_GAME_MESSAGE")
                out.push_back(p["MessageType"]);
        }
        return out;
    }
    const Posted* last(const std::string& name) const
    {
        // Searches from the end so the newest notification of that name is returned. The pointer
        // points into _posted, so clear or a later post can leave it dangling.
        for (auto it = _posted.rbegin(); it != _posted.rend(); ++it) {
            if (it->name == name)
                return &*it;
        }
        return nullptr;
    }

private:
    class Observer : public engine::Ref
    {
    public:
        Observer(NotificationLog* log, std::string n) : owner(log), name(std::move(n)) {}
        void onPost(engine::Ref* object)
        {
            Posted posted;
            posted.name = name;
            // Only a dictionary payload is read. Any other object, or none, gives an entry with no
            // values, and a value that is not a string is stored as "<not a string>".
            if (auto* dict = dynamic_cast<engine::__Dictionary*>(object)) {
                for (engine::DictElement* e = dict->getFirstElement(); e; e = e->getNext()) {
                    auto* s = dynamic_cast<engine::__String*>(e->getObject());
                    posted.values[e->getStrKey()] = s ? s->getString() : std::string("<not a string>");
                }
            }
            owner->_posted.push_back(std::move(posted));
        }
        NotificationLog* owner;
        std::string name;
    };

    std::vector<Observer*> _observers;
    std::vector<Posted> _posted;
};

} // namespace net_test
