/*
 * Tests for the update check. Pure helpers come first: version comparison, the once-a-day
 * schedule, reading the release from the product's JSON member, choosing the page to open, and
 * screening addresses before the browser launcher. fetchLatestRelease then runs against a
 * LocalHttpServer whose canned answers come from serveAnswers. Https runs through TlsFront proxies
 * while TrustedCertificates swaps the trusted certificates. Further tests cover size and time
 * limits on answers, background checks delivering results on the message thread, and a child copy
 * of this program that must quit at once while its check hangs.
 */
#include "app/BoundedHttpGet.h"
#include "app/UpdateCheck.h"
#include "app/WebPage.h"
#include "support/AudioFixtures.h"
#include "support/LocalHttpServer.h"
#include "support/MessagePump.h"
#include "support/TlsFront.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <future>
#include <sys/resource.h>

namespace
{
using evenset::fixtures::LocalHttpServer;
namespace updates = evenset::updates;

// The "other" product carries a higher version, so reading the wrong member would show up; "extra"
// is a member the parser must ignore.
juce::String releaseJson (const juce::String& version)
{
    return "{\"other\":{\"version\":\"9.9.9\"},\"evenset\":{\"version\":\"" + version
           + "\",\"page\":\"https://example.org/notes\",\"mac\":\"https://example.org/m.dmg\","
             "\"windows\":\"https://example.org/w.exe\",\"extra\":[1,2]}}";
}

// A JSON answer whose release sits under `depth` levels of arrays and objects.
juce::String nestedJson (int depth)
{
    // The outer object and the product object make two levels, so depth - 2 brackets follow;
    // nestedJson (32) gives 30 arrays plus 2 objects, 32 levels in all.
    return "{\"evenset\":{\"version\":\"1.0.5\",\"x\":" + juce::String::repeatedString ("[", depth - 2)
           + juce::String::repeatedString ("]", depth - 2) + "}}";
}

TEST (UpdateCheck, VersionsCompareAsDottedNumbers)
{
    struct Case
    {
        const char *a, *b;
        int result;
    };

    // Missing or empty parts count as 0 ("1.1" = "1.1.0", "1..2" = "1.0.2"), leading zeros and
    // outer spaces are ignored, and parts compare as numbers ("2" < "10"), even past 32 bits:
    // 4294967297 must not wrap to 1 and lose to 2.
    const Case cases[] = {
        { "1.0.10", "1.0.9", 1 }, { "1.1", "1.1.0", 0 },      { "1.0.4", "1.0.4", 0 },  { "2", "10", -1 },
        { " 1.0.5 ", "1.0.4", 1 }, { "1..2", "1.0.2", 0 },    { "1.0.4", "1.0.5", -1 }, { "", "", 0 },
        { "", "0.0.1", -1 },      { "1.2", "1.10", -1 },       { "01.2", "1.2", 0 },     { "1.0.0.1", "1.0", 1 },
        { "1.2147483648", "1.2147483647", 1 },                 { "1.4294967297", "1.2", 1 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (updates::compareVersions (c.a, c.b), c.result) << "[" << c.a << "] vs [" << c.b << "]";
        // Swapping the arguments must negate the result, so answers are exactly -1, 0 or 1 and the
        // comparison is antisymmetric.
        EXPECT_EQ (updates::compareVersions (c.b, c.a), -c.result) << "[" << c.b << "] vs [" << c.a << "]";
    }
}

TEST (UpdateCheck, AnAutomaticCheckIsDueOncePerDay)
{
    // Times are milliseconds since the epoch, and a day is 86,400,000 ms.
    const juce::int64 now = 1'700'000'000'000;
    const juce::int64 day = 86'400'000;

    struct Case
    {
        juce::String stored;
        bool due;
    };

    // A check is due when the stored time is blank, not a plain number, zero or negative, in the
    // future (the 16-digit value lies past now), or a full day old; surrounding spaces are
    // accepted but a trailing letter is not.
    const Case cases[] = {
        { "", true },
        { "   ", true },
        { "abc", true },
        { "-5", true },
        { "0", true },
        { "1234567890123456", true }, // 16 digits
        { juce::String (now + 1), true },
        { juce::String (now - day), true },
        { juce::String (now - day + 60'000), false }, // 23 h 59 min
        { juce::String (now), false },
        { " " + juce::String (now - 1000) + " ", false },
        { juce::String (now - 1000) + "x", true },
        { "1", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (updates::isCheckDue (c.stored, now), c.due) << "[" << c.stored << "]";
}

TEST (UpdateCheck, TheReleaseIsReadFromTheProductsMember)
{
    // The release comes from the "evenset" member; the 9.9.9 under "other" is ignored.
    const auto release = updates::parseRelease (releaseJson ("1.0.5"), "evenset");
    EXPECT_EQ (release.version, "1.0.5");
    EXPECT_EQ (release.page, "https://example.org/notes");
    EXPECT_EQ (release.mac, "https://example.org/m.dmg");
    EXPECT_EQ (release.windows, "https://example.org/w.exe");

    struct Case
    {
        const char* what;
        juce::String text;
        const char* version;
        const char* page;
    };

    // A version must be digits with at least one dot, so "2" and a beta suffix are rejected while
    // the page is still kept. Numbers become text, a non-object root or member gives empty fields,
    // and nesting is accepted to 32 levels but not 33, with brackets inside strings not counted.
    const Case cases[] = {
        { "beta", releaseJson ("1.0.5-beta"), "", "https://example.org/notes" },
        { "no dot", releaseJson ("2"), "", "https://example.org/notes" },
        { "empty version", releaseJson (""), "", "https://example.org/notes" },
        { "only dots", releaseJson ("."), ".", "https://example.org/notes" },
        { "number", "{\"evenset\":{\"version\":1.5,\"page\":7}}", "1.5", "7" },
        { "missing fields", "{\"evenset\":{}}", "", "" },
        { "member not an object", "{\"evenset\":\"1.0.5\"}", "", "" },
        { "no member", "{\"other\":{\"version\":\"1.0.5\"}}", "", "" },
        { "not JSON", "<html>Hello</html>", "", "" },
        { "empty", "", "", "" },
        { "root is an array", "[{\"evenset\":{\"version\":\"1.0.5\"}}]", "", "" },
        { "nested 32 deep", nestedJson (32), "1.0.5", "" },
        { "nested 33 deep", nestedJson (33), "", "" },
        { "nested 300000 deep", nestedJson (300000), "", "" },
        { "brackets inside strings don't count",
          "{\"evenset\":{\"version\":\"1.0.5\",\"page\":\"" + juce::String::repeatedString ("[\\\"{", 100) + "\"}}",
          "1.0.5", nullptr },
    };

    for (const auto& c : cases)
    {
        const auto r = updates::parseRelease (c.text, "evenset");
        EXPECT_EQ (r.version, c.version) << c.what;

        // A null page skips the page check, for the case whose page is a long escaped string.
        if (c.page != nullptr)
        {
            EXPECT_EQ (r.page, c.page) << c.what;
        }
    }
}

TEST (UpdateCheck, DownloadOpensTheNotesPageOrTheMakersHomePage)
{
    const auto home = updates::makerHomePage();
    // Both addresses are built from the compile-time EVENSET_MAKER_DOMAIN, and the release address
    // adds a fixed endpoint path.
    EXPECT_EQ (home, juce::String ("https://") + EVENSET_MAKER_DOMAIN + "/");
    EXPECT_EQ (updates::latestReleaseAddress().toString (true),
               juce::String ("https://") + EVENSET_MAKER_DOMAIN + "/wp-json/qvx/v1/latest");

    struct Case
    {
        const char *page, *windows;
        juce::String opened;
    };

    // Only an https notes page is opened. Anything else, including plain http, an address holding
    // quotes and shell text, or a bare path, falls back to the home page, and the Windows
    // installer link is never opened.
    const Case cases[] = {
        { "https://example.org/notes", "https://example.org/w.exe", "https://example.org/notes" },
        { "https://example.org/notes", "", "https://example.org/notes" },
        { "", "https://example.org/w.exe", home }, // an installer for another system
        { "", "", home },
        { "http://example.org/notes", "", home },
        { "https://example.org/\"; touch /tmp/x; \"", "", home },
        { "/usr/bin/xterm", "", home },
    };

    for (const auto& c : cases)
    {
        updates::Release release;
        release.version = "1.0.5";
        release.page = c.page;
        release.windows = c.windows;
        EXPECT_EQ (release.downloadPage(), c.opened) << c.page << " / " << c.windows;
    }
}

TEST (WebPage, OnlyPlainHttpsAddressesReachTheBrowserLauncher)
{
    // Only lowercase https with a host is accepted. Spaces, quotes, backticks, dollar signs,
    // backslashes, line breaks and non-ASCII characters are all refused, as is a host starting
    // with '-'.
    const std::pair<const char*, bool> cases[] = {
        { "https://example.org/", true },
        { "https://example.org/release/1.0.5?from=app&x=(1)#notes", true },
        { "https://example.org/a%20b", true },
        { "https://a", true },
        { "http://example.org/", false },
        { "HTTPS://example.org/", false },
        { "file:///etc/passwd", false },
        { "https://", false },
        { "https:///etc/passwd", false },
        { "https://-e/", false },
        { "https://example.org/$(reboot)", false },
        { "https://example.org/`reboot`", false },
        { "https://example.org/\"x\"", false },
        { "https://example.org/a\\b", false },
        { "https://example.org/a b", false },
        { "https://example.org/a\nb", false },
        { "https://exämple.org/", false },
        { "", false },
    };

    for (const auto& [address, safe] : cases)
    {
        EXPECT_EQ (evenset::isSafeWebAddress (juce::String::fromUTF8 (address)), safe) << address;

        // Only refused addresses go to openWebPage, which must return false for each, so the test
        // never starts a browser.
        if (! safe)
        {
            EXPECT_FALSE (evenset::openWebPage (juce::String::fromUTF8 (address))) << address;
        }
    }

    // A 2100-character path is refused, so address length has an upper bound.
    EXPECT_FALSE (evenset::isSafeWebAddress ("https://example.org/" + juce::String::repeatedString ("a", 2100)));
}

// The server's answers, one path each.
void serveAnswers (LocalHttpServer& server)
{
    // Some paths answer 200 with an unusable body and others answer an error status with a valid
    // body, which separates "reached the server" from "got a release".
    server.on ("/ok", [] (auto& c) { c.answer (200, releaseJson ("1.0.5")); });
    server.on ("/not-json", [] (auto& c) { c.answer (200, "<html>Not here</html>"); });
    server.on ("/no-member", [] (auto& c) { c.answer (200, "{\"other\":{\"version\":\"1.0.5\"}}"); });
    server.on ("/beta", [] (auto& c) { c.answer (200, releaseJson ("1.0.5-beta")); });
    server.on ("/two", [] (auto& c) { c.answer (200, releaseJson ("2")); });
    server.on ("/empty-version", [] (auto& c) { c.answer (200, releaseJson ("")); });
    server.on ("/empty", [] (auto& c) { c.answer (200, ""); });
    server.on ("/missing", [] (auto& c) { c.answer (404, releaseJson ("1.0.5")); });
    server.on ("/broken", [] (auto& c) { c.answer (500, releaseJson ("1.0.5")); });
    server.on ("/nested", [] (auto& c) { c.answer (200, nestedJson (500000)); });

    // /redirect/N sends the client N more times round before the answer.
    server.on ("/redirect/", [] (auto& c)
    {
        // The last path segment counts the redirects still to come: /redirect/5 gives five 302s
        // and then the answer, and the fetch tests expect 5 to be followed but not 6.
        const auto left = c.path().fromLastOccurrenceOf ("/", false, false).getIntValue();

        if (left == 0)
            c.answer (200, releaseJson ("1.0.5"));
        else
            c.answer (302, "", { "Location: /redirect/" + juce::String (left - 1) });
    });

    // 40 MB of blanks before the JSON, with and without the length in the head.
    for (bool withLength : { true, false })
    {
        server.on (withLength ? "/huge" : "/huge-unsized", [withLength] (auto& c)
        {
            // 40 << 20 is 41,943,040 bytes, sent in 640 chunks of 64 KiB.
            constexpr size_t total = 40u << 20;
            juce::String head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";

            if (withLength)
                head << "Content-Length: " << (juce::int64) total << "\r\n";

            // send fails once the client has gone, and returning then ends the handler instead of
            // writing into a closed socket.
            if (! c.send (head + "\r\n"))
                return;

            const std::vector<char> blanks (1 << 16, ' ');

            for (size_t sent = 0; sent < total; sent += blanks.size())
                if (! c.send (blanks.data(), blanks.size()))
                    return;
        });
    }
}

long peakResidentKilobytes()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    // ru_maxrss is a high-water mark that never falls, so a difference between two readings shows
    // only new peak growth.
    return usage.ru_maxrss;
}

TEST (UpdateCheck, AsksTheServerForJsonAndReadsTheRelease)
{
    LocalHttpServer server;
    serveAnswers (server);

    updates::Release release;
    // The stale page must be overwritten by the fetched one.
    release.page = "left over";
    ASSERT_TRUE (updates::fetchLatestRelease (release, server.url ("/ok")));
    EXPECT_EQ (release.version, "1.0.5");
    EXPECT_EQ (release.page, "https://example.org/notes");
    EXPECT_EQ (release.windows, "https://example.org/w.exe");

    // Exactly one request must arrive: a GET for the path that asks for JSON.
    const auto heads = server.requestHeads();
    ASSERT_EQ (heads.size(), 1);
    EXPECT_TRUE (heads[0].startsWith ("GET /ok HTTP/1.1\r\n")) << heads[0];
    EXPECT_TRUE (heads[0].containsIgnoreCase ("\r\nAccept: application/json")) << heads[0];
}

TEST (UpdateCheck, EveryKindOfAnswerEndsWithTheRightOutcome)
{
    LocalHttpServer server;
    serveAnswers (server);

    struct Case
    {
        juce::URL address;
        bool ok;
        const char* version;
    };

    // A 200 answer returns true even when its body gives no version, while an empty body, an error
    // status, six redirects, a closed port or a non-http scheme return false.
    const Case cases[] = {
        { server.url ("/ok"), true, "1.0.5" },
        { server.url ("/not-json"), true, "" },
        { server.url ("/no-member"), true, "" },
        { server.url ("/beta"), true, "" },
        { server.url ("/two"), true, "" },
        { server.url ("/empty-version"), true, "" },
        { server.url ("/nested"), true, "" },
        { server.url ("/empty"), false, "" },
        { server.url ("/missing"), false, "" },
        { server.url ("/broken"), false, "" },
        { server.url ("/redirect/5"), true, "1.0.5" },
        { server.url ("/redirect/6"), false, "" },
        { juce::URL ("http://127.0.0.1:" + juce::String (LocalHttpServer::closedPort()) + "/ok"), false, "" },
        { juce::URL ("ftp://127.0.0.1:" + juce::String (server.port()) + "/ok"), false, "" },
    };

    for (const auto& c : cases)
    {
        updates::Release release;
        // The stale version must be cleared whatever the outcome.
        release.version = "left over";
        EXPECT_EQ (updates::fetchLatestRelease (release, c.address), c.ok) << c.address.toString (true);
        EXPECT_EQ (release.version, c.version) << c.address.toString (true);
    }
}

// The certificates https requests trust, for one test; the system's again after it.
struct TrustedCertificates
{
    // Passing an empty File goes back to the system's certificates; the destructor does this even
    // when a case's expectations fail.
    explicit TrustedCertificates (const juce::File& pemFile) { evenset::BoundedHttpGet::trustCertificatesIn (pemFile); }
    ~TrustedCertificates() { evenset::BoundedHttpGet::trustCertificatesIn ({}); }
};

TEST (UpdateCheck, OverHttpsOnlyATrustedCertificateForTheServersNameIsAnswered)
{
    evenset::fixtures::TempFolder folder;
    const auto own = evenset::fixtures::makeTestCertificate (folder.folder(), "own", "IP:127.0.0.1");
    const auto elsewhere = evenset::fixtures::makeTestCertificate (folder.folder(), "elsewhere", "DNS:other.invalid");
    ASSERT_TRUE (own.made && elsewhere.made);

    // The answers come from a plain server behind a TLS front; /to-plain sends the client
    // to that server's own http address, /to-https to the front's /ok.
    LocalHttpServer server;
    serveAnswers (server);
    // Both fronts forward to the same plain server, so its request log shows which requests got
    // through TLS.
    evenset::fixtures::TlsFront front (own, server.port());
    evenset::fixtures::TlsFront misnamed (elsewhere, server.port());
    ASSERT_TRUE (front.isListening() && misnamed.isListening());
    const auto plainTarget = server.url ("/plain-target").toString (false);
    server.on ("/plain-target", [] (auto& c) { c.answer (200, releaseJson ("1.0.5")); });
    server.on ("/to-plain", [plainTarget] (auto& c) { c.answer (302, "", { "Location: " + plainTarget }); });
    const auto httpsTarget = front.url ("/ok").toString (false);
    server.on ("/to-https", [httpsTarget] (auto& c) { c.answer (302, "", { "Location: " + httpsTarget }); });

    struct Case
    {
        const char* what;
        juce::File trusted; // none: the system's certificates
        juce::URL address;
        bool ok;
        juce::StringArray reached; // the paths asked of the plain server, in order
    };
    // Following a redirect from https down to plain http fails after the first request, while a
    // redirect from https to https is followed to /ok.
    const Case cases[] = {
        { "a certificate nobody trusts", {}, front.url ("/ok"), false, {} },
        { "the test's certificate trusted", own.certificate, front.url ("/ok"), true, { "/ok" } },
        { "a trusted certificate for another name", elsewhere.certificate, misnamed.url ("/ok"), false, {} },
        { "a redirect from https to http", own.certificate, front.url ("/to-plain"), false, { "/to-plain" } },
        { "a redirect from https to https", own.certificate, front.url ("/to-https"), true, { "/to-https", "/ok" } },
    };

    // Counts the request heads already examined, so each case sees only its own requests.
    int asked = 0;
    for (const auto& c : cases)
    {
        TrustedCertificates trust (c.trusted);
        updates::Release release;
        EXPECT_EQ (updates::fetchLatestRelease (release, c.address), c.ok) << c.what;
        EXPECT_EQ (release.version, c.ok ? "1.0.5" : "") << c.what;

        // (A client that drops the connection once the handshake is over, having found the
        // certificate names another host, leaves the server an empty head, maybe late.)
        juce::StringArray reached;
        const auto heads = server.requestHeads();
        for (int i = asked; i < heads.size(); ++i)
            if (heads[i].isNotEmpty())
                reached.add (heads[i].upToFirstOccurrenceOf (" HTTP/", false, false).fromFirstOccurrenceOf ("GET ", false, false));
        asked = heads.size();
        EXPECT_EQ (reached.joinIntoString (" "), c.reached.joinIntoString (" ")) << c.what;
    }
}

TEST (UpdateCheck, AHugeAnswerIsDroppedWhileItArrives)
{
    LocalHttpServer server;
    serveAnswers (server);

    for (const auto* path : { "/huge", "/huge-unsized" })
    {
        // Taken anew for each path, because the peak from the first run stays in place.
        const auto before = peakResidentKilobytes();
        updates::Release release;

        // A 200 that can't be used: the check reached the server, and found no version.
        EXPECT_TRUE (updates::fetchLatestRelease (release, server.url (path))) << path;
        EXPECT_TRUE (release.version.isEmpty()) << path;

        // 40 MB came; far less than that was ever held.
        EXPECT_LT (peakResidentKilobytes() - before, 12 * 1024) << path;
    }
}

TEST (UpdateCheck, AServerThatNeverFinishesAnsweringIsGivenUp)
{
    LocalHttpServer server;

    // One accepts and says nothing; the other sends its head and then a byte every
    // 200 ms, fast enough to keep any stall detection quiet, for ever.
    server.on ("/silent", [] (auto& c) { c.waitWhileOpen (120'000); });
    server.on ("/trickle", [] (auto& c)
    {
        if (! c.send (juce::String ("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")))
            return;

        // One blank every 200 ms until the client closes the connection.
        while (c.waitWhileOpen (200) && c.send (" ", 1))
        {
        }
    });

    const auto start = juce::Time::getMillisecondCounter();
    // Both requests run on their own threads at the same time, so the elapsed time measures one
    // time limit, not two in a row.
    auto ask = [&] (const char* path)
    {
        return std::async (std::launch::async, [&server, path]
        {
            updates::Release release;
            return updates::fetchLatestRelease (release, server.url (path));
        });
    };

    auto silent = ask ("/silent");
    auto trickle = ask ("/trickle");
    EXPECT_FALSE (silent.get());
    EXPECT_FALSE (trickle.get());

    // Not before the time limit; at it, not at some later bound, however busy the
    // machine (a request that is never given up would run until the test's time-out).
    const auto elapsed = juce::Time::getMillisecondCounter() - start;
    // 500 ms of slack below the limit, and at most twice the limit above it.
    EXPECT_GE (elapsed, (juce::uint32) updates::requestTimeoutMs - 500);
    EXPECT_LT (elapsed, (juce::uint32) updates::requestTimeoutMs * 2);
}

TEST (UpdateCheck, BackgroundChecksDeliverTheirResultsOnTheMessageThread)
{
    LocalHttpServer server;
    serveAnswers (server);

    struct Result
    {
        bool arrived = false, ok = false, onMessageThread = false;
        juce::String version;
    };

    Result found, failed;
    // Each callback writes into its own Result, captured by reference; both Results outlive the
    // checks because the test pumps messages until both arrive.
    const auto receive = [] (Result& into)
    {
        return [&into] (bool ok, updates::Release release)
        {
            into = { true, ok, juce::MessageManager::getInstance()->isThisTheMessageThread(), release.version };
        };
    };

    // Two checks at once each deliver their own result.
    updates::checkInBackground (receive (found), server.url ("/ok"));
    updates::checkInBackground (receive (failed), server.url ("/broken"));

    // Results come through the message thread, so it must be pumped, for up to 20 s.
    ASSERT_TRUE (evenset::fixtures::pumpMessagesUntil ([&] { return found.arrived && failed.arrived; }, 20000));
    EXPECT_TRUE (found.ok);
    EXPECT_TRUE (found.onMessageThread);
    EXPECT_EQ (found.version, "1.0.5");
    EXPECT_FALSE (failed.ok);
    EXPECT_TRUE (failed.onMessageThread);
    EXPECT_TRUE (failed.version.isEmpty());
}

// Run as a child program by the next test: starts a check that hangs, waits until the
// server has the request (it creates a file then), then returns, so that the program
// quits while the request is still waiting.
TEST (UpdateCheckQuit, ChildQuitsWhileACheckHangs)
{
    // Empty unless the parent test set it, so a normal run skips this test.
    const auto address = juce::SystemStats::getEnvironmentVariable ("EVENSET_HANGING_CHECK_URL", {});

    if (address.isEmpty())
        GTEST_SKIP() << "run by UpdateCheck.QuittingWhileACheckHangsEndsTheProgramAtOnce";

    const juce::File arrived (juce::SystemStats::getEnvironmentVariable ("EVENSET_HANGING_CHECK_ARRIVED", {}));
    // The parent treats "result delivered" in the output as a failure, because the check must
    // still be hanging when the program quits.
    updates::checkInBackground ([] (bool, updates::Release) { std::puts ("result delivered"); }, juce::URL (address));
    // The server creates the file when the request arrives, so the child quits only after its
    // check is under way.
    ASSERT_TRUE (evenset::fixtures::pumpMessagesUntil ([&] { return arrived.existsAsFile(); }, 60000));
    std::puts ("quitting");
    // Flushed so that the parent reads "quitting" in the child's output.
    std::fflush (stdout);
}

TEST (UpdateCheck, QuittingWhileACheckHangsEndsTheProgramAtOnce)
{
    // The server notes when the request arrives and when the client lets go of it.
    evenset::fixtures::TempFolder folder;
    const auto arrived = folder.file ("arrived");
    LocalHttpServer server;
    // Atomics because the handler runs on the server's thread; exactly one request must arrive.
    std::atomic<int> waiting { 0 };
    std::atomic<double> arrivedAt { 0.0 }, droppedAt { 0.0 };
    server.on ("/silent", [&] (auto& c)
    {
        arrivedAt = juce::Time::getMillisecondCounterHiRes();
        ++waiting;
        arrived.create();
        c.waitWhileOpen (120'000);
        droppedAt = juce::Time::getMillisecondCounterHiRes();
    });

    // Set before the child starts so it inherits them, and unset afterwards.
    setenv ("EVENSET_HANGING_CHECK_URL", server.url ("/silent").toString (true).toRawUTF8(), 1);
    setenv ("EVENSET_HANGING_CHECK_ARRIVED", arrived.getFullPathName().toRawUTF8(), 1);

    // However long the child takes to start (the sanitizers, a busy machine), it quits
    // once the server has the request.
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray {
        evenset::fixtures::thisTestProgram().getFullPathName(),
        "--gtest_filter=UpdateCheckQuit.ChildQuitsWhileACheckHangs" }));
    // If the child runs past 300 s it is killed, so no process outlives the test.
    const auto finished = child.waitForProcessToFinish (300'000);
    unsetenv ("EVENSET_HANGING_CHECK_URL");
    unsetenv ("EVENSET_HANGING_CHECK_ARRIVED");

    if (! finished)
        child.kill();

    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (finished) << output;
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_EQ (waiting.load(), 1) << output;
    EXPECT_TRUE (output.contains ("quitting")) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;

    // None of these markers may appear in the child's output.
    for (const auto* fault : { "result delivered", "Sanitizer", "runtime error", "Leaked objects", "JUCE Assertion" })
        EXPECT_FALSE (output.contains (fault)) << fault << "\n" << output;

    // The request would hang for its whole time limit; the quitting program drops it in
    // far less than half of it, all the child does meanwhile being to notice the file
    // and quit.
    ASSERT_TRUE (evenset::fixtures::pumpMessagesUntil ([&] { return droppedAt.load() > 0.0; }, 60000));
    // The connection must close in under half the request time limit after the request arrived.
    EXPECT_LT (droppedAt.load() - arrivedAt.load(), updates::requestTimeoutMs / 2) << output;
}
} // namespace
