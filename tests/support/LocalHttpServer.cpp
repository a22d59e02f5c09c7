/*
 * Serves HTTP on a kernel-chosen loopback port. An acceptor thread polls the listening socket and
 * starts one thread per accepted socket; each thread reads the request head, records it, picks a
 * handler by path under the mutex and lets the handler write through a Connection. The shared
 * stopping flag ends the accept loop and makes every poll loop here give up within about 20 to 50
 * ms, so the destructor can join the acceptor and then every connection thread. Only the acceptor
 * appends to threads.
 */
#include "support/LocalHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace evenset::fixtures
{
namespace
{
sockaddr_in loopback (int port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    // Port 0 asks the kernel to choose a free port when binding.
    address.sin_port = htons ((uint16_t) port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    return address;
}

// Only the statuses the tests use have their phrase; any other status gets the word "Status".
juce::String reasonPhrase (int status)
{
    switch (status)
    {
        case 200: return "OK";
        case 302: return "Found";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}
} // namespace

int LocalHttpServer::listenOnLoopback (int& port)
{
    const int fd = ::socket (AF_INET, SOCK_STREAM, 0);

    if (fd < 0)
        return -1;

    auto address = loopback (0);
    socklen_t length = sizeof (address);

    // getsockname reads back the port the kernel chose; on any failure the socket is closed before
    // -1 is returned.
    if (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0 || ::listen (fd, 64) != 0
        || ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length) != 0)
    {
        ::close (fd);
        return -1;
    }

    port = ntohs (address.sin_port);
    return fd;
}

bool LocalHttpServer::Connection::send (const void* data, size_t size)
{
    auto* bytes = static_cast<const char*> (data);

    // Polls in 50 ms slices instead of blocking in send, so a client that stops reading holds this
    // loop only until stopping is set; partial sends advance through the buffer.
    while (size > 0)
    {
        if (stop)
            return false;

        pollfd p { fd, POLLOUT, 0 };

        if (::poll (&p, 1, 50) < 0)
            return false;

        if ((p.revents & (POLLERR | POLLHUP)) != 0)
            return false;

        if ((p.revents & POLLOUT) == 0)
            continue;

        // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of a SIGPIPE.
        const auto sent = ::send (fd, bytes, size, MSG_NOSIGNAL);

        if (sent <= 0)
            return false;

        bytes += sent;
        size -= (size_t) sent;
    }

    return true;
}

bool LocalHttpServer::Connection::send (const juce::String& text)
{
    return send (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

bool LocalHttpServer::Connection::answer (int status, const juce::String& body, const juce::StringArray& extraHeaders,
                                          bool withLength)
{
    juce::String head;
    head << "HTTP/1.1 " << status << " " << reasonPhrase (status) << "\r\n";

    // With withLength false, the client can tell where the body ends only when the connection
    // closes.
    if (withLength)
        head << "Content-Length: " << (int) body.getNumBytesAsUTF8() << "\r\n";

    head << "Connection: close\r\n";

    for (const auto& line : extraHeaders)
        head << line << "\r\n";

    head << "\r\n";
    return send (head) && send (body);
}

bool LocalHttpServer::Connection::waitWhileOpen (int ms)
{
    const auto start = juce::Time::getMillisecondCounter();

    // The unsigned subtraction stays correct when the millisecond counter wraps around.
    while (juce::Time::getMillisecondCounter() - start < (juce::uint32) ms)
    {
        if (stop)
            return false;

        pollfd p { fd, POLLIN, 0 };

        if (::poll (&p, 1, 20) < 0)
            return false;

        if ((p.revents & (POLLERR | POLLHUP)) != 0)
            return false;

        if ((p.revents & POLLIN) != 0)
        {
            char scratch[256];

            // Incoming bytes are read and thrown away only so that the close is noticed; recv
            // returns 0 on an orderly close.
            if (::recv (fd, scratch, sizeof (scratch), 0) <= 0)
                return false; // the client closed the connection
        }
    }

    return true;
}

LocalHttpServer::LocalHttpServer()
{
    listener = listenOnLoopback (boundPort);
    jassert (listener >= 0);
    // The acceptor uses listener, stopping and threads as members of this object, which the
    // destructor keeps alive until the join.
    acceptor = std::thread ([this] { acceptUntilStopped (listener, stopping, threads, [this] (int fd) { serve (fd); }); });
}

LocalHttpServer::~LocalHttpServer()
{
    stopping = true;
    // The acceptor is joined before threads is walked, because it is the only thread that adds to
    // that vector.
    acceptor.join();

    for (auto& t : threads)
        t.join();

    if (listener >= 0)
        ::close (listener);
}

juce::URL LocalHttpServer::url (const juce::String& path) const
{
    return juce::URL ("http://127.0.0.1:" + juce::String (boundPort) + path);
}

void LocalHttpServer::on (const juce::String& path, Handler handler)
{
    const std::lock_guard<std::mutex> guard (lock);
    handlers[path] = std::move (handler);
}

juce::StringArray LocalHttpServer::requestHeads() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return heads;
}

// The port was free a moment ago, and once the socket is closed nothing here listens on it.
int LocalHttpServer::closedPort()
{
    int port = 0;
    const int fd = listenOnLoopback (port);

    if (fd >= 0)
        ::close (fd);

    return port;
}

void LocalHttpServer::acceptUntilStopped (int listener, const std::atomic<bool>& stopping, std::vector<std::thread>& threads,
                                          const std::function<void (int)>& serve)
{
    // A failed constructor leaves listener at -1, and then the loop ends at once.
    while (! stopping && listener >= 0)
    {
        pollfd p { listener, POLLIN, 0 };

        // The 20 ms poll timeout bounds how long stopping goes unnoticed.
        if (::poll (&p, 1, 20) <= 0)
            continue;

        const int fd = ::accept (listener, nullptr, nullptr);

        // Each thread gets its own copy of serve and of the socket; a failed accept is retried on
        // the next poll.
        if (fd >= 0)
            threads.emplace_back ([serve, fd] { serve (fd); });
    }
}

void LocalHttpServer::serve (int fd)
{
    Connection connection (fd, stopping);

    // The request head: everything up to the blank line.
    std::string head;
    char buffer[1024];

    // Reads until the blank line, 64 KiB, end of stream or stop; any body bytes that arrived with
    // the head are cut off below.
    while (head.find ("\r\n\r\n") == std::string::npos && head.size() < 65536 && ! stopping)
    {
        pollfd p { fd, POLLIN, 0 };

        if (::poll (&p, 1, 20) <= 0)
            continue;

        const auto got = ::recv (fd, buffer, sizeof (buffer), 0);

        if (got <= 0)
            break;

        head.append (buffer, (size_t) got);
    }

    const auto headText = juce::String (head).upToFirstOccurrenceOf ("\r\n\r\n", false, false);
    // The path is the request line's second word: "GET /a/b?x=1 HTTP/1.1" gives "/a/b?x=1".
    connection.requestPath = headText.upToFirstOccurrenceOf ("\r\n", false, false)
                                 .fromFirstOccurrenceOf (" ", false, false)
                                 .upToFirstOccurrenceOf (" ", false, false);
    Handler handler;

    {
        const std::lock_guard<std::mutex> guard (lock);
        heads.add (headText);

        // std::map iterates in ascending key order and a later match overwrites handler. For
        // "/a/b/c", both "/a/" and "/a/b/" match and "/a/b/" wins; an exact key sorts after every
        // prefix key that matches it, so the exact key wins.
        for (const auto& [path, h] : handlers)
            if (path == connection.requestPath || (path.endsWithChar ('/') && connection.requestPath.startsWith (path)))
                handler = h;
    }

    // The handler runs outside the lock, so a handler that never answers blocks neither on() nor
    // other connections.
    if (handler)
        handler (connection);
    else
        connection.answer (404, "no such page");

    ::shutdown (fd, SHUT_RDWR);
    ::close (fd);
}
} // namespace evenset::fixtures
