#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "broker/wire/SignInProof.h"
#include "services/net/BrokerClient.h"
#include "tests/broker_support/WireClient.h"

using brokerwire::Message;
using brokerwire::Opcode;
using broker_test::BrokerThread;

namespace {

struct RecordingListener : BrokerClient::Listener
{
    std::vector<std::string> events;
    std::vector<Message> messages;
    void brokerSignedIn() override { events.push_back("signed in"); }
    void brokerSignInFailed(const std::string&) override { events.push_back("sign-in failed"); }
    void brokerConnectionLost() override { events.push_back("lost"); }
    void brokerMessage(const Message& m) override
    {
        events.push_back("message");
        messages.push_back(m);
    }
};

struct ManualClock
{
    double now = 1000;
    std::function<double()> function()
    {
        return [this] { return now; };
    }
};

BrokerClient::Config configFor(uint16_t port, const std::string& id, ManualClock* clock = nullptr)
{
    BrokerClient::Config c;
    c.port = port;
    c.playerId = id;
    c.alias = "alias of " + id;
    c.secret = broker_test::WireClient::secretFor(id);
    if (clock)
        c.clock = clock->function();
    return c;
}

// Polls until the condition holds; the bound is real time and generous. The broker serves on
// another thread, so the client's socket work needs it to have run.
bool pollUntil(const std::function<bool()>& done, const std::vector<BrokerClient*>& clients)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(broker_test::kWaitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        for (BrokerClient* c : clients)
            c->poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A broker made by hand on loopback: it listens and accepts nothing until a test has it
// welcome a client, and then reads nothing more, so the test holds the other end.
struct HandMadeBroker
{
    int fd = -1;
    int peer = -1;
    uint16_t port = 0;
    bool listening = false;

    // `receiveBuffer` > 0 sets the accepted socket's receive buffer, for a slow reader.
    explicit HandMadeBroker(int receiveBuffer = 0)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (receiveBuffer > 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
        listening = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                    ::listen(fd, 4) == 0 && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        port = ntohs(address.sin_port);
    }
    ~HandMadeBroker()
    {
        if (peer >= 0)
            ::close(peer);
        ::close(fd);
    }

    // Takes the started client's connection, welcomes it as `id` whatever it says, and polls
    // it until it is ready; false when that does not happen.
    bool welcome(BrokerClient& client, const std::string& id)
    {
        client.poll();
        peer = ::accept(fd, nullptr, nullptr);
        if (peer < 0)
            return false;
        Message welcome;
        welcome.op = Opcode::Welcome;
        welcome.playerId = id;
        const std::vector<uint8_t> frame = brokerwire::encode(welcome);
        if (::send(peer, frame.data(), frame.size(), 0) != static_cast<ssize_t>(frame.size()))
            return false;
        return pollUntil([&] { return client.isReady(); }, {&client});
    }
};

TEST(BrokerClient, SignsInAndExchangesMessages)
{
    BrokerThread broker;
    RecordingListener la, lb;
    BrokerClient a(configFor(broker.port(), "a"));
    BrokerClient b(configFor(broker.port(), "b"));
    a.setListener(&la);
    b.setListener(&lb);
    EXPECT_FALSE(a.send(Message())) << "nothing goes out before sign-in";
    a.start();
    b.start();
    EXPECT_EQ(a.state(), BrokerClient::State::Connecting) << "start itself does no socket work";
    ASSERT_TRUE(pollUntil([&] { return a.isReady() && b.isReady(); }, {&a, &b}));
    EXPECT_EQ(la.events, std::vector<std::string>{"signed in"});

    Message find;
    find.op = Opcode::Find;
    find.group = "0";
    ASSERT_TRUE(a.send(find));
    ASSERT_TRUE(b.send(find));
    ASSERT_TRUE(pollUntil([&] { return la.messages.size() == 1 && lb.messages.size() == 1; }, {&a, &b}));
    EXPECT_EQ(la.messages[0].op, Opcode::Matched);
    EXPECT_EQ(la.messages[0].peers.at(0).alias, "alias of b");
    EXPECT_EQ(lb.messages[0].peers.at(0).playerId, "a");
}

TEST(BrokerClient, PollingNeverWaitsForASilentBrokerAndGivesUpInTime)
{
    HandMadeBroker silent;
    ASSERT_TRUE(silent.listening);
    ManualClock clock;
    RecordingListener listener;
    BrokerClient client(configFor(silent.port, "a", &clock));
    client.setListener(&listener);
    client.start();
    // The connection is made by the kernel's backlog; the hello goes unanswered. Each poll
    // returns at once (a poll that waited would never let this loop end).
    for (int i = 0; i < 2000; ++i)
        client.poll();
    EXPECT_EQ(client.state(), BrokerClient::State::Greeting);
    EXPECT_TRUE(listener.events.empty());
    clock.now += client.config().connectTimeout + 0.1;
    client.poll();
    EXPECT_EQ(client.state(), BrokerClient::State::Waiting) << "to try again later";
    EXPECT_EQ(listener.events, std::vector<std::string>{"sign-in failed"});
}

TEST(BrokerClient, PollingNeverWaitsForABrokerThatStopsReading)
{
    // A hand-made broker: it welcomes the client and then never reads again.
    HandMadeBroker broker;
    ASSERT_TRUE(broker.listening);
    ManualClock clock;
    BrokerClient::Config config = configFor(broker.port, "a", &clock);
    config.maxPendingOutput = 64 * 1024;
    BrokerClient client(config);
    client.start();
    ASSERT_TRUE(broker.welcome(client, "a"));

    Message data;
    data.op = Opcode::Data;
    data.data.assign(brokerwire::kMaxDataBytes, 0x5A);
    int accepted = 0;
    bool refused = false;
    // Far more than the socket buffers and the output limit hold together.
    for (int i = 0; i < 20000 && !refused; ++i) {
        refused = !client.send(data);
        accepted += refused ? 0 : 1;
        client.poll();
    }
    EXPECT_TRUE(refused) << "a full queue refuses instead of growing or waiting";
    EXPECT_GT(accepted, 0);
    EXPECT_TRUE(client.isReady());
}

// What a process's descriptor refers to ("pipe:[N]", a path, "socket:[N]").
std::string descriptorTarget(pid_t pid, int fd)
{
    std::error_code error;
    const auto target = std::filesystem::read_symlink(
        "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error);
    return error ? std::string() : target.string();
}

std::vector<std::string> descriptorTargets(pid_t pid)
{
    std::vector<std::string> targets;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
        targets.push_back(descriptorTarget(pid, std::stoi(entry.path().filename().string())));
    return targets;
}

TEST(BrokerClient, StartsTheBrokerWhenNoneAnswers)
{
    const uint16_t port = broker_test::freePort();
    BrokerClient::Config config = configFor(port, "a");
    config.brokerPath = LINEHEROES_BROKER_PATH;
    std::string dataDir = ::testing::TempDir() + "started-broker-XXXXXX";
    ASSERT_NE(::mkdtemp(dataDir.data()), nullptr);
    config.brokerDataPath = dataDir + "/broker.sqlite";
    config.connectTimeout = broker_test::kWaitMs / 1000.0;
    // A descriptor the game holds open without close-on-exec, as a parent's output pipe may be.
    int inherited[2] = {-1, -1};
    ASSERT_EQ(::pipe(inherited), 0);
    RecordingListener listener;
    BrokerClient client(config);
    client.setListener(&listener);
    client.start();
    ASSERT_TRUE(pollUntil([&] { return client.isReady() || client.state() == BrokerClient::State::Failed; }, {&client}));
    const pid_t pid = client.startedBrokerPid();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(client.isReady());
    // The broker holds none of them: only its own, the null device and what it opened itself.
    const std::string pipeName = descriptorTarget(::getpid(), inherited[1]);
    ASSERT_EQ(pipeName.rfind("pipe:", 0), 0u) << pipeName;
    for (const std::string& target : descriptorTargets(pid))
        EXPECT_NE(target, pipeName) << "the broker kept the game's pipe";
    ::close(inherited[0]);
    ::close(inherited[1]);

    // It is a broker for everyone on that port, and a second client starts no other.
    BrokerClient::Config second = configFor(port, "b");
    second.brokerPath = LINEHEROES_BROKER_PATH;
    BrokerClient other(second);
    other.start();
    ASSERT_TRUE(pollUntil([&] { return other.isReady(); }, {&other}));
    EXPECT_EQ(other.startedBrokerPid(), -1);

    ::kill(pid, SIGTERM);
    ASSERT_TRUE(pollUntil([&] { return client.startedBrokerStatus() >= 0; }, {&client}));
    EXPECT_EQ(client.startedBrokerStatus(), 0);
    // It kept its players in the file it was given.
    EXPECT_EQ(::access(config.brokerDataPath.c_str(), F_OK), 0);
}

struct ReasonListener : RecordingListener
{
    std::vector<std::string> reasons;
    void brokerSignInFailed(const std::string& reason) override
    {
        RecordingListener::brokerSignInFailed(reason);
        reasons.push_back(reason);
    }
};

// A directory only this user may enter, as the game's settings make for the user's own broker.
std::string privateRuntimeDir()
{
    std::string dir = ::testing::TempDir() + "own-broker-XXXXXX";
    if (!::mkdtemp(dir.data()))
        return std::string();
    ::chmod(dir.c_str(), 0700);
    return dir;
}

TEST(BrokerClient, StartsTheUsersOwnBrokerOnASocketFileOnlyTheyCanReach)
{
    const std::string dir = privateRuntimeDir();
    ASSERT_FALSE(dir.empty());
    BrokerClient::Config config = configFor(0, "a");
    config.socketPath = dir + "/broker.sock";
    config.brokerLogPath = dir + "/broker.log";
    config.brokerPath = LINEHEROES_BROKER_PATH;
    config.brokerDataPath = dir + "/broker.sqlite";
    config.connectTimeout = broker_test::kWaitMs / 1000.0;
    RecordingListener listener;
    BrokerClient client(config);
    client.setListener(&listener);
    client.start();
    ASSERT_TRUE(pollUntil([&] { return client.isReady() || client.state() == BrokerClient::State::Failed; }, {&client}));
    const pid_t pid = client.startedBrokerPid();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(client.isReady());
    // No port: only the socket file, which only this user can open.
    struct stat st;
    ASSERT_EQ(::lstat(config.socketPath.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u);
    std::string said;
    std::ifstream log(config.brokerLogPath);
    std::getline(log, said);
    EXPECT_EQ(said, "lineheroes-broker: listening on " + config.socketPath);

    // A second game of the same user finds it there and starts no other.
    BrokerClient::Config second = configFor(0, "b");
    second.socketPath = config.socketPath;
    second.brokerPath = LINEHEROES_BROKER_PATH;
    BrokerClient other(second);
    other.start();
    ASSERT_TRUE(pollUntil([&] { return other.isReady(); }, {&other}));
    EXPECT_EQ(other.startedBrokerPid(), -1);

    ::kill(pid, SIGTERM);
    ASSERT_TRUE(pollUntil([&] { return client.startedBrokerStatus() >= 0; }, {&client}));
    EXPECT_EQ(client.startedBrokerStatus(), 0);
    EXPECT_EQ(client.startedBrokerFailure(), "");
    // It took its socket file with it.
    EXPECT_NE(::lstat(config.socketPath.c_str(), &st), 0);
}

// A broker the game starts that cannot run (its data file damaged) stops at once; its reason is
// what the game reports, not that no broker answers.
TEST(BrokerClient, TheReasonAStartedBrokerStoppedForIsTheSignInFailure)
{
    const std::string dir = privateRuntimeDir();
    ASSERT_FALSE(dir.empty());
    BrokerClient::Config config = configFor(0, "a");
    config.socketPath = dir + "/broker.sock";
    config.brokerLogPath = dir + "/broker.log";
    config.brokerPath = LINEHEROES_BROKER_PATH;
    config.brokerDataPath = dir + "/broker.sqlite";
    {
        std::ofstream damaged(config.brokerDataPath, std::ios::binary);
        damaged << std::string(4096, 'x');
    }
    config.connectTimeout = 1.0;
    ReasonListener listener;
    BrokerClient client(config);
    client.setListener(&listener);
    client.start();
    ASSERT_TRUE(pollUntil([&] { return !listener.reasons.empty(); }, {&client}));
    EXPECT_GT(client.startedBrokerStatus(), 0);
    const std::string& reason = listener.reasons.front();
    EXPECT_EQ(reason, client.startedBrokerFailure());
    EXPECT_EQ(reason.rfind("the match broker stopped: cannot use " + config.brokerDataPath, 0), 0u) << reason;
    // The damaged file is left as it was, for the player to keep or remove.
    EXPECT_EQ(std::filesystem::file_size(config.brokerDataPath), 4096u);
}

TEST(BrokerClient, WithoutABrokerSignInFailsOnceAndIsTriedAgainUntilOneAnswers)
{
    const uint16_t port = broker_test::freePort();
    ManualClock clock;
    RecordingListener listener;
    BrokerClient::Config config = configFor(port, "a", &clock);
    config.reconnectDelay = 1.0;
    BrokerClient client(config);
    client.setListener(&listener);
    client.start();
    for (int i = 0; i < 10 && listener.events.empty(); ++i) {
        client.poll();
        clock.now += 1.0;
    }
    EXPECT_EQ(listener.events, std::vector<std::string>{"sign-in failed"});
    EXPECT_EQ(client.startedBrokerPid(), -1);
    EXPECT_EQ(client.state(), BrokerClient::State::Waiting);
    // Later rounds that find nobody are not told again.
    for (int i = 0; i < 40; ++i) {
        clock.now += 0.5;
        client.poll();
    }
    EXPECT_EQ(listener.events, std::vector<std::string>{"sign-in failed"});
    // A broker comes up: the next round signs in without anyone asking.
    BrokerThread broker(port);
    ASSERT_TRUE(pollUntil(
        [&] {
            clock.now += 0.5;
            return client.isReady();
        },
        {&client}));
    EXPECT_EQ(listener.events, (std::vector<std::string>{"sign-in failed", "signed in"}));
}

TEST(BrokerClient, AnIdHeldWithAnotherKeyIsRefusedAndTheSameKeyTakesItOver)
{
    BrokerThread broker;
    RecordingListener la, lb, lc;
    BrokerClient a(configFor(broker.port(), "same"));
    BrokerClient::Config otherKey = configFor(broker.port(), "same");
    otherKey.secret = broker_test::WireClient::secretFor("someone else");
    BrokerClient b(otherKey);
    a.setListener(&la);
    b.setListener(&lb);
    a.start();
    ASSERT_TRUE(pollUntil([&] { return a.isReady(); }, {&a}));
    b.start();
    ASSERT_TRUE(pollUntil([&] { return !lb.events.empty(); }, {&b}));
    EXPECT_EQ(lb.events, std::vector<std::string>{"sign-in failed"});
    EXPECT_EQ(b.state(), BrokerClient::State::Failed);
    EXPECT_TRUE(a.isReady());

    // The same player on a second connection (another machine with the same files) takes over;
    // the first one stops rather than taking the id back.
    BrokerClient c(configFor(broker.port(), "same"));
    c.setListener(&lc);
    c.start();
    ASSERT_TRUE(pollUntil([&] { return c.isReady() && a.state() == BrokerClient::State::Failed; }, {&a, &c}));
    EXPECT_EQ(la.events, (std::vector<std::string>{"signed in", "lost", "sign-in failed"}));
}

TEST(BrokerClient, AnIdTheBrokerWillNotTakeGivesWayToTheKeysOwnId)
{
    BrokerThread broker;
    // "taken" is held by another key; the random id is not held, and a broker never starts one.
    BrokerClient holder(configFor(broker.port(), "taken"));
    holder.start();
    ASSERT_TRUE(pollUntil([&] { return holder.isReady(); }, {&holder}));
    for (const std::string id : {"P00112233445566778899aabbccddeeff", "taken"}) {
        SCOPED_TRACE(id);
        BrokerClient::Config config = configFor(broker.port(), "player");
        config.playerId = id;
        config.keyPlayerId = brokerwire::playerIdForKey(brokerwire::publicKeyFor(config.secret));
        RecordingListener listener;
        BrokerClient client(config);
        client.setListener(&listener);
        client.start();
        ASSERT_TRUE(pollUntil([&] { return !listener.events.empty(); }, {&client}));
        // No refusal to tell: the player is signed in, under its key's own id.
        EXPECT_EQ(listener.events, std::vector<std::string>{"signed in"});
        EXPECT_EQ(client.playerId(), config.keyPlayerId);
        client.stop();

        // Without a key's own id to fall back on, the refusal stands.
        config.keyPlayerId.clear();
        RecordingListener refused;
        BrokerClient plain(config);
        plain.setListener(&refused);
        plain.start();
        ASSERT_TRUE(pollUntil([&] { return !refused.events.empty(); }, {&plain}));
        EXPECT_EQ(refused.events, std::vector<std::string>{"sign-in failed"});
    }
    EXPECT_TRUE(holder.isReady());
}

TEST(BrokerClient, AnswersTheBrokersPingSoAQuietPlayerStays)
{
    std::atomic<double> brokerTime{0};
    BrokerServer::Limits limits;
    limits.clock = [&] { return brokerTime.load(); };
    limits.tickMs = 5;
    limits.keepAliveSeconds = 30;
    BrokerThread broker(limits);
    RecordingListener listener;
    BrokerClient client(configFor(broker.port(), "a"));
    client.setListener(&listener);
    client.start();
    ASSERT_TRUE(pollUntil([&] { return client.isReady(); }, {&client}));
    broker_test::WireClient probe(broker.port());
    ASSERT_TRUE(probe.signIn("probe", ""));

    brokerTime = 40; // quiet since 0: pinged
    // The client answers the ping in the poll that reads it; the answer is then in the broker's
    // socket before the probe's question, so the broker has read it once that is answered.
    ASSERT_TRUE(pollUntil([&] { return client.pingsAnswered() >= 1; }, {&client}));
    ASSERT_TRUE(probe.sync());
    brokerTime = 65; // past twice the keep-alive since 0, not since the answer at 40
    ASSERT_TRUE(probe.sync());
    Message query;
    query.op = Opcode::QueryScores;
    query.leaderboard = "Korvanth.Easy";
    ASSERT_TRUE(client.send(query));
    ASSERT_TRUE(pollUntil([&] { return !listener.messages.empty() || !client.isReady(); }, {&client}));
    EXPECT_TRUE(client.isReady());
    ASSERT_EQ(listener.messages.size(), 1u) << "pings are answered inside the client, not passed on";
    EXPECT_EQ(listener.messages[0].op, Opcode::Scores);
}

// A host name is looked up on a thread of its own: polls go on while the lookup waits, and the
// client connects to what it found.
TEST(BrokerClient, LooksAHostNameUpOnAThreadOfItsOwnWhilePollsGoOn)
{
    BrokerThread broker;
    std::mutex mutex;
    std::condition_variable changed;
    bool answer = false;
    std::string askedHost;
    uint16_t askedPort = 0;
    std::thread::id lookupThread;
    BrokerClient::Config config = configFor(broker.port(), "a");
    config.host = "broker.lineheroes.test";
    config.lookUp = [&](const std::string& host, uint16_t port) {
        std::unique_lock<std::mutex> lock(mutex);
        askedHost = host;
        askedPort = port;
        lookupThread = std::this_thread::get_id();
        changed.notify_all();
        changed.wait(lock, [&] { return answer; });
        BrokerClient::Address address;
        BrokerClient::numericAddress("127.0.0.1", port, &address);
        return address;
    };
    RecordingListener listener;
    BrokerClient client(config);
    client.setListener(&listener);
    client.start();
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::milliseconds(broker_test::kWaitMs),
                                     [&] { return !askedHost.empty(); }));
    }
    EXPECT_EQ(askedHost, "broker.lineheroes.test");
    EXPECT_EQ(askedPort, broker.port());
    EXPECT_NE(lookupThread, std::this_thread::get_id());
    // The lookup is held: every poll returns, and the client is still connecting.
    for (int i = 0; i < 20; ++i)
        client.poll();
    EXPECT_EQ(client.state(), BrokerClient::State::Connecting);
    EXPECT_TRUE(listener.events.empty());
    {
        std::lock_guard<std::mutex> lock(mutex);
        answer = true;
    }
    changed.notify_all();
    ASSERT_TRUE(pollUntil([&] { return client.isReady(); }, {&client}));
    EXPECT_EQ(listener.events, std::vector<std::string>{"signed in"});
}

// The system's own resolver, on its thread, finds the local host; a name that has no address
// is a failed sign-in, told once.
TEST(BrokerClient, TheSystemsResolverFindsLocalhostAndANameWithoutAddressFails)
{
    BrokerThread broker;
    BrokerClient::Config config = configFor(broker.port(), "a");
    config.host = "localhost";
    RecordingListener listener;
    BrokerClient client(config);
    client.setListener(&listener);
    client.start();
    ASSERT_TRUE(pollUntil([&] { return client.isReady(); }, {&client}));
    EXPECT_EQ(listener.events, std::vector<std::string>{"signed in"});

    ManualClock clock;
    BrokerClient::Config unknown = configFor(broker.port(), "b", &clock);
    unknown.host = "no-such-broker.invalid";
    unknown.lookUp = [](const std::string&, uint16_t) { return BrokerClient::Address(); };
    RecordingListener unknownListener;
    BrokerClient lost(unknown);
    lost.setListener(&unknownListener);
    lost.start();
    ASSERT_TRUE(pollUntil(
        [&] {
            clock.now += 0.5;
            return !unknownListener.events.empty();
        },
        {&lost}));
    EXPECT_EQ(unknownListener.events, std::vector<std::string>{"sign-in failed"});
    EXPECT_FALSE(lost.isReady());
}

TEST(BrokerClient, ABrokerThatNeverQuiteCatchesUpCostsTheClientOnlyItsBacklog)
{
    HandMadeBroker broker(4096);
    ASSERT_TRUE(broker.listening);
    BrokerClient::Config config = configFor(broker.port, "a");
    config.maxPendingOutput = 1024 * 1024;
    BrokerClient client(config);
    client.start();
    ASSERT_TRUE(broker.welcome(client, "a"));

    Message data;
    data.op = Opcode::Data;
    data.data.assign(brokerwire::kMaxDataBytes, 0x5A);
    const size_t frameBytes = brokerwire::encode(data).size();
    // A backlog of about 600 kB, then the broker reads as much as is sent, for about 10 MB.
    for (int i = 0; i < 75; ++i)
        ASSERT_TRUE(client.send(data));
    client.poll();
    std::vector<uint8_t> sink(2 * frameBytes);
    size_t most = 0;
    for (int round = 0; round < 600; ++round) {
        ASSERT_TRUE(client.send(data));
        ASSERT_TRUE(client.send(data));
        size_t read = 0;
        while (read < sink.size()) {
            client.poll();
            ssize_t n = ::recv(broker.peer, sink.data(), sink.size() - read, MSG_DONTWAIT);
            if (n > 0)
                read += static_cast<size_t>(n);
        }
        client.poll();
        most = std::max(most, client.outputBytesHeld());
    }
    EXPECT_LT(most, 2u * 1024 * 1024);
    EXPECT_TRUE(client.isReady());
}

TEST(BrokerClient, ReconnectsAfterTheBrokerGoesWaitingLongerEachTime)
{
    ManualClock clock;
    RecordingListener listener;
    auto broker = std::make_unique<BrokerThread>();
    const uint16_t port = broker->port();
    BrokerClient::Config config = configFor(port, "a", &clock);
    config.reconnectDelay = 1.0;
    config.connectTimeout = 0.5;
    BrokerClient client(config);
    client.setListener(&listener);
    client.start();
    ASSERT_TRUE(pollUntil([&] { return client.isReady(); }, {&client}));

    broker.reset();
    ASSERT_TRUE(pollUntil([&] { return client.state() == BrokerClient::State::Waiting; }, {&client}));
    EXPECT_EQ(listener.events, (std::vector<std::string>{"signed in", "lost"}));
    // Nothing is tried before the delay; then attempts run until they time out, and the next
    // wait is twice as long.
    clock.now += 0.9;
    client.poll();
    EXPECT_EQ(client.state(), BrokerClient::State::Waiting);
    clock.now += 0.2;
    client.poll();
    EXPECT_EQ(client.state(), BrokerClient::State::Connecting);
    for (int i = 0; i < 20 && client.state() == BrokerClient::State::Connecting; ++i) {
        clock.now += 0.05;
        client.poll();
    }
    EXPECT_EQ(client.state(), BrokerClient::State::Waiting);
    clock.now += 1.9;
    client.poll();
    EXPECT_EQ(client.state(), BrokerClient::State::Waiting) << "the second wait is 2 s";

    broker = std::make_unique<BrokerThread>(port);
    clock.now += 0.2;
    ASSERT_TRUE(pollUntil([&] { return client.isReady(); }, {&client}));
    EXPECT_EQ(listener.events, (std::vector<std::string>{"signed in", "lost", "signed in"}));
}

} // namespace

