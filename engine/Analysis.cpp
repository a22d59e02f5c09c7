/*
 * Answers questions about a finished measurement record. It checks whether the file on disk still
 * matches the identity taken when it was measured. It builds a one-line summary of the source. It
 * picks the output format whose kind name appears in the reader's format name.
 */
#include "engine/Analysis.h"
#include "engine/FileKinds.h"
#include "engine/TextLookup.h"

namespace evenset
{
bool Analysis::fileHasChanged() const
{
    return FileIdentity::of (file) != fileIdentity;
}

juce::String Analysis::describe() const
{
    // Two decimals, then trailing zeros and a bare dot are trimmed: 44100 gives "44.10" and then
    // "44.1", and 48000 gives "48.00" and then "48".
    auto rate = juce::String (sampleRate / 1000.0, 2);
    while (rate.containsChar ('.') && (rate.endsWithChar ('0') || rate.endsWithChar ('.')))
        rate = rate.dropLastCharacters (1);
    rate << " kHz";

    const auto bits = juce::String (bitsPerSample) + (usesFloatingPointData ? "-bit float" : "-bit");

    juce::String channels;
    if (numChannels == 1)
        channels = tr ("mono");
    else if (numChannels == 2)
        channels = tr ("stereo");
    else
        channels = juce::String (numChannels) + " ch";

    const auto formatWord = formatName.upToFirstOccurrenceOf (" ", false, false).toUpperCase();
    const juce::String dot = juce::String::fromUTF8 (" \xc2\xb7 ");

    // For MP3 sources the bit depth is left out of the summary.
    if (formatName.containsIgnoreCase ("MP3"))
        return rate + dot + channels + dot + "MP3";

    return rate + dot + bits + dot + channels + dot + formatWord;
}

int Analysis::sourceFormat() const
{
    // The first kind after WAV whose name the reader's format name holds; WAV otherwise.
    const auto name = formatName.toUpperCase();
    for (const auto& kind : fileKinds)
        if (kind.format != wavFormat && name.contains (kind.name))
            return kind.format;
    return wavFormat;
}
} // namespace evenset
