/*
 * Checks tr: in language 0 texts come back as given, in language 1 a text found by its exact key
 * comes back translated, placeholders are filled after the lookup, and concurrent lookups never
 * see a half-switched language.
 */
#include "engine/TextLookup.h"

#include <gtest/gtest.h>
#include <thread>

using evenset::tr;

namespace
{
// Sets a language for one test and puts back 0 on leaving, even when an assertion ends the test
// early, so later tests start in English.
struct LanguageScope
{
    explicit LanguageScope (int language) { evenset::setLanguage (language); }
    ~LanguageScope() { evenset::setLanguage (0); }
};
} // namespace

TEST (TextLookup, EnglishReturnsEveryTextUnchanged)
{
    LanguageScope english (0);
    EXPECT_EQ (tr ("stereo"), "stereo");
    EXPECT_EQ (tr ("cut %1 to %2", "0:10", "1:00:00"), "cut 0:10 to 1:00:00");
    EXPECT_EQ (tr (juce::String ("stereo")), "stereo");
    // A null pointer gives an empty text.
    EXPECT_EQ (tr ((const char*) nullptr), "");
}

TEST (TextLookup, SpanishNeedsTheExactKey)
{
    LanguageScope spanish (1);
    EXPECT_EQ (tr ("stereo"), juce::String::fromUTF8 ("est\xc3\xa9reo"));
    EXPECT_EQ (tr (juce::String ("stereo")), juce::String::fromUTF8 ("est\xc3\xa9reo"));

    // Case, spaces, a shortened key and the empty text all miss the key and come back unchanged.
    for (const char* nearMiss : { "Stereo", "stereo ", " stereo", "stere", "STEREO", "" })
        EXPECT_EQ (tr (nearMiss), juce::String (nearMiss)) << nearMiss;
}

TEST (TextLookup, PlaceholdersAreFilledAfterTheLookup)
{
    LanguageScope spanish (1);
    EXPECT_EQ (tr ("cut %1 to %2", "0:10", "1:00:00"), "cortado de 0:10 a 1:00:00");

    // The replacements run one after the other over the whole text, so a "%2" that
    // the first argument brings in is filled too.
    EXPECT_EQ (tr ("cut %1 to %2", "A%2", "B"), "cortado de AB a B");

    // A text without placeholders comes back looked up and otherwise unchanged.
    EXPECT_EQ (tr ("stereo", "x"), juce::String::fromUTF8 ("est\xc3\xa9reo"));
    EXPECT_EQ (tr ("stereo", "x", "y"), juce::String::fromUTF8 ("est\xc3\xa9reo"));

    // Arguments are never looked up themselves.
    EXPECT_EQ (tr ("cut %1 to %2", "stereo", "mono"), "cortado de stereo a mono");
}

TEST (TextLookup, OnlyLanguageOneIsSpanish)
{
    for (int language : { -1, 0, 2, 7 })
    {
        LanguageScope scope (language);
        // getLanguage hands back any number set, even ones with no translations; only 1 selects
        // Spanish.
        EXPECT_EQ (evenset::getLanguage(), language);
        EXPECT_EQ (tr ("stereo"), "stereo") << language;
    }
}

TEST (TextLookup, ConcurrentLookupsSeeOneWholeLanguage)
{
    const auto spanish = juce::String::fromUTF8 ("est\xc3\xa9reo");
    std::atomic<bool> stop { false };
    // Flips between 0 and 1 twenty thousand times while the main thread keeps looking up; a result
    // that is neither the whole English nor the whole translated text counts as wrong.
    std::thread switcher ([&] {
        for (int i = 0; i < 20000; ++i)
            evenset::setLanguage (i & 1);
        stop = true;
    });

    int wrong = 0;
    while (! stop)
    {
        const auto text = tr ("stereo");
        wrong += (text != "stereo" && text != spanish) ? 1 : 0;
    }
    switcher.join();
    evenset::setLanguage (0);
    EXPECT_EQ (wrong, 0);
}
