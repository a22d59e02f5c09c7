#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Asks the maker's web server for the latest release of Evenset, and the rules around
// it: version comparison, the once-a-day rule for automatic checks and the page a
// download opens.
namespace evenset::updates
{
// The latest release as the server describes it; every field may be empty.
struct Release
{
    juce::String version; // dotted number, validated; empty when missing or invalid
    juce::String page;    // release-notes page
    juce::String mac;     // carried, never read
    juce::String windows; // installer for another system; never opened here

    // What DOWNLOAD opens: the release-notes page when it is a safe web address (there
    // is no Linux build to download), else the maker's home page.
    juce::String downloadPage() const;
};

// The running application's version.
juce::String currentVersion();

// https://<maker's domain>/wp-json/qvx/v1/latest
juce::URL latestReleaseAddress();

// https://<maker's domain>/ : the home page and web site that pages fall back to.
juce::String makerHomePage();

// The limits of one request. The whole request, not only the connection, is bounded,
// and so are the answer's size and JSON nesting.
constexpr int connectionTimeoutMs = 5000;
constexpr int requestTimeoutMs = 10000;
constexpr int maxRedirects = 5;
constexpr int maxAnswerBytes = 1 << 20;
constexpr int maxJsonDepth = 32;

// Asks the maker's server (blocking; call on a background thread). ok means status 200
// and a non-empty answer; the release is then what parseRelease makes of it (an answer
// longer than maxAnswerBytes counts as unusable: ok, no version). Otherwise ok is false
// and the release empty.
bool fetchLatestRelease (Release& release);

// The same request sent to another address (tests use a server on the loopback).
bool fetchLatestRelease (Release& release, const juce::URL& address);

// The release in a JSON answer's member named slug ("evenset"); all fields empty when
// the text is no JSON object, has no such member or nests deeper than maxJsonDepth.
// The version is kept only when it is digits and dots with at least one dot.
Release parseRelease (const juce::String& text, const juce::String& slug);

// -1, 0 or 1 as a is older than, the same as or newer than b, comparing the trimmed
// texts part by part as dotted numbers (a missing or empty part counts 0).
int compareVersions (const juce::String& a, const juce::String& b);

// Whether an automatic check is due, from the stored "lastUpdateCheck" text (ms since
// 1970 of the last successful check) and the wall clock now: due unless the stored time
// is valid, not in the future and less than 24 hours old.
bool isCheckDue (const juce::String& stored, juce::int64 nowMs);

using ResultFunction = std::function<void (bool ok, Release release)>;

// Runs fetchLatestRelease on a thread of its own and calls onResult with its outcome
// on the message thread. Checks still running when the framework shuts down are
// cancelled at once and their results dropped.
void checkInBackground (ResultFunction onResult);

// The same, asking another address.
void checkInBackground (ResultFunction onResult, const juce::URL& address);

// How many checks started by checkInBackground have not yet posted their outcome; a
// test waits for none, then for the posted outcomes. Call on the message thread.
int unfinishedChecks();
} // namespace evenset::updates
