/*
 * Runs one GET through libcurl's multi interface on the calling thread, with every limit handed to
 * libcurl and a second time bound kept by the loop in perform. Each request owns a Transfer that
 * holds the libcurl handles, its options and the body its write callback collects. A process-wide
 * registry, guarded by one mutex, lists every live request so that cancelAll can set each one's
 * atomic flag and wake its poll. The registry also holds the refuse-new flag and the certificate
 * file, which the constructor copies into each new request. perform is called once, after
 * construction; cancel may come from any thread at any time.
 */
#include "app/BoundedHttpGet.h"

#include <curl/curl.h>

#include <mutex>
#include <set>

namespace evenset
{
namespace
{
// Every request that exists, so that a shutdown can cancel them all.
struct Registry
{
    // Held for every read or change of the fields below, and across the whole of cancelAll's walk,
    // so a request's destructor cannot finish while cancelAll is calling its cancel.
    std::mutex lock;
    std::set<BoundedHttpGet*> live;
    bool refuseNew = false;
    juce::String trustedCertificates; // a PEM file's path; empty: the system's
};

Registry& registry()
{
    static Registry r;
    return r;
}

void initialiseCurlOnce()
{
    static std::once_flag once;
    // Runs curl_global_init a single time for the process, however many requests are built and
    // from whichever threads, before the constructor makes its first handles.
    std::call_once (once, [] { curl_global_init (CURL_GLOBAL_DEFAULT); });
}
} // namespace

struct BoundedHttpGet::Transfer
{
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    juce::String address, scheme, trustedCertificates;
    Limits limits {};
    juce::MemoryOutputStream body; // grows geometrically, not by one network read at a time
    // Set only by write when a chunk would pass maxAnswerBytes; perform reports tooLong from it.
    bool tooLong = false;

    static size_t write (char* data, size_t size, size_t count, void* user)
    {
        auto& t = *static_cast<Transfer*> (user);
        const auto bytes = size * count;

        // Example: with a limit of 1000 and 900 bytes held, a 200-byte chunk makes 1100 > 1000, so
        // none of that chunk is kept.
        if (t.body.getDataSize() + bytes > (size_t) t.limits.maxAnswerBytes)
        {
            t.tooLong = true;
            return 0; // ends the transfer
        }

        t.body.write (data, bytes);
        return bytes;
    }

    // Every option must be accepted; the first refusal stops the chain, and perform then answers
    // failed without starting the transfer.
    bool setOptions()
    {
        // Only the address's own scheme, for the request and for redirects: an https
        // request never follows a redirect to plain http or to any other protocol.
        const auto protocols = scheme.toRawUTF8();

        // MAXFILESIZE_LARGE lets libcurl refuse an answer whose announced length already passes
        // the limit, while write catches one that does not announce it. With a PEM file set,
        // CAPATH is cleared so that only that file's certificates are trusted.
        return curl_easy_setopt (easy, CURLOPT_URL, address.toRawUTF8()) == CURLE_OK
               && curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, protocols) == CURLE_OK
               && curl_easy_setopt (easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols) == CURLE_OK
               && curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
               && curl_easy_setopt (easy, CURLOPT_HTTPGET, 1L) == CURLE_OK
               && curl_easy_setopt (easy, CURLOPT_HTTPHEADER, headers) == CURLE_OK
               && curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, limits.maxRedirects > 0 ? 1L : 0L) == CURLE_OK
               && curl_easy_setopt (easy, CURLOPT_MAXREDIRS, (long) limits.maxRedirects) == CURLE_OK
               && curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, (long) limits.connectionTimeoutMs) == CURLE_OK
               && curl_easy_setopt (easy, CURLOPT_TIMEOUT_MS, (long) limits.requestTimeoutMs) == CURLE_OK
               && curl_easy_setopt (easy, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t) limits.maxAnswerBytes) == CURLE_OK
               && curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, &Transfer::write) == CURLE_OK
               && curl_easy_setopt (easy, CURLOPT_WRITEDATA, this) == CURLE_OK
               && (trustedCertificates.isEmpty()
                   || (curl_easy_setopt (easy, CURLOPT_CAINFO, trustedCertificates.toRawUTF8()) == CURLE_OK
                       && curl_easy_setopt (easy, CURLOPT_CAPATH, nullptr) == CURLE_OK));
    }

    ~Transfer()
    {
        // The easy handle leaves the multi handle before either is cleaned up, and the header list
        // is freed last, after the easy handle that pointed to it.
        if (multi != nullptr && easy != nullptr)
            curl_multi_remove_handle (multi, easy);

        if (easy != nullptr)
            curl_easy_cleanup (easy);

        if (multi != nullptr)
            curl_multi_cleanup (multi);

        curl_slist_free_all (headers);
    }
};

