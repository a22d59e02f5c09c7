#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace evenset
{
// One HTTP GET in which every part is bounded: the connection attempt, the whole
// request (a server that accepts and then never answers, or answers a byte at a
// time, is given up), the redirects followed, and the answer's size (a longer answer
// is dropped while it arrives, never held). Only the address's own scheme, http or
// https, is used, for redirects too. Any thread may cancel a request; it then ends at
// once. Built on libcurl's multi interface, which can be woken from another thread.
class BoundedHttpGet
{
public:
    struct Limits
    {
        int connectionTimeoutMs;
        int requestTimeoutMs;
        int maxRedirects;
        int maxAnswerBytes;
    };

    enum class Outcome
    {
        complete,  // the whole answer arrived (any status)
        tooLong,   // the answer was longer than the limit; body empty
        failed,    // no answer: refused, unreachable, timed out, too many redirects, ...
        cancelled, // cancel() was called, or every request was being cancelled
    };

    struct Answer
    {
        Outcome outcome = Outcome::failed;
        int status = 0;
        juce::MemoryBlock body;
    };

    BoundedHttpGet (const juce::URL& address, const juce::StringArray& headerLines, Limits limits);
    ~BoundedHttpGet();

    // Runs the request to its end; call once.
    Answer perform();

    // Ends perform() at once, from any thread.
    void cancel();

    // Cancels every request that exists now, and with refuseNew set also every request
    // made until allowNew(): used when the program shuts down.
    static void cancelAll (bool refuseNew);
    static void allowNew();

    // The certificates that https requests made from now on trust: the system's (no
    // file, as the program always has), or only those in a PEM file (a test's own).
    static void trustCertificatesIn (const juce::File& pemFile);

private:
    struct Transfer;
    std::unique_ptr<Transfer> transfer;
    std::atomic<bool> cancelled { false };

    JUCE_DECLARE_NON_COPYABLE (BoundedHttpGet)
};
} // namespace evenset
