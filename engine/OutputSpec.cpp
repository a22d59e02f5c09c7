/*
 * Turns a measured source and a chosen format into an export's concrete target, and names and
 * plans for it. resolveOutputSpec settles the format first, then takes depth from outputBits for
 * lossless kinds or fixes depth and rate for MP3; defaultExportFile proposes the file and
 * settingsForFormat caps the MP3 plan's ceiling.
 */
#include "engine/OutputSpec.h"
#include "engine/TextLookup.h"

#include <cmath>

namespace evenset
{
namespace
{
// Bits of a WAV, AIFF or FLAC export; the MP3-source and float-source rules come first.
int outputBits (OutputFormat format, const Analysis& analysis, bool& isFloat)
{
    const auto b = analysis.bitsPerSample;
    isFloat = false;

    // This test comes before the float test, so an MP3 source always gets 24 bits.
    if (analysis.sourceFormat() == mp3Format)
        return 24;

    if (analysis.usesFloatingPointData)
    {
        isFloat = (format == wavFormat);
        return format == wavFormat ? 32 : 24;
    }

    // An 8-bit source stays 8-bit except in FLAC, which gets 16; above 24 bits only WAV gets 32.
    if (b <= 8)
        return format == flacFormat ? 16 : 8;
    if (b <= 16)
        return 16;
    if (b <= 24)
        return 24;
    return format == wavFormat ? 32 : 24;
}
} // namespace

OutputSpec resolveOutputSpec (const Analysis& analysis, OutputFormat choice)
{
    OutputSpec spec;
    spec.isFloat = false;
    spec.bitsPerSample = 24;
    spec.sampleRate = 44100.0;

    const auto source = analysis.sourceFormat();
    // As the original, an MP3 source is exported as WAV and any other source keeps its kind; an
    // explicit choice stands as given.
    spec.format = choice == asOriginalFormat ? (source == mp3Format ? wavFormat : source) : choice;
    spec.sampleRate = analysis.sampleRate;

    if (spec.format == wavFormat || spec.format == aiffFormat || spec.format == flacFormat)
    {
        spec.bitsPerSample = outputBits (spec.format, analysis, spec.isFloat);
    }
    else if (spec.format == mp3Format)
    {
        spec.bitsPerSample = 0;
        // Rates within half a hertz of a multiple of 11025 get 44100 and all others 48000. For
        // example, 22050 leaves a remainder of 0 and gets 44100, while 48000 leaves 3900 and 32000
        // leaves -1075, so both get 48000.
        spec.sampleRate = std::abs (std::remainder (analysis.sampleRate, 11025.0)) < 0.5 ? 44100.0 : 48000.0;
    }

    return spec;
}

juce::String OutputSpec::describe() const
{
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");

    if (format == mp3Format)
        return outputFormatName (format) + dot + "320 kb/s";

    return outputFormatName (format) + dot + juce::String (bitsPerSample) + (isFloat ? "-bit float" : "-bit");
}

juce::String outputFormatName (OutputFormat choice)
{
    const auto* kind = fileKindFor (choice);
    return kind != nullptr ? juce::String (kind->name) : tr ("AS ORIGINAL");
}

juce::File defaultExportFile (const juce::File& source, OutputFormat choice)
{
    // The source's own extension stays when it is of the chosen kind; as the original,
    // anything but an MP3 keeps it (an MP3 is exported as WAV).
    const auto* kind = fileKindFor (choice);
    const bool keep = choice == asOriginalFormat ? ! source.hasFileExtension (fileKindFor (mp3Format)->extensions)
                                                 : kind != nullptr && source.hasFileExtension (kind->extensions);

    juce::String extension;
    if (keep)
    {
        const auto path = source.getFullPathName();
        const auto dot = path.lastIndexOfChar ('.');
        // The dot must follow the last separator, so a dot in a folder name adds nothing to an
        // extensionless file.
        if (dot > path.lastIndexOfChar (juce::File::getSeparatorChar()))
            extension = path.substring (dot);
    }
    else
    {
        // With no kind, which is the as-original case for an MP3 source, WAV's export extension is
        // used.
        extension = (kind != nullptr ? kind : fileKindFor (wavFormat))->exportExtension;
    }

    return source.getSiblingFile (source.getFileNameWithoutExtension() + " (Leveled)" + extension);
}

PlanSettings settingsForFormat (PlanSettings settings, OutputFormat choice)
{
    // This only lowers the ceiling: -0.5 dB becomes mp3PlanCeilingDb (-2 dB), while -3 dB stays as
    // it is.
    if (choice == mp3Format && settings.ceilingDb > mp3PlanCeilingDb)
        settings.ceilingDb = mp3PlanCeilingDb;
    return settings;
}
} // namespace evenset