BoundedHttpGet::BoundedHttpGet (const juce::URL& address, const juce::StringArray& headerLines, Limits limits)
    : transfer (std::make_unique<Transfer>())
{
    initialiseCurlOnce();

    transfer->address = address.toString (true);
    transfer->scheme = address.getScheme().toLowerCase();
    transfer->limits = limits;
    transfer->multi = curl_multi_init();
    transfer->easy = curl_easy_init();

    // A line that libcurl fails to append (null comes back) is left out, and the list built so far
    // is kept.
    for (const auto& line : headerLines)
        if (auto* appended = curl_slist_append (transfer->headers, line.toRawUTF8()))
            transfer->headers = appended;

    auto& r = registry();
    const std::lock_guard<std::mutex> guard (r.lock);
    r.live.insert (this);
    // Copied now, so a later trustCertificatesIn changes only requests made after it.
    transfer->trustedCertificates = r.trustedCertificates;

    // While new requests are refused, this one starts out cancelled: once its setup has passed,
    // perform answers cancelled at the first turn of its loop.
    if (r.refuseNew)
        cancelled = true;
}

BoundedHttpGet::~BoundedHttpGet()
{
    auto& r = registry();
    const std::lock_guard<std::mutex> guard (r.lock);
    // Taken out under the lock before the Transfer member is destroyed, so cancelAll never reaches
    // a request whose handles are gone.
    r.live.erase (this);
}

void BoundedHttpGet::cancel()
{
    cancelled = true;

    // Wakes a curl_multi_poll in perform at once rather than after its 250 ms, so the flag is seen
    // on the next turn of the loop.
    if (transfer->multi != nullptr)
        curl_multi_wakeup (transfer->multi);
}

void BoundedHttpGet::cancelAll (bool refuseNew)
{
    auto& r = registry();
    const std::lock_guard<std::mutex> guard (r.lock);
    r.refuseNew = refuseNew;

    for (auto* request : r.live)
        request->cancel();
}

void BoundedHttpGet::allowNew()
{
    auto& r = registry();
    const std::lock_guard<std::mutex> guard (r.lock);
    r.refuseNew = false;
}

void BoundedHttpGet::trustCertificatesIn (const juce::File& pemFile)
{
    auto& r = registry();
    const std::lock_guard<std::mutex> guard (r.lock);
    r.trustedCertificates = pemFile == juce::File() ? juce::String() : pemFile.getFullPathName();
}

BoundedHttpGet::Answer BoundedHttpGet::perform()
{
    auto& t = *transfer;
    Answer answer;

    // A scheme other than http or https, a missing handle or a refused option ends as failed
    // before anything is sent.
    if (t.multi == nullptr || t.easy == nullptr || (t.scheme != "http" && t.scheme != "https") || ! t.setOptions()
        || curl_multi_add_handle (t.multi, t.easy) != CURLM_OK)
        return answer;

    // The transfer's own time-out ends it; this is a second bound in case a step of the
    // library's stalls past it.
    const auto startMs = juce::Time::getMillisecondCounter();
    // Example: a requestTimeoutMs of 10000 gives up after 12000 ms; the unsigned subtraction below
    // stays right even if the millisecond counter wraps.
    const auto giveUpMs = (juce::uint32) t.limits.requestTimeoutMs + 2000;

    for (;;)
    {
        // Checked before every step, so a cancel that comes between polls ends the request without
        // another transfer step.
        if (cancelled)
        {
            answer.outcome = Outcome::cancelled;
            return answer;
        }

        int running = 0;

        if (curl_multi_perform (t.multi, &running) != CURLM_OK)
            return answer;

        // No transfer is left running: the request has ended, well or not, and its result is read
        // below.
        if (running == 0)
            break;

        if (juce::Time::getMillisecondCounter() - startMs > giveUpMs)
            return answer;

        // Waits up to 250 ms for activity on the transfer's sockets, or less when cancel wakes it.
        if (curl_multi_poll (t.multi, nullptr, 0, 250, nullptr) != CURLM_OK)
            return answer;
    }

    // Stays CURLE_FAILED_INIT, and the outcome stays failed, unless the DONE message for this
    // handle is found.
    auto result = CURLE_FAILED_INIT;
    int pending = 0;

    while (auto* message = curl_multi_info_read (t.multi, &pending))
        if (message->msg == CURLMSG_DONE && message->easy_handle == t.easy)
            result = message->data.result;

    long status = 0;
    // Read whatever the result, so a failed or too-long answer can still carry the server's
    // status; it is 0 when no answer came.
    curl_easy_getinfo (t.easy, CURLINFO_RESPONSE_CODE, &status);
    answer.status = (int) status;

    // CURLE_FILESIZE_EXCEEDED is libcurl's refusal by announced length and tooLong is write's;
    // either way the body is left out.
    if (t.tooLong || result == CURLE_FILESIZE_EXCEEDED)
        answer.outcome = Outcome::tooLong;
    else if (result == CURLE_OK)
    {
        answer.outcome = Outcome::complete;
        answer.body = t.body.getMemoryBlock();
    }

    return answer;
}
} // namespace evenset
