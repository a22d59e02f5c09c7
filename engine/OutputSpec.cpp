#include "engine/OutputSpec.h"
#include "engine/TextLookup.h"

#include <cmath>

namespace evenset
{
namespace
{
// Bits of a WAV, AIFF or FLAC export; the MP3-source and float-source rules come first.
int outputBits (int format, const Analysis& analysis, bool& isFloat)
{
    const auto b = analysis.bitsPerSample;
    isFloat = false;

    if (analysis.sourceFormat() == 4)
        return 24;

    if (analysis.usesFloatingPointData)
    {
        isFloat = (format == 1);
        return format == 1 ? 32 : 24;
    }

    if (b <= 8)
        return format == 3 ? 16 : 8;
    if (b <= 16)
        return 16;
    if (b <= 24)
        return 24;
    return format == 1 ? 32 : 24;
}
} // namespace

OutputSpec resolveOutputSpec (const Analysis& analysis, OutputFormat choice)
{
    OutputSpec spec;
    spec.isFloat = false;
    spec.bitsPerSample = 24;
    spec.sampleRate = 44100.0;

    const auto source = analysis.sourceFormat();
    spec.format = choice == 0 ? (source == 4 ? 1 : source) : choice;
    spec.sampleRate = analysis.sampleRate;

    if (spec.format == 1 || spec.format == 2 || spec.format == 3)
    {
        spec.bitsPerSample = outputBits (spec.format, analysis, spec.isFloat);
    }
    else if (spec.format == 4)
    {
        spec.bitsPerSample = 0;
        spec.sampleRate = std::abs (std::remainder (analysis.sampleRate, 11025.0)) < 0.5 ? 44100.0 : 48000.0;
    }

    return spec;
}

juce::String OutputSpec::describe() const
{
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");

    if (format == 4)
        return "MP3" + dot + "320 kb/s";

    return outputFormatName (format) + dot + juce::String (bitsPerSample) + (isFloat ? "-bit float" : "-bit");
}

juce::String outputFormatName (OutputFormat choice)
{
    switch (choice)
    {
        case 1: return "WAV";
        case 2: return "AIFF";
        case 3: return "FLAC";
        case 4: return "MP3";
        default: return tr ("AS ORIGINAL");
    }
}

juce::File defaultExportFile (const juce::File& source, OutputFormat choice)
{
    static const char* const families[] = { "", "wav;wave", "aif;aiff;aifc", "flac", "mp3" };
    static const char* const defaults[] = { ".wav", ".wav", ".aif", ".flac", ".mp3" };

    const bool known = choice >= 1 && choice <= 4;
    const bool keep = choice == 0 ? ! source.hasFileExtension ("mp3")
                                  : known && source.hasFileExtension (families[choice]);

    juce::String extension;
    if (keep)
    {
        const auto path = source.getFullPathName();
        const auto dot = path.lastIndexOfChar ('.');
        if (dot > path.lastIndexOfChar (juce::File::getSeparatorChar()))
            extension = path.substring (dot);
    }
    else
    {
        extension = defaults[known ? choice : 0];
    }

    return source.getSiblingFile (source.getFileNameWithoutExtension() + " (Leveled)" + extension);
}

PlanSettings settingsForFormat (PlanSettings settings, OutputFormat choice)
{
    if (choice == 4 && settings.ceilingDb > mp3PlanCeilingDb)
        settings.ceilingDb = mp3PlanCeilingDb;
    return settings;
}
} // namespace evenset
