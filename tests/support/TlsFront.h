#pragma once

// HTTPS for tests of code that asks a web server: a TLS front on 127.0.0.1, with a
// certificate the test makes, that hands each connection on decrypted to a
// LocalHttpServer, whose handlers answer.

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace evenset::fixtures
{
// A self-signed certificate and its key, made by openssl for the given subject
// alternative name ("IP:127.0.0.1", "DNS:other.invalid").
struct TestCertificate
{
    juce::File certificate, key;
    bool made = false;
};
TestCertificate makeTestCertificate (const juce::File& folder, const juce::String& name, const juce::String& altName);

class TlsFront
{
public:
    // Listens on a free port of 127.0.0.1 with the certificate and hands each
    // connection to the server listening on backendPort of 127.0.0.1.
    TlsFront (const TestCertificate& certificate, int backendPort);

    // Closes every connection and joins all threads.
    ~TlsFront();

    bool isListening() const { return listener >= 0; }

    // https://127.0.0.1:<port><path>
    juce::URL url (const juce::String& path) const;

private:
    struct Context;
    void relay (int client);

    std::unique_ptr<Context> context;
    int backendPort = 0;
    int listener = -1;
    int boundPort = 0;
    std::atomic<bool> stopping { false };
    std::vector<std::thread> threads;
    std::thread acceptor;
};
} // namespace evenset::fixtures
