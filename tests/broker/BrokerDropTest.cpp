// A client dropped in the middle of a round, while that round's output goes out: whoever it
// leaves behind is told, in the same round, and the round goes on with everyone else.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/broker_support/SteppedBroker.h"
#include "tests/broker_support/WireClient.h"

using namespace brokerwire;
using broker_test::SteppedBroker;
using broker_test::waitDelivered;
using broker_test::WireClient;

namespace {

// The state of the broker's side of the connection from `clientPort`, as /proc/net/tcp gives it
// (1: established); -1 when it is not listed.
int brokerSideState(uint16_t brokerPort, uint16_t clientPort)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const auto portOf = [](const std::string& address) {
            const size_t colon = address.find(':');
            return colon == std::string::npos ? -1 : std::stoi(address.substr(colon + 1), nullptr, 16);
        };
        if (portOf(local) == brokerPort && portOf(remote) == clientPort)
            return std::stoi(state, nullptr, 16);
    }
    return -1;
}

// Until the reset of the connection from `clientPort` has reached the broker's side.
void waitResetSeen(uint16_t brokerPort, uint16_t clientPort)
{
    for (int waited = 0; waited < broker_test::kWaitMs; ++waited) {
        if (brokerSideState(brokerPort, clientPort) != 1)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

uint16_t localPort(const WireClient& c)
{
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    ::getsockname(c.fd(), reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

} // namespace

TEST(BrokerDrops, APlayerWhoseAnswerCannotBeWrittenIsDroppedAndItsPartnerAndInvitersAreToldThatRound)
{
    SteppedBroker broker;
    broker.serveFreely();
    const auto signedIn = [&](const std::string& id) {
        auto c = std::make_unique<WireClient>(broker.port());
        EXPECT_TRUE(c->signIn(id, ""));
        return c;
    };
    // The player who goes, in a match, with players waiting for its answer to their
    // invitations; and a match that came later, relaying in the same round.
    auto gone = signedIn("gone");
    auto partner = signedIn("partner");
    ASSERT_TRUE(matched(*gone, *partner));
    auto q = signedIn("q");
    auto r = signedIn("r");
    ASSERT_TRUE(matched(*q, *r));
    std::vector<std::unique_ptr<WireClient>> inviters;
    for (int i = 0; i < 8; ++i) {
        inviters.push_back(signedIn("inviter" + std::to_string(i)));
        inviters.back()->invite("gone", "0");
        ASSERT_TRUE(inviters.back()->sync());
    }
    broker.pause();

    // Its heartbeat arrives with its reset: the broker reads the one, and finds the other only
    // when it writes the answer, among the round's output.
    Message beat;
    beat.op = Opcode::Heartbeat;
    gone->send(beat);
    waitDelivered(*gone);
    linger reset{1, 0};
    ASSERT_EQ(::setsockopt(gone->fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof(reset)), 0);
    const uint16_t gonePort = localPort(*gone);
    ASSERT_EQ(brokerSideState(broker.port(), gonePort), 1);
    gone->close();
    waitResetSeen(broker.port(), gonePort);
    r->data({9});
    waitDelivered(*r);
    ASSERT_TRUE(broker.server().pollOnce(1000));

    Message m;
    ASSERT_TRUE(partner->receive(m));
    EXPECT_EQ(m.op, Opcode::PeerState);
    EXPECT_EQ(m.playerId, "gone");
    EXPECT_FALSE(m.connected);
    ASSERT_TRUE(q->receive(m));
    EXPECT_EQ(m.op, Opcode::Relayed);
    for (auto& inviter : inviters) {
        ASSERT_TRUE(inviter->receive(m));
        EXPECT_EQ(m.op, Opcode::Error);
        EXPECT_EQ(m.code, ErrorCode::NoSuchPlayer);
    }
    broker.serveFreely();
    EXPECT_TRUE(partner->sync());
    EXPECT_TRUE(r->sync());
}