namespace {

// The frames the hand-made broker's end holds by now (waiting up to a while for the first).
std::vector<Message> framesAt(int fd)
{
    std::vector<Message> out;
    brokerwire::FrameReader reader;
    uint8_t buffer[4096];
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, broker_test::kWaitMs) <= 0)
        return out;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n <= 0)
            break;
        reader.append(buffer, static_cast<size_t>(n));
    }
    std::vector<uint8_t> body;
    while (reader.next(body) == brokerwire::FrameReader::Result::Frame) {
        Message m;
        if (brokerwire::decode(body.data(), body.size(), m))
            out.push_back(m);
    }
    return out;
}

TEST(BrokerClient, SignedInItSendsAHeartbeatAndTakesABrokerSilentForEightSecondsAsLost)
{
    HandMadeBroker broker;
    ASSERT_TRUE(broker.listening);
    ManualClock clock;
    BrokerClient client(configFor(broker.port, "a", &clock));
    RecordingListener listener;
    client.setListener(&listener);
    client.start();
    ASSERT_TRUE(broker.welcome(client, "a")); // heard at 1000
    framesAt(broker.peer); // the hello and the proof

    clock.now += 2.0;
    client.poll();
    const std::vector<Message> sent = framesAt(broker.peer);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].op, Opcode::Heartbeat);

    // The broker answers nothing more: at 8 s the connection is given up, and told.
    clock.now = 1000 + 7.9;
    client.poll();
    EXPECT_TRUE(client.isReady());
    clock.now = 1000 + 8.0;
    client.poll();
    EXPECT_FALSE(client.isReady());
    EXPECT_EQ(std::count(listener.events.begin(), listener.events.end(), "lost"), 1);
}

} // namespace
