// The match part's rules, seen without a socket: who may relay, who may accept, and who goes
// when a player relays too much or an invitee leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/broker_support/DeskBench.h"

using namespace brokerwire;
using broker_test::DeskBench;

namespace {

// Builds a Data message carrying the given number of bytes, each set to 7; only the size matters,
// since the relay allowance below is counted in bytes (900, then 200, against a burst of 1000).
Message data(size_t bytes)
{
    Message m;
    m.op = Opcode::Data;
    m.data.assign(bytes, 7);
    return m;
}

// Builds an Invite naming the invitee by its signed-in player id, in group "0" unless another
// group is given.
Message invitation(const Member& invitee, const std::string& group = "0")
{
    Message m;
    m.op = Opcode::Invite;
    m.playerId = invitee.signIn.playerId();
    m.group = group;
    return m;
}

// Checks only the most recent message sent to m, so an error followed by any later message would
// fail here; the error's text is printed when the code differs.
void expectError(const DeskBench& bench, const Member& m, ErrorCode code)
{
    const Message got = bench.last(m);
    EXPECT_EQ(got.op, Opcode::Error);
    EXPECT_EQ(got.code, code) << got.text;
}

} // namespace

TEST(MatchDesk, ARelayFromAPlayerNotInAMatchIsRefusedAndReachesNobody)
{
    DeskBench bench;
    Member& ann = bench.signedIn(freshSecret(), "Ann");
    Member& bob = bench.signedIn(freshSecret(), "Bob");
    Member& cid = bench.signedIn(freshSecret(), "Cid");
    // Bob's count before the refused relay, so the test can show that nothing reached him.
    const size_t bobHeard = bench.sentCount(bob);

    bench.matches.relay(ann, data(8));
    expectError(bench, ann, ErrorCode::NotInMatch);
    EXPECT_EQ(bench.sentCount(bob), bobHeard);

    // Two players looking in the same group "g" are paired; after Bob's find, Ann is in a match
    // and has been told Matched.
    bench.matches.find(ann, "g");
    bench.matches.find(bob, "g");
    ASSERT_TRUE(ann.match.inMatch());
    EXPECT_EQ(bench.last(ann).op, Opcode::Matched);
    // Baseline for Ann, so the next relay must add exactly one message, the Relayed from Bob.
    const size_t annHeard = bench.sentCount(ann);
    bench.matches.relay(bob, data(8));
    EXPECT_EQ(bench.last(ann).op, Opcode::Relayed);
    EXPECT_EQ(bench.last(ann).playerId, bob.signIn.playerId());
    EXPECT_EQ(bench.sentCount(ann), annHeard + 1);
    // A player outside the match still reaches nobody in it.
    bench.matches.relay(cid, data(8));
    // Cid is refused, and Ann's count is unchanged, so the refusal did not leak into the match.
    expectError(bench, cid, ErrorCode::NotInMatch);
    EXPECT_EQ(bench.sentCount(ann), annHeard + 1);

    // Once its partner left, the match is over for the one who stayed too.
    bench.matches.leave(bob);
    // Bob's leave tells Ann through PeerState, and her next relay is refused as if she had never
    // been matched.
    EXPECT_EQ(bench.last(ann).op, Opcode::PeerState);
    bench.matches.relay(ann, data(8));
    expectError(bench, ann, ErrorCode::NotInMatch);
}

// Each way an accept finds no invitation standing for the one who accepts.
struct NoInvitation
{
    const char* name;
    // Runs before Bob (the accepter) accepts Ann (the inviter); Cid is the other player some rows
    // use.
    void (*before)(DeskBench& bench, Member& inviter, Member& accepter, Member& other);
};

// Each row leaves Bob with no standing invitation from Ann, each in its own way.
const NoInvitation kNoInvitations[] = {
    {"never invited", [](DeskBench&, Member&, Member&, Member&) {}},
    {"another player invited",
     [](DeskBench& bench, Member& inviter, Member&, Member& other) { bench.matches.invite(inviter, invitation(other)); }},
    {"invitation declined",
     [](DeskBench& bench, Member& inviter, Member& accepter, Member&) {
         // A decline names the inviter whose invitation it answers by the inviter's player id.
         bench.matches.invite(inviter, invitation(accepter));
         Message no;
         no.op = Opcode::Decline;
         no.playerId = inviter.signIn.playerId();
         bench.matches.decline(accepter, no);
     }},
    {"inviter went looking for a match",
     [](DeskBench& bench, Member& inviter, Member& accepter, Member&) {
         bench.matches.invite(inviter, invitation(accepter));
         // Ann's own search for a match makes her earlier invitation of Bob stop standing.
         bench.matches.find(inviter, "g");
     }},
};

