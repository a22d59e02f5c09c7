// The patterns the file dialogs get: the platform's dialogs (zenity, through GTK, and
// kdialog) match names as fnmatch does, letter case included; the framework's own dialog
// ignores case and knows only * and ?. Each must list every recording whatever the case
// of its extension, and nothing else.

#include "app/FileDialogPattern.h"
#include "engine/RecordingReader.h"

#include <gtest/gtest.h>

#include <fnmatch.h>

namespace
{
// Whether the platform's dialog lists the name under the pattern (";" between patterns,
// as the dialog gets them).
bool platformDialogLists (const juce::String& pattern, const juce::String& name)
{
    for (const auto& one : juce::StringArray::fromTokens (pattern, ";", ""))
        if (::fnmatch (one.toRawUTF8(), name.toRawUTF8(), FNM_PERIOD) == 0)
            return true;
    return false;
}

// The same for the framework's own dialog.
bool ownDialogLists (const juce::String& pattern, const juce::String& name)
{
    return juce::WildcardFileFilter (pattern, {}, {}).isFileSuitable (juce::File ("/sets").getChildFile (name));
}
} // namespace

TEST (FileDialogPattern, EveryDialogListsRecordingsWhateverTheCaseOfTheirExtension)
{
    struct Case
    {
        const char* name;
        bool listed;
    };
    const Case cases[] = {
        { "Night Set.wav", true }, { "UPPER.WAV", true },  { "live.Wave", true },     { "b2b.AIF", true },
        { "old.aiff", true },      { "mix.AiFc", true },   { "Friday.Flac", true },   { "radio.MP3", true },
        { "notes.txt", false },    { "set.wav.txt", false }, { "clip.mp4", false },   { "WAV", false },
        { "set.ogg", false },
    };

    const auto open = evenset::audioFileWildcard();
    const auto platform = evenset::dialogPattern (open, true);
    const auto own = evenset::dialogPattern (open, false);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (platformDialogLists (platform, c.name), c.listed) << platform;
        EXPECT_EQ (ownDialogLists (own, c.name), c.listed) << own;
    }

    // The save dialog's pattern for a proposed extension, in either case.
    for (const auto* extension : { "*.wav", "*.WAV" })
    {
        SCOPED_TRACE (extension);
        EXPECT_TRUE (platformDialogLists (evenset::dialogPattern (extension, true), "Night (Leveled).wav"));
        EXPECT_TRUE (platformDialogLists (evenset::dialogPattern (extension, true), "NIGHT (LEVELED).WAV"));
        EXPECT_FALSE (platformDialogLists (evenset::dialogPattern (extension, true), "Night (Leveled).flac"));
    }
}
