/*
 * Builds the broker's players, score desk, sign-in, presence, match and score parts around one
 * BrokerLink whose callbacks it fills with in-memory versions. Members live in a map by serial,
 * each message sent to an open member is added to its list in sent, and now returns clock, which
 * tests move by hand. signedIn takes a new connection through Hello, Challenge and Proof, then
 * polls the score desk until the key write is answered. goes marks a connection closed once and
 * tells the match and sign-in parts; after that, nothing more is recorded for it.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "broker/server/BrokerLink.h"
#include "broker/server/MatchDesk.h"
#include "broker/server/Players.h"
#include "broker/server/PresenceDesk.h"
#include "broker/server/ScoreCounter.h"
#include "broker/server/ScoreDesk.h"
#include "broker/server/SignInDesk.h"
#include "broker/wire/BrokerWire.h"
#include "broker/wire/SignInProof.h"
#include "tests/broker_support/WireClient.h"

namespace broker_test {

// The broker's parts without its loop: members kept in memory, what each is sent recorded, and a
// clock the test moves. The link is filled in the way the loop fills it, so a part's decisions are
// seen without a socket.
class DeskBench
{
public:
    // Members are made in the order they are declared: link comes before the parts that are handed
    // it, and matches comes before scores, which uses its ledger. The link's callbacks are set in
    // the body, after the parts are built but before any part is used.
    explicit DeskBench(const MatchDesk::Limits& matchLimits = MatchDesk::Limits(),
                       const PlayerAllowances::Rates& rates = PlayerAllowances::Rates())
        : players(rates, 20), desk(100, 16), signIns(false, players, desk, link), presence(players, link),
          matches(matchLimits, players, link),
          scores(ScoreCounter::Limits(), desk, matches.table().ledger(), players, link)
    {
        // Tests move time by changing clock.
        link.now = [this] { return clock; };
        link.wallNow = [] { return int64_t{1700000000}; };
        // Null for a serial that was never connected.
        link.member = [this](uint64_t serial) -> Member* {
            auto it = _members.find(serial);
            return it == _members.end() ? nullptr : it->second.get();
        };
        link.isOpen = [this](const Member& m) { return closed.count(m.serial) == 0; };
        // Only a member still open counts as signed in under the id.
        link.signedInAs = [this](const std::string& id) -> Member* {
            Member* m = link.member(players.serialOf(id));
            return m && link.isOpen(*m) ? m : nullptr;
        };
        // Messages to a closed member are dropped, so its last message stays the one it was sent
        // before it went.
        link.send = [this](Member& to, const brokerwire::Message& m) {
            if (link.isOpen(to))
                sent[to.serial].push_back(m);
        };
        link.sendError = [this](Member& to, brokerwire::ErrorCode code, const char* text) {
            brokerwire::Message m;
            m.op = brokerwire::Opcode::Error;
            m.code = code;
            m.text = text;
            link.send(to, m);
        };
        link.dismiss = [this](Member& who, brokerwire::ErrorCode code, const char* text) {
            link.sendError(who, code, text);
            goes(who);
        };
        // Every member shares one address and its networks.
        link.addressOf = [this](const Member&) -> const std::string& { return _address; };
        link.networksOf = [this](const Member&) -> const std::vector<NetworkPrefix>& { return _networks; };
        link.queuedOutput = [](const Member&) { return size_t{0}; };
        link.challenged = [](Member&) {};
        link.proven = [](Member&) { return true; };
        link.signedIn = [](Member&) {};
        EXPECT_TRUE(brokerwire::signInCryptoReady());
        EXPECT_TRUE(desk.start([] {}));
    }

    // A new connection, signed in with the secret's key (its first sign-in stores the key).
    Member& signedIn(const std::vector<uint8_t>& secret, const std::string& alias)
    {
        Member& m = connect();
        const std::vector<uint8_t> key = brokerwire::publicKeyFor(secret);
        const std::string id = brokerwire::playerIdForKey(key);
        brokerwire::Message hello;
        hello.op = brokerwire::Opcode::Hello;
        hello.playerId = id;
        hello.alias = alias;
        hello.data = key;
        signIns.hello(m, hello);
        const brokerwire::Message challenge = last(m);
        EXPECT_EQ(challenge.op, brokerwire::Opcode::Challenge);
        brokerwire::Message proof;
        proof.op = brokerwire::Opcode::Proof;
        proof.data = brokerwire::signChallenge(secret, challenge.data, id);
        signIns.proof(m, proof);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        // Bounded by kWaitMs. Finished jobs that belong to other members are taken here and
        // dropped.
        while (m.signIn.stage() == SignInStage::Storing && std::chrono::steady_clock::now() < deadline) {
            for (const ScoreWriter::Job& job : desk.takeDone()) {
                if (job.owner == m.serial)
                    signIns.keyStored(m, job.write.keyResult);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(m.signIn.signedIn());
        EXPECT_EQ(last(m).op, brokerwire::Opcode::Welcome);
        return m;
    }

    Member& connect()
    {
        // Each member is kept behind its own pointer in the map, so the references handed out stay
        // valid as more are added.
        auto m = std::make_unique<Member>();
        m->serial = _nextSerial++;
        Member& added = *m;
        _members.emplace(added.serial, std::move(m));
        matches.joined(added);
        return added;
    }

    // The connection goes, as the loop lets it go.
    void goes(Member& m)
    {
        // insert fails for a serial already closed, so a second goes does nothing.
        if (!closed.insert(m.serial).second)
            return;
        matches.leave(m);
        // inviteeLeft is called only when the sign-in part reports that the member had signed in.
        if (signIns.left(m))
            matches.inviteeLeft(m.signIn.playerId());
    }

    // What the member was sent last (a default message when nothing).
    brokerwire::Message last(const Member& m) const
    {
        auto it = sent.find(m.serial);
        return it == sent.end() || it->second.empty() ? brokerwire::Message() : it->second.back();
    }
    size_t sentCount(const Member& m) const
    {
        auto it = sent.find(m.serial);
        return it == sent.end() ? 0 : it->second.size();
    }

    BrokerLink link;
    // The clock starts at 1000.
    double clock = 1000;
    std::set<uint64_t> closed;
    std::map<uint64_t, std::vector<brokerwire::Message>> sent;
    Players players;
    ScoreDesk desk;
    SignInDesk signIns;
    PresenceDesk presence;
    MatchDesk matches;
    ScoreCounter scores;

private:
    std::map<uint64_t, std::unique_ptr<Member>> _members;
    uint64_t _nextSerial = 1;
    std::string _address = "127.0.0.1";
    std::vector<NetworkPrefix> _networks = addressPrefixes("127.0.0.1");
};

} // namespace broker_test