TEST(MatchDesk, AnAcceptWithoutAStandingInvitationIsRefused)
{
    // A fresh DeskBench for each row keeps one row's invitations from carrying into the next;
    // SCOPED_TRACE names the row in any failure.
    for (const NoInvitation& row : kNoInvitations) {
        SCOPED_TRACE(row.name);
        DeskBench bench;
        Member& ann = bench.signedIn(freshSecret(), "Ann");
        Member& bob = bench.signedIn(freshSecret(), "Bob");
        Member& cid = bench.signedIn(freshSecret(), "Cid");
        row.before(bench, ann, bob, cid);
        bench.matches.accept(bob, ann.signIn.playerId());
        expectError(bench, bob, ErrorCode::InviteGone);
        EXPECT_FALSE(ann.match.inMatch());
        EXPECT_FALSE(bob.match.inMatch());
    }
    // The invitation itself is accepted.
    DeskBench bench;
    Member& ann = bench.signedIn(freshSecret(), "Ann");
    Member& bob = bench.signedIn(freshSecret(), "Bob");
    bench.matches.invite(ann, invitation(bob));
    EXPECT_EQ(bench.last(bob).op, Opcode::Invited);
    bench.matches.accept(bob, ann.signIn.playerId());
    EXPECT_EQ(bench.last(ann).op, Opcode::Matched);
    EXPECT_EQ(bench.last(bob).op, Opcode::Matched);
    EXPECT_EQ(ann.match.matchId(), bob.match.matchId());
}

TEST(MatchDesk, ARelayBeyondItsAllowanceDismissesTheSenderNotItsPartner)
{
    // A small burst and a slow refill, so two relays from Ann are enough for the second to go past
    // her allowance.
    MatchDesk::Limits limits;
    limits.relayBurstBytes = 1000;
    limits.relayBytesPerSecond = 100;
    DeskBench bench(limits);
    Member& ann = bench.signedIn(freshSecret(), "Ann");
    Member& bob = bench.signedIn(freshSecret(), "Bob");
    bench.matches.find(ann, "g");
    bench.matches.find(bob, "g");
    ASSERT_TRUE(bob.match.inMatch());

    // 900 bytes fit in the 1000-byte burst and are relayed to Bob.
    bench.matches.relay(ann, data(900));
    EXPECT_EQ(bench.last(bob).op, Opcode::Relayed);
    // A second later 100 bytes have come back: not enough for 200 more.
    bench.clock += 1;
    const size_t bobHeard = bench.sentCount(bob);
    bench.matches.relay(ann, data(200));
    // Dismissal is seen through the bench's closed serials: the sender's connection is closed, the
    // partner's is not.
    EXPECT_EQ(bench.closed.count(ann.serial), 1u);
    EXPECT_EQ(bench.closed.count(bob.serial), 0u);
    // The partner hears that the match ended, not the flood.
    EXPECT_EQ(bench.sentCount(bob), bobHeard + 1);
    EXPECT_EQ(bench.last(bob).op, Opcode::PeerState);
    EXPECT_FALSE(bob.match.inMatch());
}

TEST(MatchDesk, AnInviteeThatLeavesEndsTheInvitersWaitAndItsLateAcceptStartsNothing)
{
    DeskBench bench;
    // Bob's secret is kept so that he can sign in again below as the same player.
    const std::vector<uint8_t> bobSecret = freshSecret();
    Member& ann = bench.signedIn(freshSecret(), "Ann");
    Member& bob = bench.signedIn(bobSecret, "Bob");
    bench.matches.invite(ann, invitation(bob));
    // Bob's connection goes while Ann waits on her invitation; Ann is told NoSuchPlayer.
    bench.goes(bob);
    expectError(bench, ann, ErrorCode::NoSuchPlayer);

    // A new member for Bob's second sign-in: the invitation did not survive his leaving, so his
    // accept finds none.
    Member& bobAgain = bench.signedIn(bobSecret, "Bob");
    bench.matches.accept(bobAgain, ann.signIn.playerId());
    expectError(bench, bobAgain, ErrorCode::InviteGone);
    EXPECT_FALSE(ann.match.inMatch());
}

