/*
 * Runs a line-based command console on a loopback TCP port, letting the user who started the game
 * inspect and steer the engine and upload files. A worker thread (loop) polls a wake pipe, the
 * listening socket and every client. It cuts received bytes into lines, and handleLine hands each
 * line to a command handler. A handler either replies at once on the worker or posts closures
 * through postToMainThread. Those closures wait in the Outbox, capped per client serial and in
 * total. runMainThreadWork runs a bounded batch of them on its calling thread, and their replies
 * go back through the Outbox, whose pipe wakes the worker to send them to the client with the
 * matching serial.
 */
#include "engine/director/Console.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "engine/2d/Node.h"
#include "engine/2d/Scene.h"
#include "engine/base/Configuration.h"
#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/base/StringUtils.h"
#include "engine/director/Director.h"
#include "engine/director/LoopbackPeer.h"
#include "engine/platform/GLView.h"
#include "engine/renderer/TextureCache.h"

namespace engine {

namespace {

// A client that stops reading may hold a reply this long before it is dropped.
constexpr int kSendTimeoutSeconds = 2;

// The longest swipe, in points: every point of it is a posted touch move.
constexpr float kMaxSwipeDistance = 10000.0f;

// A format with one %s for the rejected argument, shared by the fileutils and texture commands.
const char* const kUnsupportedFlushArgument = "Unsupported argument: '%s'. Supported arguments: 'flush' or nothing";
const char* const kInvalidTouchArguments = "touch: invalid arguments.\n";
const char* const kInvalidFileName = "upload: invalid file name!\n";
// Sent when kMaxQueuedWorkPerClient refuses a line's work; nothing of that line is queued.
const char* const kTooMuchWork =
    "Busy: this connection's earlier commands have not run yet; the line was dropped. Try again later.\n";
// Sent when kMaxQueuedWork, the cap over all clients together, refuses a line's work.
const char* const kTooMuchWorkInAll =
    "Busy: earlier commands of all connections have not run yet; the line was dropped. Try again later.\n";

// The console's log sink: one console at a time receives the engine's log lines.
std::mutex s_logConsoleMutex;
// Set by a constructor and cleared only by the destructor of that same console, always under
// s_logConsoleMutex.
Console* s_logConsole = nullptr;

// Holds the mutex while calling log, so a destructor that has cleared s_logConsole knows no line
// is still being handed to it.
void forwardLogLine(const char* line)
{
    std::lock_guard<std::mutex> lock(s_logConsoleMutex);
    if (s_logConsole)
        s_logConsole->log(line);
}

// Split at every single space: two spaces give an empty item.
std::vector<std::string> splitAtSpaces(const std::string& text)
{
    // "tap 1  2" gives {"tap", "1", "", "2"}, and an empty text gives one empty item, so a doubled
    // space makes a command's argument count wrong and it is rejected.
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
        const size_t space = text.find(' ', start);
        items.push_back(text.substr(start, space == std::string::npos ? std::string::npos : space - start));
        if (space == std::string::npos)
            return items;
        start = space + 1;
    }
}

// The whole item is one finite number, with no leading blanks.
bool readFloat(const std::string& item, float* out)
{
    // strtof would skip leading whitespace by itself, so the first character is checked here.
    if (item.empty() || std::isspace(static_cast<unsigned char>(item[0])))
        return false;
    char* end = nullptr;
    errno = 0;
    const float value = std::strtof(item.c_str(), &end);
    // "12abc" stops at 'a' and fails the end test, "1e50" sets ERANGE, and "inf" or "nan" fail
    // isfinite.
    if (end != item.c_str() + item.size() || errno == ERANGE || !std::isfinite(value))
        return false;
    *out = value;
    return true;
}

// Base ten, with both bounds inclusive; strtol accepts a sign, so "+5" reads as 5, and "0" fails a
// minimum of 1.
bool readInt(const std::string& item, long min, long max, int* out)
{
    if (item.empty() || std::isspace(static_cast<unsigned char>(item[0])))
        return false;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(item.c_str(), &end, 10);
    if (end != item.c_str() + item.size() || errno == ERANGE || value < min || value > max)
        return false;
    *out = static_cast<int>(value);
    return true;
}

// A plain name inside the uploads folder: no separator, no leading dot, none of the
// characters that other systems read specially.
bool isValidUploadName(const std::string& name)
{
    // The leading-dot rule also rules out "." and "..".
    if (name.empty() || name.size() > Console::kMaxFileNameLength || name[0] == '.')
        return false;
    return name.find_first_of(":/\\?%*<>\"|\r\n\t") == std::string::npos && name.find('\0') == std::string::npos;
}

// The standard base64 alphabet; '=', whitespace and every other byte give -1, which
// decodeBase64Groups treats as invalid.
int base64Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Whole groups of four characters; "=" pads only the last group. False for anything else, so
// a damaged transfer never becomes a file.
bool decodeBase64Groups(const std::string& text, std::string* out)
{
    // Precondition: text.size() is a multiple of four, because each group reads text[i] to text[i
    // + 3] without a bound check.
    out->clear();
    // An upper bound: padding makes the output one or two bytes shorter.
    out->reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int values[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            // '=' counts only in the third or fourth place of the last group, so "A===" fails,
            // because its second '=' reaches base64Value and gets -1.
            if (c == '=' && last && k >= 2) {
                values[k] = 0;
                ++padding;
            } else if (padding > 0) {
                return false; // data after padding
            } else if ((values[k] = base64Value(c)) < 0) {
                return false;
            }
        }
        // Four six-bit values fill 24 bits: "TWE=" gives 19, 22, 4 and 0, so group is 0x4D6100,
        // and with one pad the bytes are 0x4D and 0x61, "Ma".
        const unsigned group = (values[0] << 18) | (values[1] << 12) | (values[2] << 6) | values[3];
        out->push_back(static_cast<char>((group >> 16) & 0xff));
        if (padding < 2)
            out->push_back(static_cast<char>((group >> 8) & 0xff));
        if (padding < 1)
            out->push_back(static_cast<char>(group & 0xff));
    }
    return true;
}

