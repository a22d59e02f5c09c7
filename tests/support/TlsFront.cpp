/*
 * Puts HTTPS in front of a plain local test server. makeTestCertificate has openssl write a
 * self-signed certificate and key; TlsFront loads them into an OpenSSL server context, listens on
 * loopback and passes each accepted connection to relay through
 * LocalHttpServer::acceptUntilStopped. relay completes the handshake, opens a plain connection to
 * the backend port and copies bytes both ways until either side closes or the destructor sets
 * stopping.
 */
#include "support/TlsFront.h"

#include "support/AudioFixtures.h"
#include "support/LocalHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace evenset::fixtures
{
TestCertificate makeTestCertificate (const juce::File& folder, const juce::String& name, const juce::String& altName)
{
    TestCertificate made { folder.getChildFile (name + ".pem"), folder.getChildFile (name + "-key.pem") };
    const auto run = runTool ({ "openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                "-nodes", "-days", "2", "-subj", "/CN=Evenset test", "-addext", "subjectAltName=" + altName,
                                "-keyout", made.key.getFullPathName(), "-out", made.certificate.getFullPathName() });
    // made is true only when the tool reported success and both files exist; without them the
    // TlsFront constructor fails to load them and never listens.
    made.made = run.ok() && made.certificate.existsAsFile() && made.key.existsAsFile();
    return made;
}

// The header declares it only forward, so OpenSSL's types stay out of it; it frees the server
// context when the TlsFront goes.
struct TlsFront::Context
{
    SSL_CTX* ssl = nullptr;
    ~Context()
    {
        if (ssl != nullptr)
            SSL_CTX_free (ssl);
    }
};

TlsFront::TlsFront (const TestCertificate& certificate, int backend)
    : context (std::make_unique<Context>()), backendPort (backend)
{
    context->ssl = SSL_CTX_new (TLS_server_method());

    // Any failure returns with listener still -1, so isListening reports false, url carries port 0
    // and the destructor finds no acceptor to join.
    if (context->ssl == nullptr
        || SSL_CTX_use_certificate_file (context->ssl, certificate.certificate.getFullPathName().toRawUTF8(), SSL_FILETYPE_PEM) != 1
        || SSL_CTX_use_PrivateKey_file (context->ssl, certificate.key.getFullPathName().toRawUTF8(), SSL_FILETYPE_PEM) != 1)
        return;

    listener = LocalHttpServer::listenOnLoopback (boundPort);

    if (listener >= 0)
        acceptor = std::thread ([this]
                                { LocalHttpServer::acceptUntilStopped (listener, stopping, threads, [this] (int fd) { relay (fd); }); });
}

TlsFront::~TlsFront()
{
    stopping = true;

    // The acceptor, which is handed the threads vector, is joined first, so that vector is
    // iterated only after the code that receives it has returned.
    if (acceptor.joinable())
        acceptor.join();

    for (auto& t : threads)
        t.join();

    if (listener >= 0)
        ::close (listener);
}

juce::URL TlsFront::url (const juce::String& path) const
{
    return juce::URL ("https://127.0.0.1:" + juce::String (boundPort) + path);
}

void TlsFront::relay (int client)
{
    // OpenSSL writes to the socket without MSG_NOSIGNAL: a client that has gone would
    // end the whole program with SIGPIPE. Blocked on this thread, the write just fails.
    sigset_t pipe;
    sigemptyset (&pipe);
    sigaddset (&pipe, SIGPIPE);
    pthread_sigmask (SIG_BLOCK, &pipe, nullptr);

    // The handshake; a client that refuses the certificate ends it here.
    SSL* ssl = SSL_new (context->ssl);
    SSL_set_fd (ssl, client);
    const bool shaken = SSL_accept (ssl) == 1;

    int backend = -1;

    if (shaken)
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons ((uint16_t) backendPort);
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        backend = ::socket (AF_INET, SOCK_STREAM, 0);

        if (backend >= 0 && ::connect (backend, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
        {
            ::close (backend);
            backend = -1;
        }
    }

    // Both ways until either side closes: decrypted bytes to the server, its answer
    // encrypted back.
    char buffer[16384];

    while (backend >= 0 && ! stopping)
    {
        pollfd p[2] = { { client, POLLIN, 0 }, { backend, POLLIN, 0 } };

        // Bytes OpenSSL has already decrypted into its own buffer leave nothing on the socket for
        // poll to report, so poll is skipped while SSL_pending shows any; the 20 ms timeout lets
        // the loop notice stopping.
        if (SSL_pending (ssl) == 0 && ::poll (p, 2, 20) <= 0)
            continue;

        if (SSL_pending (ssl) > 0 || (p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
        {
            const int got = SSL_read (ssl, buffer, sizeof (buffer));

            // A read that ends or fails, or a short send, leaves the loop for the shutdown and the
            // closing of both sockets.
            if (got <= 0 || ::send (backend, buffer, (size_t) got, MSG_NOSIGNAL) != got)
                break;
        }

        if ((p[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
        {
            const auto got = ::recv (backend, buffer, sizeof (buffer), 0);

            if (got <= 0 || SSL_write (ssl, buffer, (int) got) != (int) got)
                break;
        }
    }

    if (shaken)
        SSL_shutdown (ssl);

    SSL_free (ssl);

    if (backend >= 0)
        ::close (backend);

    ::close (client);
}
} // namespace evenset::fixtures
