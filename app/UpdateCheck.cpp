#include "app/UpdateCheck.h"

#include "app/BoundedHttpGet.h"
#include "app/WebPage.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace evenset::updates
{
namespace
{
// The deepest nesting of arrays and objects in a JSON text, counting only brackets
// outside strings; stops counting once it passes the limit. The framework's parser
// recurses once per level, so a deeper text is refused before it is parsed.
int jsonDepth (const juce::String& text, int limit)
{
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            deepest = std::max (deepest, ++depth);

            if (deepest > limit)
                break;
        }
        else if (c == ']' || c == '}')
            --depth;
    }

    return deepest;
}

bool isValidVersion (const juce::String& version)
{
    return version.isNotEmpty() && version.containsOnly ("0123456789.") && version.containsChar ('.');
}

// The checks running in the background. Deleted with the framework's other shut-down
// objects, before the message manager: cancels every request at once and waits for the
// threads, so no thread outlives the program and no result is posted to a message loop
// that is gone. Used on the message thread only.
class RunningChecks : public juce::DeletedAtShutdown
{
public:
    static RunningChecks& get()
    {
        if (instance == nullptr)
            instance = new RunningChecks();

        return *instance;
    }

    ~RunningChecks() override
    {
        stopping = true;
        evenset::BoundedHttpGet::cancelAll (true);

        for (auto& check : checks)
            check->thread.join();

        evenset::BoundedHttpGet::allowNew();
        instance = nullptr;
        stopping = false;
    }

    // True while the running checks are being cancelled: their results are dropped.
    static bool isStopping() { return stopping; }

    void start (std::function<void()> job)
    {
        // Threads that have ended are joined when the next check starts.
        checks.erase (std::remove_if (checks.begin(), checks.end(),
                                      [] (const std::unique_ptr<Check>& c)
                                      {
                                          if (! c->done)
                                              return false;

                                          c->thread.join();
                                          return true;
                                      }),
                      checks.end());

        auto check = std::make_unique<Check>();
        auto* c = check.get();
        c->thread = std::thread ([c, job = std::move (job)]
        {
            job();
            c->done = true;
        });
        checks.push_back (std::move (check));
    }

    int unfinished() const
    {
        return (int) std::count_if (checks.begin(), checks.end(),
                                    [] (const std::unique_ptr<Check>& c) { return ! c->done; });
    }

    static int unfinishedIfAny() { return instance != nullptr ? instance->unfinished() : 0; }

private:
    struct Check
    {
        std::thread thread;
        std::atomic<bool> done { false };
    };

    RunningChecks() = default;

    std::vector<std::unique_ptr<Check>> checks;
    static inline RunningChecks* instance = nullptr;
    static inline std::atomic<bool> stopping { false };
};
} // namespace

juce::String currentVersion()
{
    return EVENSET_VERSION;
}

juce::URL latestReleaseAddress()
{
    return juce::URL (juce::String ("https://") + EVENSET_MAKER_DOMAIN + "/wp-json/qvx/v1/latest");
}

juce::String makerHomePage()
{
    return juce::String ("https://") + EVENSET_MAKER_DOMAIN + "/";
}

juce::String Release::downloadPage() const
{
    // The installer in `windows` is for another system; the notes page is where a
    // Linux user finds the release.
    return isSafeWebAddress (page) ? page : makerHomePage();
}

bool fetchLatestRelease (Release& release)
{
    return fetchLatestRelease (release, latestReleaseAddress());
}

bool fetchLatestRelease (Release& release, const juce::URL& address)
{
    release = {};

    evenset::BoundedHttpGet request (address, { "Accept: application/json" },
                                     { connectionTimeoutMs, requestTimeoutMs, maxRedirects, maxAnswerBytes });
    const auto answer = request.perform();

    if (answer.status != 200)
        return false;

    if (answer.outcome == evenset::BoundedHttpGet::Outcome::tooLong)
        return true; // a 200 that can't be used: no version

    if (answer.outcome != evenset::BoundedHttpGet::Outcome::complete || answer.body.isEmpty())
        return false;

    release = parseRelease (answer.body.toString(), "evenset");
    return true;
}

Release parseRelease (const juce::String& text, const juce::String& slug)
{
    if (slug.isEmpty() || jsonDepth (text, maxJsonDepth) > maxJsonDepth)
        return {};

    const auto member = juce::JSON::parse (text).getProperty (juce::Identifier (slug), {});

    if (! member.isObject())
        return {};

    Release release;
    release.version = member.getProperty ("version", {}).toString();
    release.page = member.getProperty ("page", {}).toString();
    release.mac = member.getProperty ("mac", {}).toString();
    release.windows = member.getProperty ("windows", {}).toString();

    if (! isValidVersion (release.version))
        release.version = {};

    return release;
}

int compareVersions (const juce::String& a, const juce::String& b)
{
    juce::StringArray piecesA, piecesB;
    piecesA.addTokens (a.trim(), ".", "");
    piecesB.addTokens (b.trim(), ".", "");

    for (int i = 0; i < std::max (piecesA.size(), piecesB.size()); ++i)
    {
        // 64-bit, so a part too long for an int still compares by its value.
        const auto x = piecesA[i].getLargeIntValue();
        const auto y = piecesB[i].getLargeIntValue();

        if (x != y)
            return x < y ? -1 : 1;
    }

    return 0;
}

bool isCheckDue (const juce::String& stored, juce::int64 nowMs)
{
    const auto s = stored.trim();

    if (s.isEmpty() || s.length() > 15 || ! s.containsOnly ("0123456789"))
        return true;

    const auto t = s.getLargeIntValue();
    return t <= 0 || t > nowMs || nowMs - t >= 24 * 60 * 60 * 1000;
}

void checkInBackground (ResultFunction onResult)
{
    checkInBackground (std::move (onResult), latestReleaseAddress());
}

void checkInBackground (ResultFunction onResult, const juce::URL& address)
{
    RunningChecks::get().start ([onResult = std::move (onResult), address]() mutable
    {
        Release release;
        const auto ok = fetchLatestRelease (release, address);

        if (! RunningChecks::isStopping())
            juce::MessageManager::callAsync ([onResult = std::move (onResult), ok, release]
                                         { onResult (ok, release); });
    });
}

int unfinishedChecks()
{
    return RunningChecks::unfinishedIfAny();
}
} // namespace evenset::updates