// write may take fewer bytes than asked, so it loops until all are written; EINTR is retried, and
// 0 or any other error returns false.
bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Preorder: each node's line starts with `level` dashes, so the root line starts with a space, a
// child's with "- " and a grandchild's with "-- "; count includes the root.
void sceneGraphLines(Node* node, int level, std::string* out, int* count)
{
    out->append(static_cast<size_t>(level), '-');
    out->append(" ");
    out->append(node->getDescription());
    out->append("\n");
    ++*count;
    for (Node* child : node->getChildren())
        sceneGraphLines(child, level + 1, out, count);
}

// Sends one touch, with arrays of length one, to the view's handler; when there is no view the
// touch is dropped without a reply.
void dispatchTouch(void (GLViewProtocol::*handler)(int, intptr_t[], float[], float[]), intptr_t id, float x, float y)
{
    GLView* view = Director::getInstance()->getOpenGLView();
    if (view)
        (view->*handler)(1, &id, &x, &y);
}

} // namespace

// Work waiting for the main thread, replies made there waiting for the worker to send them,
// and the pipe that wakes the worker.
class Console::Outbox
{
public:
    // Both ends are non-blocking: wake never blocks once the pipe is full, and drain stops when it
    // is empty. If pipe2 fails, both stay -1, wake does nothing, and poll ignores the negative
    // entry, so the worker wakes only on socket activity.
    Outbox()
    {
        if (::pipe2(_wake, O_NONBLOCK | O_CLOEXEC) != 0)
            _wake[0] = _wake[1] = -1;
    }
    ~Outbox()
    {
        for (int fd : _wake)
            if (fd >= 0)
                ::close(fd);
    }

    // Wakes the worker after the lock is released, so it can take the reply at once.
    void push(uint64_t serial, std::string text)
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _replies.emplace_back(serial, std::move(text));
        }
        wake();
    }

    enum class Queued { YES, CLIENT_FULL, ALL_FULL };

    // The work of one line of the client `serial`, whole, unless that client would then have
    // more than `limit` pieces waiting, or all clients together more than `totalLimit` (work
    // of a client that has gone still runs, and still counts).
    Queued queueWork(uint64_t serial, std::vector<std::function<std::string()>>& work, size_t limit,
                     size_t totalLimit)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // All of a line's pieces or none, so a swipe is never half queued; min keeps the
        // subtraction from going below zero. Example: totalLimit 100 with 98 queued leaves room
        // for 2, so a line of 3 pieces gets ALL_FULL.
        if (work.size() > totalLimit - std::min(totalLimit, _work.size()))
            return Queued::ALL_FULL;
        // operator[] adds a zero entry for a new serial; it is erased again on refusal, so a
        // refused client leaves no entry behind.
        size_t& waiting = _waiting[serial];
        // waiting never exceeds limit, because only pieces that fit are added, so limit - waiting
        // cannot wrap.
        if (work.size() > limit - waiting) {
            if (waiting == 0)
                _waiting.erase(serial);
            return Queued::CLIENT_FULL;
        }
        waiting += work.size();
        for (auto& piece : work)
            _work.push_back({serial, std::move(piece)});
        return Queued::YES;
    }

    // Up to `most` pieces, oldest first.
    std::vector<std::pair<uint64_t, std::function<std::string()>>> takeWork(size_t most)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        std::vector<std::pair<uint64_t, std::function<std::string()>>> work;
        const size_t count = std::min(most, _work.size());
        work.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            work.push_back(std::move(_work.front()));
            _work.pop_front();
            auto waiting = _waiting.find(work.back().first);
            if (waiting != _waiting.end() && --waiting->second == 0)
                _waiting.erase(waiting);
        }
        return work;
    }

    // Swapping under the lock hands over every waiting reply and leaves the list empty in one
    // step.
    std::vector<std::pair<uint64_t, std::string>> take()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        std::vector<std::pair<uint64_t, std::string>> replies;
        replies.swap(_replies);
        return replies;
    }

    // The byte's value is never read: only the pipe's readability wakes poll.
    void wake()
    {
        // A full pipe already holds a wake-up.
        const char byte = 1;
        if (_wake[1] >= 0)
            (void)!::write(_wake[1], &byte, 1);
    }

    // Reads until the pipe is empty, so the next poll sleeps until a new wake-up.
    void drain()
    {
        char bytes[64];
        while (_wake[0] >= 0 && ::read(_wake[0], bytes, sizeof bytes) > 0) {
        }
    }

    int readEnd() const { return _wake[0]; }

