#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace engine {

// A text console for inspecting and steering the running engine from another program on the
// same machine. It is off until listenOnTCP (or addClient) is called; it then serves its
// clients on a worker thread of its own. Lines are "command arguments"; every command that
// reads or changes engine state leaves its work for the main thread, which the director runs
// on every pass of its loop (paused or stopped too), and its reply is handed back to the
// worker to send.
class Console
{
public:
    // The port the console listens on unless told otherwise (loopback only).
    static constexpr int kDefaultPort = 5678;
    // Clients served at once; a further connection is told so and closed.
    static constexpr int kMaxClients = 8;
    // The longest command line; an upload line may carry kMaxUploadBytes of base64 as well.
    static constexpr size_t kMaxLineLength = 4096;
    static constexpr size_t kMaxUploadBytes = 1024 * 1024;
    static constexpr size_t kMaxFileNameLength = 511;
    // Log lines kept for the clients between two turns of the worker.
    static constexpr size_t kMaxDebugStrings = 1000;
    // Pieces of main-thread work (a command, or one touch of a swipe) that one client may have
    // waiting; a line whose work would go beyond is refused with a reply. The longest swipe
    // fits.
    static constexpr size_t kMaxQueuedWorkPerClient = 16384;
    // Pieces waiting from all clients together, those that have gone included (what they left
    // still runs): connections one after another cannot pile up more than this.
    static constexpr size_t kMaxQueuedWork = 2 * kMaxQueuedWorkPerClient;
    // Pieces the main thread runs in one pass; the rest wait for the next.
    static constexpr size_t kMaxWorkPerFrame = 4096;

    struct Command
    {
        std::string name;
        std::string help;
        std::function<void(int, const std::string&)> callback;
    };

    Console();
    virtual ~Console();

    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Listens on 127.0.0.1 at `port` (0: any free port) and starts serving. False, with a log
    // line, when the port cannot be had or the console already listens.
    bool listenOnTCP(int port);
    // The port listened on, or 0.
    int getPort() const { return _port.load(); }
    // Serves an already connected stream socket (the console owns it from now on).
    bool addClient(int fd);
    // Closes every connection and joins the worker; the destructor does this too.
    void stop();
    bool isRunning() const { return _running.load(); }

    // What "director end" does, on the main thread. By default the director ends itself; an
    // application with its own way out (closing its window, saving, then ending the director)
    // sets that here, so the engine is never ended under it.
    void setEndHandler(std::function<void()> handler);

    // One finished log line, forwarded to the clients when "debugmsg on" asked for it.
    void log(const char* text);

    // Main thread: runs up to kMaxWorkPerFrame pieces of the work the clients' commands left,
    // oldest first. The director calls it on every pass of its loop.
    void runMainThreadWork();

    // Uploads land in its "uploads" folder.
    const std::string& getWritablePath() const { return _writablePath; }

    // ---- commands: each gets the client's socket and the text after the command name ----
    void commandConfig(int fd, const std::string& args);
    void commandExit(int fd, const std::string& args);
    void commandFileUtils(int fd, const std::string& args);
    void commandHelp(int fd, const std::string& args);
    void commandProjection(int fd, const std::string& args);
    void commandResolution(int fd, const std::string& args);
    void commandSceneGraph(int fd, const std::string& args);
    void commandTextures(int fd, const std::string& args);
    void commandDirector(int fd, const std::string& args);
    void commandTouch(int fd, const std::string& args);
    void commandUpload(int fd, const std::string& args);

private:
    struct Client
    {
        int fd = -1;
        uint64_t serial = 0;
        std::string pending; // bytes of the line being read
        bool discarding = false; // skipping the rest of an over-long line
        bool closing = false;
    };
    class Outbox;

    void loop();
    void startWorker();
    void acceptClient();
    void adoptClient(int fd);
    void readClient(Client& client);
    void handleLine(Client& client, const std::string& line);
    void deliverReplies();
    void deliverDebugStrings();
    void closeClients();

    // From a handler: text to the client now (worker thread).
    void reply(int fd, const std::string& text);
    // From a handler: `work` runs on the main thread; what it returns is sent to the client.
    // The work of one line is queued whole after its handler returns, or refused whole.
    void postToMainThread(int fd, std::function<std::string()> work);

    std::shared_ptr<Outbox> _outbox;
    std::thread _worker;
    std::atomic<bool> _running{false};
    std::atomic<bool> _endThread{false};
    std::atomic<int> _port{0};
    std::string _writablePath;
    std::map<std::string, Command> _commands;
    std::shared_ptr<std::function<void()>> _endHandler; // set and read atomically

    // Handed from other threads to the worker.
    std::mutex _incomingMutex;
    int _listenfd = -1;
    std::vector<int> _incomingClients;

    // Worker thread only.
    std::vector<Client> _clients;
    int _currentFd = -1;
    uint64_t _nextSerial = 1;
    std::vector<std::function<std::string()>> _lineWork; // of the line being handled
    // Simulated touches draw their ids here, never from the game's generator.
    std::mt19937 _touchRandom;

    std::mutex _debugStringsMutex;
    std::vector<std::string> _debugStrings;
    std::atomic<bool> _sendDebugStrings{false};
};

} // namespace engine
