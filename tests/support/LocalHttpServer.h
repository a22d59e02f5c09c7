#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for tests of code that asks a web server: each
// path has a handler that writes whatever answer the test needs, well-formed or not,
// at any pace. Every connection is served on a thread of its own, so a handler that
// never answers holds up nothing else. Requests are recorded.

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace evenset::fixtures
{
class LocalHttpServer
{
public:
    // One accepted connection, as a handler sees it.
    class Connection
    {
    public:
        // Sends bytes; false once the client has gone or the server is stopping.
        bool send (const void* data, size_t size);
        bool send (const juce::String& text);

        // A whole answer: status line, Content-Length (unless omitted), Connection:
        // close, the extra header lines, and the body.
        bool answer (int status, const juce::String& body, const juce::StringArray& extraHeaders = {},
                     bool withLength = true);

        // Waits up to ms; false as soon as the client has closed the connection or the
        // server is stopping.
        bool waitWhileOpen (int ms);

        const juce::String& path() const { return requestPath; }

    private:
        friend class LocalHttpServer;
        Connection (int socket, const std::atomic<bool>& stopping) : fd (socket), stop (stopping) {}

        int fd;
        const std::atomic<bool>& stop;
        juce::String requestPath;
    };

    using Handler = std::function<void (Connection&)>;

    // Starts listening on a free port of 127.0.0.1.
    LocalHttpServer();

    // Stops: closes every connection (handlers see their sends fail) and joins all threads.
    ~LocalHttpServer();

    int port() const { return boundPort; }

    // http://127.0.0.1:<port><path>
    juce::URL url (const juce::String& path) const;

    // The handler for a path, or for every path that starts with it when it ends in
    // "/". Set them before the first request. Unknown paths get 404.
    void on (const juce::String& path, Handler handler);

    // The head (request line and header lines) of every request so far.
    juce::StringArray requestHeads() const;

    // A port on 127.0.0.1 where nothing listens (a listener opened and closed again).
    static int closedPort();

    // A socket listening on a free port of 127.0.0.1, whose number goes to port; -1 on
    // failure.
    static int listenOnLoopback (int& port);

    // Accepts connections on the listener until stopping is set, each served by
    // serve (socket) on a thread of its own, added to threads.
    static void acceptUntilStopped (int listener, const std::atomic<bool>& stopping, std::vector<std::thread>& threads,
                                    const std::function<void (int)>& serve);

private:
    void serve (int fd);

    int listener = -1;
    int boundPort = 0;
    std::atomic<bool> stopping { false };
    std::map<juce::String, Handler> handlers;
    mutable std::mutex lock;
    juce::StringArray heads;
    std::vector<std::thread> threads;
    std::thread acceptor;
};
} // namespace evenset::fixtures