private:
    // _wake[0] is the end the worker polls and drains; _wake[1] is written by wake.
    int _wake[2] = {-1, -1};
    std::mutex _mutex;
    std::vector<std::pair<uint64_t, std::string>> _replies;
    // A FIFO of (client serial, closure), so each client's pieces run in the order they were
    // posted.
    std::deque<std::pair<uint64_t, std::function<std::string()>>> _work;
    std::unordered_map<uint64_t, size_t> _waiting; // pieces of work per client serial
};

// _touchRandom also names the temporary files of uploads.
Console::Console()
    : _outbox(std::make_shared<Outbox>())
    , _writablePath(FileUtils::getInstance()->getWritablePath())
    , _touchRandom(std::random_device{}())
{
    using namespace std::placeholders;
    // A second add under the same name replaces the first.
    auto add = [this](const std::string& name, const std::string& help,
                      std::function<void(int, const std::string&)> callback) {
        _commands[name] = Command{name, help, std::move(callback)};
    };
    add("config", "Print the Configuration object", std::bind(&Console::commandConfig, this, _1, _2));
    // Runs on the worker: _sendDebugStrings is atomic, so nothing needs the main thread. "on" or
    // "off" sets it without a reply; any other argument prints the state.
    add("debugmsg", "Whether or not to forward the debug messages on the console. Args: [on | off]",
        [this](int fd, const std::string& args) {
            if (args == "on" || args == "off")
                _sendDebugStrings.store(args == "on");
            else
                reply(fd, StringUtils::format("Debug message is: %s\n", _sendDebugStrings.load() ? "on" : "off"));
        });
    add("exit", "Close connection to the console", std::bind(&Console::commandExit, this, _1, _2));
    add("fileutils", "Flush or print the FileUtils info. Args: [flush | ] ",
        std::bind(&Console::commandFileUtils, this, _1, _2));
    add("fps", "Turn on / off the FPS. Args: [on | off] ", [this](int fd, const std::string& args) {
        if (args == "on" || args == "off") {
            const bool on = args == "on";
            postToMainThread(fd, [on] {
                Director::getInstance()->setDisplayStats(on);
                return std::string();
            });
        } else {
            postToMainThread(fd, [] {
                return StringUtils::format("FPS is: %s\n", Director::getInstance()->isDisplayStats() ? "on" : "off");
            });
        }
    });
    add("help", "Print this message", std::bind(&Console::commandHelp, this, _1, _2));
    add("projection", "Change or print the current projection. Args: [2d | 3d]",
        std::bind(&Console::commandProjection, this, _1, _2));
    add("resolution", "Change or print the window resolution. Args: [width height resolution_policy | ]",
        std::bind(&Console::commandResolution, this, _1, _2));
    add("scenegraph", "Print the scene graph", std::bind(&Console::commandSceneGraph, this, _1, _2));
    add("texture", "Flush or print the TextureCache info. Args: [flush | ] ",
        std::bind(&Console::commandTextures, this, _1, _2));
    add("director", "director commands, type -h or [director help] to list supported directives",
        std::bind(&Console::commandDirector, this, _1, _2));
    add("touch", "simulate touch event via console, type -h or [touch help] to list supported directives",
        std::bind(&Console::commandTouch, this, _1, _2));
    add("upload", "upload file. Args: [filename base64_encoded_data]",
        std::bind(&Console::commandUpload, this, _1, _2));

    // A later console takes the sink over; the earlier one's destructor then leaves it alone,
    // because s_logConsole no longer points to it.
    std::lock_guard<std::mutex> lock(s_logConsoleMutex);
    s_logConsole = this;
    setLogSink(&forwardLogLine);
}

// The sink is unhooked before stop, so no log line reaches a console whose worker is being torn
// down.
Console::~Console()
{
    {
        std::lock_guard<std::mutex> lock(s_logConsoleMutex);
        if (s_logConsole == this) {
            s_logConsole = nullptr;
            setLogSink(nullptr);
        }
    }
    stop();
}

// Stored atomically because commandDirector reads it on the worker with atomic_load; a posted end
// closure keeps the handler it saw.
void Console::setEndHandler(std::function<void()> handler)
{
    std::atomic_store(&_endHandler, std::make_shared<std::function<void()>>(std::move(handler)));
}

// ---------------------------------------------------------------------------------------------
// Connections

bool Console::listenOnTCP(int port)
{
    // Port 0 passes: the system picks a free port, and _port then records that port.
    if (port < 0 || port > 65535) {
        engine::log("Console: %d is not a port", port);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(_incomingMutex);
        // One listening socket per console; stop resets both values to allow a new call.
        if (_listenfd >= 0 || _port.load() != 0) {
            engine::log("Console: already listening on port %d", _port.load());
            return false;
        }
    }

    // Non-blocking: a connection that goes before it is accepted must not stall the worker.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        engine::log("Console: no socket: %s", std::strerror(errno));
        return false;
    }
    // Lets a restarted game bind the port again while old connections are still closing.
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);

    // Loopback only: the console steers the game and writes files, so no other machine may reach it.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, kMaxClients) != 0) {
        engine::log("Console: cannot listen on 127.0.0.1:%d: %s", port, std::strerror(errno));
        ::close(fd);
        return false;
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    // Differs from `port` when port is 0.
    _port.store(ntohs(address.sin_port));

    {
        std::lock_guard<std::mutex> lock(_incomingMutex);
        _listenfd = fd;
    }
    // startWorker does nothing when the worker runs; the wake then makes a worker blocked in poll
    // pick up the new socket in its next round.
    startWorker();
    _outbox->wake();
    return true;
}