// Each way an invitation stops standing while its invitee has not answered: the invitee hears
// of it at once (its offer goes), or not at all where it answered itself or plays its inviter.
struct InvitationEnd
{
    const char* name;
    // Called after Ann has invited Bob and Bob has been told Invited; Cid is the other player some
    // rows need.
    void (*end)(DeskBench& bench, Member& inviter, Member& invitee, Member& other);
    // Whether Bob should be sent exactly one Uninvited (true) or none (false).
    bool inviteeTold;
};

const InvitationEnd kInvitationEnds[] = {
    {"inviter cancelled", [](DeskBench& bench, Member& inviter, Member&, Member&) { bench.matches.stopWaiting(inviter); },
     true},
    {"inviter invited another",
     [](DeskBench& bench, Member& inviter, Member&, Member& other) { bench.matches.invite(inviter, invitation(other)); },
     true},
    {"inviter went looking for a match",
     [](DeskBench& bench, Member& inviter, Member&, Member&) { bench.matches.find(inviter, "g"); }, true},
    {"inviter left", [](DeskBench& bench, Member& inviter, Member&, Member&) { bench.matches.leave(inviter); }, true},
    {"inviter accepted another's invitation",
     [](DeskBench& bench, Member& inviter, Member&, Member& other) {
         // Ann accepts Cid's invitation and enters a match, which ends her own invitation of Bob.
         bench.matches.invite(other, invitation(inviter));
         bench.matches.accept(inviter, other.signIn.playerId());
     },
     true},
    {"invitee declined",
     [](DeskBench& bench, Member& inviter, Member& invitee, Member&) {
         Message no;
         no.op = Opcode::Decline;
         no.playerId = inviter.signIn.playerId();
         bench.matches.decline(invitee, no);
     },
     false},
    {"invitee accepted",
     [](DeskBench& bench, Member& inviter, Member& invitee, Member&) {
         bench.matches.accept(invitee, inviter.signIn.playerId());
     },
     false},
};

TEST(MatchDesk, AnInviteeHearsAtOnceThatItsInvitationStandsNoMore)
{
    for (const InvitationEnd& row : kInvitationEnds) {
        SCOPED_TRACE(row.name);
        DeskBench bench;
        Member& ann = bench.signedIn(freshSecret(), "Ann");
        Member& bob = bench.signedIn(freshSecret(), "Bob");
        Member& cid = bench.signedIn(freshSecret(), "Cid");
        bench.matches.invite(ann, invitation(bob));
        ASSERT_EQ(bench.last(bob).op, Opcode::Invited);
        const size_t heard = bench.sentCount(bob);
        row.end(bench, ann, bob, cid);
        // Counts the Uninvited messages among those sent to Bob after the Invited, reading them by
        // index from the bench's per-serial log; each must name Ann as the inviter.
        size_t gone = 0;
        for (size_t i = heard; i < bench.sentCount(bob); ++i) {
            const Message m = bench.sent.at(bob.serial).at(i);
            if (m.op == Opcode::Uninvited) {
                ++gone;
                EXPECT_EQ(m.playerId, ann.signIn.playerId());
            }
        }
        EXPECT_EQ(gone, row.inviteeTold ? 1u : 0u);
    }
}

// Inviting the same player again after calling the first invitation off: the invitee hears the
// first go before the second comes, so only the new offer is on its screen.
TEST(MatchDesk, ACalledOffInvitationIsGoneBeforeTheNextOneArrives)
{
    DeskBench bench;
    Member& ann = bench.signedIn(freshSecret(), "Ann");
    Member& bob = bench.signedIn(freshSecret(), "Bob");
    bench.matches.invite(ann, invitation(bob));
    const size_t heard = bench.sentCount(bob);
    bench.matches.stopWaiting(ann);
    bench.matches.invite(ann, invitation(bob));
    // Exactly two new messages for Bob, and their order is checked: the first invitation's
    // Uninvited, then the new Invited.
    ASSERT_EQ(bench.sentCount(bob), heard + 2);
    EXPECT_EQ(bench.sent.at(bob.serial).at(heard).op, Opcode::Uninvited);
    EXPECT_EQ(bench.sent.at(bob.serial).at(heard + 1).op, Opcode::Invited);
}