// The fd passes to the console, which closes it in stop, in adoptClient when full, or when the
// client is closed.
bool Console::addClient(int fd)
{
    if (fd < 0)
        return false;
    {
        std::lock_guard<std::mutex> lock(_incomingMutex);
        _incomingClients.push_back(fd);
    }
    startWorker();
    _outbox->wake();
    return true;
}

void Console::startWorker()
{
    // exchange lets only one caller start the thread, and resetting _endThread lets a stopped
    // console run again.
    if (_running.exchange(true))
        return;
    _endThread.store(false);
    _worker = std::thread(&Console::loop, this);
}

// The wake makes poll return so the worker sees _endThread; the worker closes its own clients, and
// only after the join are the listening socket and unadopted fds closed here.
void Console::stop()
{
    if (_worker.joinable()) {
        _endThread.store(true);
        _outbox->wake();
        _worker.join();
    }
    _running.store(false);

    // Whatever was handed over but never picked up.
    std::lock_guard<std::mutex> lock(_incomingMutex);
    for (int fd : _incomingClients)
        ::close(fd);
    _incomingClients.clear();
    if (_listenfd >= 0)
        ::close(_listenfd);
    _listenfd = -1;
    _port.store(0);
}

void Console::loop()
{
    std::vector<pollfd> fds;
    while (!_endThread.load()) {
        int listenfd = -1;
        {
            std::lock_guard<std::mutex> lock(_incomingMutex);
            // A snapshot: a listen call during the round takes effect in the next round.
            listenfd = _listenfd;
            for (int fd : _incomingClients)
                adoptClient(fd);
            _incomingClients.clear();
        }

        fds.clear();
        // The wake pipe is always entry 0, and the listening socket is entry 1 when there is one.
        fds.push_back({_outbox->readEnd(), POLLIN, 0});
        if (listenfd >= 0)
            fds.push_back({listenfd, POLLIN, 0});
        const size_t firstClient = fds.size();
        for (const Client& client : _clients)
            fds.push_back({client.fd, POLLIN, 0});

        // No timeout: the worker sleeps until a socket event or a wake byte.
        const int ready = ::poll(fds.data(), fds.size(), -1);
        if (ready < 0 && errno != EINTR) {
            engine::log("Console: poll failed: %s", std::strerror(errno));
            break;
        }
        if (_endThread.load())
            break;
        // Every round drains, so wake bytes never pile up and keep poll returning.
        _outbox->drain();

        // Replies made before a client's next line was sent go out before that line's reply.
        deliverReplies();
        deliverDebugStrings();

        // One accept per round; a further waiting connection keeps the socket readable, so the
        // next poll returns at once.
        if (listenfd >= 0 && (fds[1].revents & POLLIN))
            acceptClient();

        // Clients accepted above are not in this poll round; the round's entries line up with
        // the clients that were there before.
        const size_t polled = fds.size() - firstClient;
        // Clients are removed only in the sweep below, so the first polled entries still line up
        // with _clients.
        for (size_t i = 0; i < polled && i < _clients.size(); ++i) {
            if (fds[firstClient + i].revents & (POLLIN | POLLHUP | POLLERR))
                readClient(_clients[i]);
        }

        // Closing waits until the round's reads and replies are done; reply already skips clients
        // marked closing.
        for (auto it = _clients.begin(); it != _clients.end();) {
            if (it->closing) {
                ::close(it->fd);
                it = _clients.erase(it);
            } else {
                ++it;
            }
        }
    }
    closeClients();
}

void Console::acceptClient()
{
    int listenfd = -1;
    {
        std::lock_guard<std::mutex> lock(_incomingMutex);
        listenfd = _listenfd;
    }
    // The listening socket is non-blocking, so a connection that went away gives an error here
    // instead of stalling. The new fd is not non-blocking; its sends are bounded by SO_SNDTIMEO,
    // and its reads use MSG_DONTWAIT.
    const int fd = ::accept4(listenfd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    // Every local user can reach a loopback port; only the user who started the game may steer
    // it and write into its folders. Refused before a byte of the connection is read.
    uid_t peer = 0;
    std::string why;
    const uid_t self = ::geteuid();
    if (!loopbackPeerUser(fd, &peer, &why) || peer != self) {
        const char* refused = "The console takes commands only from the user who started the game\n";
        (void)!::send(fd, refused, std::strlen(refused), MSG_NOSIGNAL | MSG_DONTWAIT);
        // Its end after the words, and what it sent already dropped: closed with unread input,
        // the connection would be reset and the words perhaps lost.
        ::shutdown(fd, SHUT_WR);
        char unread[4096];
        // At most four non-blocking reads of 4096 bytes, so a peer that keeps sending cannot hold
        // the worker.
        for (int reads = 0; reads < 4 && ::recv(fd, unread, sizeof unread, MSG_DONTWAIT) > 0; ++reads) {
        }
        ::close(fd);
        // A filled `why` means the peer's user could not be told; otherwise it was told and
        // differed.
        if (why.empty())
            engine::log("Console: a connection of user %u refused: only user %u, who started the game, may use it",
                        static_cast<unsigned>(peer), static_cast<unsigned>(self));
        else
            engine::log("Console: a connection refused: its user cannot be told (%s)", why.c_str());
        return;
    }
    adoptClient(fd);
}

void Console::adoptClient(int fd)
{
    // The refusal is sent without waiting and may be lost.
    if (_clients.size() >= static_cast<size_t>(kMaxClients)) {
        const char* busy = "Too many connections to the console\n";
        (void)!::send(fd, busy, std::strlen(busy), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(fd);
        return;
    }
    // A client that stops reading must not hold the console up for long.
    timeval timeout{kSendTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    Client client;
    client.fd = fd;
    // Serials are never reused, so replies routed by serial cannot reach a later connection that
    // gets the same fd number.
    client.serial = _nextSerial++;
    _clients.push_back(std::move(client));
}

void Console::closeClients()
{
    for (Client& client : _clients)
        ::close(client.fd);
    _clients.clear();
}

// Reads at most 16384 bytes a call; poll reports the socket readable again for the rest, and
// pending carries a partial line across calls.
void Console::readClient(Client& client)
{
    if (client.closing)
        return;
    char buffer[16384];
    const ssize_t received = ::recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    if (received <= 0) {
        // Gone: a line it had not finished (a cut-off upload among them) is dropped.
        client.closing = true;
        return;
    }

    size_t start = 0;
    const auto size = static_cast<size_t>(received);
    // Stops when a handled line closes the client (exit, or a failed send), and the rest of the
    // buffer is dropped.
    while (start < size && !client.closing) {
        const char* newline = static_cast<const char*>(std::memchr(buffer + start, '\n', size - start));
        const size_t end = newline ? static_cast<size_t>(newline - buffer) : size;
        if (!client.discarding)
            client.pending.append(buffer + start, end - start);

        const bool upload = client.pending.compare(0, 7, "upload ") == 0;
        // Upload lines get room for the base64 text of kMaxUploadBytes: for 3000 bytes, (3000 + 2)
        // / 3 * 4 gives 4000 characters, and 3001 bytes give 4004.
        const size_t limit = upload ? kMaxLineLength + (kMaxUploadBytes + 2) / 3 * 4 : kMaxLineLength;
        // One reply per oversized line; the buffer is freed, and bytes are dropped until the next
        // newline, after which lines are handled again.
        if (!client.discarding && client.pending.size() > limit) {
            reply(client.fd, upload ? StringUtils::format("upload: file too large! The most is %zu bytes.\n",
                                                          kMaxUploadBytes)
                                    : StringUtils::format("Line too long: the most is %zu bytes.\n", kMaxLineLength));
            client.pending.clear();
            client.pending.shrink_to_fit();
            client.discarding = true;
        }
        if (!newline)
            break;

        if (client.discarding) {
            client.discarding = false;
        } else {
            std::string line;
            // Moves the line out and leaves pending empty for the next one.
            line.swap(client.pending);
            handleLine(client, line);
        }
        start = end + 1;
    }
}

void Console::handleLine(Client& client, const std::string& rawLine)
{
    std::string line = rawLine;
    // Drops one trailing carriage return, so lines ending in CRLF work.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // Empty lines are ignored without a reply.
    if (line.empty())
        return;
    for (char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte >= 0x7f) {
            reply(client.fd, "Invalid input: commands are lines of printable ASCII text.\n");
            return;
        }
    }

    const size_t space = line.find(' ');
    const std::string name = line.substr(0, space);
    // args keeps everything after the first space as is: "fps  on" gives " on", which matches
    // neither "on" nor "off".
    const std::string args = space == std::string::npos ? std::string() : line.substr(space + 1);
    auto it = _commands.find(name);
    if (it == _commands.end()) {
        reply(client.fd, StringUtils::format("Unknown command '%s'. Type 'help' for options\n", name.c_str()));
        return;
    }
    // Only while the handler runs does postToMainThread accept work, and only for this client; the
    // pieces collected in _lineWork are then queued all or nothing.
    _currentFd = client.fd;
    _lineWork.clear();
    it->second.callback(client.fd, args);
    _currentFd = -1;
    if (!_lineWork.empty()) {
        // If the queue refuses, none of the line's work runs, but replies the handler already sent
        // stay sent.
        switch (_outbox->queueWork(client.serial, _lineWork, kMaxQueuedWorkPerClient, kMaxQueuedWork)) {
        case Outbox::Queued::YES:
            break;
        case Outbox::Queued::CLIENT_FULL:
            reply(client.fd, kTooMuchWork);
            break;
        case Outbox::Queued::ALL_FULL:
            reply(client.fd, kTooMuchWorkInAll);
            break;
        }
    }
    // A long swipe's list is not kept for the next line.
    std::vector<std::function<std::string()>>().swap(_lineWork);
}

// Sends only to a live client with this fd; any other fd is ignored. _clients is used only from
// worker functions in this file.
void Console::reply(int fd, const std::string& text)
{
    if (text.empty())
        return;
    for (Client& client : _clients) {
        if (client.fd != fd || client.closing)
            continue;
        const char* data = text.data();
        size_t left = text.size();
        while (left > 0) {
            // A blocking send that gives up after SO_SNDTIMEO; MSG_NOSIGNAL turns a closed peer
            // into an error instead of SIGPIPE.
            const ssize_t sent = ::send(fd, data, left, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent <= 0) {
                // Not reading (or gone): dropped, so the others are served.
                client.closing = true;
                return;
            }
            data += sent;
            left -= static_cast<size_t>(sent);
        }
        return;
    }
}

void Console::postToMainThread(int fd, std::function<std::string()> work)
{
    // Only a handler of the line being handled posts, for its own client.
    if (fd != _currentFd)
        return;
    _lineWork.push_back(std::move(work));
}

// At most kMaxWorkPerFrame pieces a call, so a long swipe is spread over many calls. A piece that
// returns an empty string sends no reply.
void Console::runMainThreadWork()
{
    for (auto& piece : _outbox->takeWork(kMaxWorkPerFrame)) {
        std::string text = piece.second();
        if (!text.empty())
            _outbox->push(piece.first, std::move(text));
    }
}

// A reply whose serial matches no current client (it closed meanwhile) is dropped.
void Console::deliverReplies()
{
    for (auto& entry : _outbox->take()) {
        for (const Client& client : _clients) {
            if (client.serial == entry.first) {
                reply(client.fd, entry.second);
                break;
            }
        }
    }
}

// Can be reached from any thread through forwardLogLine. Once kMaxDebugStrings lines wait, new
// lines are dropped instead of growing the list.
void Console::log(const char* text)
{
    if (!_sendDebugStrings.load() || !text)
        return;
    {
        std::lock_guard<std::mutex> lock(_debugStringsMutex);
        if (_debugStrings.size() >= kMaxDebugStrings)
            return;
        _debugStrings.emplace_back(text);
    }
    _outbox->wake();
}

// The list is emptied even when forwarding is off, so lines logged before "debugmsg off" are
// discarded.
void Console::deliverDebugStrings()
{
    std::vector<std::string> strings;
    {
        std::lock_guard<std::mutex> lock(_debugStringsMutex);
        strings.swap(_debugStrings);
    }
    if (!_sendDebugStrings.load())
        return;
    // A client whose send fails is marked closing, and reply skips it for the later lines.
    for (const std::string& text : strings)
        for (Client& client : _clients)
            reply(client.fd, text);
}

// ---------------------------------------------------------------------------------------------
// Commands

void Console::commandConfig(int fd, const std::string&)
{
    // "> " ends the longer printouts as a prompt.
    postToMainThread(fd, [] { return Configuration::getInstance()->getInfo() + "> "; });
}

void Console::commandExit(int fd, const std::string&)
{
    // The fd is closed in the loop's sweep; the client's queued main-thread work still runs, and
    // its replies are dropped.
    for (Client& client : _clients)
        if (client.fd == fd)
            client.closing = true;
}

void Console::commandFileUtils(int fd, const std::string& args)
{
    // Both branches post, because FileUtils is engine state; only the error is answered on the
    // worker.
    if (args == "flush") {
        postToMainThread(fd, [] {
            FileUtils::getInstance()->purgeCachedEntries();
            return std::string();
        });
    } else if (args.empty()) {
        postToMainThread(fd, [] {
            FileUtils* files = FileUtils::getInstance();
            std::string text = "\nSearch Paths:\n";
            for (const std::string& path : files->getSearchPaths())
                text += path + "\n";
            text += "\nResolution Order:\n";
            for (const std::string& path : files->getSearchResolutionsOrder())
                text += path + "\n";
            text += "\nWriteble Path:\n";
            text += files->getWritablePath() + "\n";
            text += "\nFull Path Cache:\n";
            for (const auto& entry : files->getFullPathCache())
                text += entry.first + " -> " + entry.second + "\n";
            return text + "> ";
        });
    } else {
        reply(fd, StringUtils::format(kUnsupportedFlushArgument, args.c_str()));
    }
}

void Console::commandHelp(int fd, const std::string&)
{
    std::string text = "\nAvailable commands:\n";
    // Runs on the worker and reads only _commands, which the constructor filled.
    for (const auto& entry : _commands) {
        const std::string& name = entry.first;
        text += "\t" + name;
        // Aligns the help column: "fps" (3 characters) gets 3 tabs, "scenegraph" (10) gets 2.
        const size_t tabs = name.size() < 8 ? 3 : name.size() < 16 ? 2 : name.size() < 24 ? 1 : 0;
        text.append(tabs, '\t');
        text += entry.second.help + "\n";
    }
    reply(fd, text);
}

void Console::commandProjection(int fd, const std::string& args)
{
    if (args == "2d" || args == "3d") {
        const Director::Projection projection = args == "2d" ? Director::Projection::_2D : Director::Projection::_3D;
        postToMainThread(fd, [projection] {
            Director::getInstance()->setProjection(projection);
            return std::string();
        });
    } else if (args.empty()) {
        postToMainThread(fd, [] {
            // Stays "custom" for CUSTOM and any other projection.
            const char* name = "custom";
            switch (Director::getInstance()->getProjection()) {
            case Director::Projection::_2D:
                name = "2d";
                break;
            case Director::Projection::_3D:
                name = "3d";
                break;
            case Director::Projection::CUSTOM:
                break;
            }
            return StringUtils::format("Current projection: %s\n", name);
        });
    } else {
        reply(fd, StringUtils::format("Unsupported argument: '%s'. Supported arguments: '2d' or '3d'\n", args.c_str()));
    }
}

void Console::commandResolution(int fd, const std::string& args)
{
    if (args.empty()) {
        // Read on the main thread; without a view, the design size and visible rect are zero and
        // the policy is UNKNOWN.
        postToMainThread(fd, [] {
            Director* director = Director::getInstance();
            const Size points = director->getWinSize();
            const Size pixels = director->getWinSizeInPixels();
            GLView* view = director->getOpenGLView();
            const Size design = view ? view->getDesignResolutionSize() : Size::ZERO;
            const int policy = static_cast<int>(view ? view->getResolutionPolicy() : ResolutionPolicy::UNKNOWN);
            const Rect visible = view ? view->getVisibleRect() : Rect::ZERO;
            return StringUtils::format(
                "Window Size:\n\t%d x %d (points)\n\t%d x %d (pixels)\n\t%d x %d (design resolution)\n"
                "Resolution Policy: %d\nVisible Rect:\n\torigin: %d x %d\n\tsize: %d x %d\n",
                static_cast<int>(points.width), static_cast<int>(points.height), static_cast<int>(pixels.width),
                static_cast<int>(pixels.height), static_cast<int>(design.width), static_cast<int>(design.height), policy,
                static_cast<int>(visible.origin.x), static_cast<int>(visible.origin.y),
                static_cast<int>(visible.size.width), static_cast<int>(visible.size.height));
        });
        return;
    }

    const std::vector<std::string> items = splitAtSpaces(args);
    int width = 0;
    int height = 0;
    int policy = 0;
    // Exactly three numbers: width and height from 1 to 16384, and a policy from 0 to the value of
    // FIXED_WIDTH; "resolution 800 600 x" is rejected.
    if (items.size() != 3 || !readInt(items[0], 1, 16384, &width) || !readInt(items[1], 1, 16384, &height) ||
        !readInt(items[2], 0, static_cast<long>(ResolutionPolicy::FIXED_WIDTH), &policy)) {
        reply(fd, "resolution: invalid arguments. Args: width height resolution_policy (0 to 4)\n");
        return;
    }
    postToMainThread(fd, [width, height, policy] {
        if (GLView* view = Director::getInstance()->getOpenGLView())
            view->setDesignResolutionSize(static_cast<float>(width), static_cast<float>(height),
                                          static_cast<ResolutionPolicy>(policy));
        return std::string();
    });
}

void Console::commandSceneGraph(int fd, const std::string&)
{
    // The count includes the scene itself; with no running scene it prints "Total Nodes: 0".
    postToMainThread(fd, [] {
        std::string text = "\n";
        int count = 0;
        if (Scene* scene = Director::getInstance()->getRunningScene())
            sceneGraphLines(scene, 0, &text, &count);
        return text + StringUtils::format("Total Nodes: %d\n", count) + "> ";
    });
}

void Console::commandTextures(int fd, const std::string& args)
{
    if (args == "flush") {
        postToMainThread(fd, [] {
            Director::getInstance()->getTextureCache()->removeAllTextures();
            return std::string();
        });
    } else if (args.empty()) {
        postToMainThread(fd, [] { return Director::getInstance()->getTextureCache()->getCachedTextureInfo() + "> "; });
    } else {
        reply(fd, StringUtils::format(kUnsupportedFlushArgument, args.c_str()));
    }
}

void Console::commandDirector(int fd, const std::string& args)
{
    if (args == "help" || args == "-h") {
        reply(fd, "available director directives:\n"
                  "\tpause, pause all scheduled timers, the draw rate will be 4 FPS to reduce CPU consumption\n"
                  "\tend, exit this app.\n"
                  "\tresume, resume all scheduled timers\n"
                  "\tstop, Stops the animation. Nothing will be drawn.\n"
                  "\tstart, Restart the animation again, Call this function only if [director stop] was called "
                  "earlier\n");
        return;
    }
    // An unknown directive leaves this null and gets no reply.
    void (Director::*directive)() = nullptr;
    if (args == "pause")
        directive = &Director::pause;
    else if (args == "resume")
        directive = &Director::resume;
    else if (args == "stop")
        directive = &Director::stopAnimation;
    else if (args == "start")
        directive = &Director::startAnimation;
    if (args == "end") {
        // The handler in place when the line is read is the one that runs, even if setEndHandler
        // changes it before the main thread gets to it.
        std::shared_ptr<std::function<void()>> handler = std::atomic_load(&_endHandler);
        postToMainThread(fd, [handler] {
            if (handler && *handler)
                (*handler)();
            else
                Director::getInstance()->end();
            return std::string();
        });
        return;
    }
    if (!directive)
        return;
    // Like every other change of engine state, on the main thread between two frames.
    postToMainThread(fd, [directive] {
        (Director::getInstance()->*directive)();
        return std::string();
    });
}

void Console::commandTouch(int fd, const std::string& args)
{
    if (args == "help" || args == "-h") {
        reply(fd, "available touch directives:\n"
                  "\ttap x y: simulate touch tap at (x,y)\n"
                  "\tswipe x1 y1 x2 y2: simulate touch swipe from (x1,y1) to (x2,y2).\n");
        return;
    }

    const std::vector<std::string> items = splitAtSpaces(args);
    float numbers[4] = {};
    // A tap needs two numbers and a swipe four; they fill numbers[0] onward in order.
    bool valid = !items.empty() && (items[0] == "tap" ? items.size() == 3 : items[0] == "swipe" && items.size() == 5);
    for (size_t i = 1; valid && i < items.size(); ++i)
        valid = readFloat(items[i], &numbers[i - 1]);
    if (valid && items[0] == "swipe") {
        // The longer axis, as in the loop below: (0,0) to (30,400) gives 400. The cap bounds a
        // swipe to 10001 posts: a begin, 9999 moves and an end.
        const float distance = std::max(std::fabs(numbers[0] - numbers[2]), std::fabs(numbers[1] - numbers[3]));
        valid = distance <= kMaxSwipeDistance;
    }
    if (!valid) {
        reply(fd, kInvalidTouchArguments);
        return;
    }

    // A fresh random, non-negative id for each command.
    const auto id = static_cast<intptr_t>(std::uniform_int_distribution<int>(0, 0x7fffffff)(_touchRandom));
    auto post = [this, fd](void (GLViewProtocol::*handler)(int, intptr_t[], float[], float[]), intptr_t touchId,
                           float x, float y) {
        postToMainThread(fd, [handler, touchId, x, y] {
            dispatchTouch(handler, touchId, x, y);
            return std::string();
        });
    };

    if (items[0] == "tap") {
        const float x = numbers[0];
        const float y = numbers[1];
        // Began and ended in one function: the tap never spans two frames.
        postToMainThread(fd, [id, x, y] {
            dispatchTouch(&GLViewProtocol::handleTouchesBegin, id, x, y);
            dispatchTouch(&GLViewProtocol::handleTouchesEnd, id, x, y);
            return std::string();
        });
        return;
    }

    const float x1 = numbers[0];
    const float y1 = numbers[1];
    const float x2 = numbers[2];
    const float y2 = numbers[3];
    post(&GLViewProtocol::handleTouchesBegin, id, x1, y1);
    // One point a step along the longer axis, the other axis moving in proportion, so that
    // horizontal, vertical and slanted swipes all end where they were asked to.
    const float steps = std::max(std::fabs(x1 - x2), std::fabs(y1 - y2));
    for (float remaining = steps, done = 1.0f; remaining > 1.0f; remaining -= 1.0f, done += 1.0f) {
        const float t = done / steps;
        post(&GLViewProtocol::handleTouchesMove, id, x1 + (x2 - x1) * t, y1 + (y2 - y1) * t);
    }
    // Every point is a separate piece, so the swipe spans several runMainThreadWork calls, and the
    // queue's order keeps begin, moves and end in sequence.
    post(&GLViewProtocol::handleTouchesEnd, id, x2, y2);
}

void Console::commandUpload(int fd, const std::string& args)
{
    // The name runs up to the first space and the data is all that follows, so "upload a.txt"
    // without data is rejected.
    const size_t space = args.find(' ');
    const std::string name = args.substr(0, space);
    if (space == std::string::npos || !isValidUploadName(name)) {
        reply(fd, kInvalidFileName);
        return;
    }
    std::string data = args.substr(space + 1);
    // An incomplete group at the end of the line is dropped.
    data.resize(data.size() / 4 * 4);
    std::string bytes;
    if (!decodeBase64Groups(data, &bytes)) {
        reply(fd, "upload: invalid base64 data!\n");
        return;
    }
    // Checked after decoding, because only the decoded size is exact.
    if (bytes.size() > kMaxUploadBytes) {
        reply(fd, StringUtils::format("upload: file too large! The most is %zu bytes.\n", kMaxUploadBytes));
        return;
    }

    // The folder is ours: made private, and never followed through a link.
    const int base = ::open(_writablePath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (base < 0) {
        reply(fd, "can't create file!\n");
        return;
    }
    // An existing folder keeps its own mode; 0700 applies only when it is created.
    if (::mkdirat(base, "uploads", 0700) != 0 && errno != EEXIST) {
        ::close(base);
        reply(fd, "can't create file!\n");
        return;
    }
    // With O_NOFOLLOW, an "uploads" that is a symbolic link fails to open, and all later paths are
    // relative to this fd.
    const int dir = ::openat(base, "uploads", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(base);
    if (dir < 0) {
        reply(fd, "can't create file!\n");
        return;
    }

    // Written whole under a hidden name (no upload may start with a dot), then linked into
    // place: a failed transfer leaves nothing, and an existing file is never replaced.
    std::string temporary;
    int file = -1;
    for (int attempt = 0; attempt < 16 && file < 0; ++attempt) {
        temporary = StringUtils::format(".upload-%08x", static_cast<unsigned>(_touchRandom()));
        // O_CREAT with O_EXCL fails on any existing name, link or not; up to 16 random names are
        // tried, and any error other than EEXIST stops the search.
        file = ::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (file < 0 && errno != EEXIST)
            break;
    }
    if (file < 0) {
        ::close(dir);
        reply(fd, "can't create file!\n");
        return;
    }
    const bool written = writeAll(file, bytes.data(), bytes.size());
    const bool closed = ::close(file) == 0;
    int linked = -1;
    int linkError = 0;
    if (written && closed) {
        // A hard link fails with EEXIST when the name is taken. errno is saved at once because
        // unlinkat and close below can change it.
        linked = ::linkat(dir, temporary.c_str(), dir, name.c_str(), 0);
        linkError = errno;
    }
    ::unlinkat(dir, temporary.c_str(), 0);
    ::close(dir);

    // Success sends no reply.
    if (linked == 0)
        return;
    // linkError is set only when the link was tried, so it names an existing file only then.
    if (written && closed && linkError == EEXIST)
        reply(fd, "upload: file exists!\n");
    else
        reply(fd, "can't create file!\n");
}

} // namespace engine
