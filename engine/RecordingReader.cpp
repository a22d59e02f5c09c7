#include "engine/RecordingReader.h"
#include "engine/MetadataChunkCheck.h"

#include "engine/FlacFileReader.h"
#include "engine/FlacLengthScan.h"
#include "engine/HeaderFixStream.h"
#include "engine/HeaderFixes.h"

#include <algorithm>
#include <cmath>

namespace evenset
{
namespace
{
constexpr int64_t maxLengthInSamples = ((int64_t) 1 << 40) - 1;

bool nameHas (const juce::AudioFormatReader& reader, const char* word)
{
    return reader.getFormatName().indexOfIgnoreCase (word) >= 0;
}

std::unique_ptr<juce::AudioFormatReader> readWith (juce::AudioFormat& format, std::unique_ptr<juce::InputStream> stream)
{
    return std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (stream.release(), true));
}

// A reader on the file seen through its header patches, or none.
std::unique_ptr<juce::AudioFormatReader> readThroughFixes (const juce::File& file, HeaderFixes fixes,
                                                           juce::AudioFormat& format)
{
    if (fixes.empty())
        return {};

    auto fileStream = std::make_unique<juce::FileInputStream> (file);
    if (! fileStream->openedOk())
        return {};

    return readWith (format, std::make_unique<HeaderFixStream> (std::move (fileStream), std::move (fixes)));
}

// A repaired header whose 32-bit sizes can't hold the sound data: the reader's length
// comes from the size the scan found instead.
void takeLengthFromSoundData (juce::AudioFormatReader& reader, int64_t soundDataBytes)
{
    // A header with absurd counts is refused by the limits afterwards.
    if (reader.numChannels > 1024 || reader.bitsPerSample > 1024)
        return;
    const auto bytesPerFrame = (int64_t) reader.numChannels * reader.bitsPerSample / 8;
    if (soundDataBytes > 0 && bytesPerFrame > 0)
        reader.lengthInSamples = soundDataBytes / bytesPerFrame;
}

// A FLAC reader whose length is the real one when the file was cut short.
std::unique_ptr<juce::AudioFormatReader> openFlac (const juce::File& file)
{
    auto reader = FlacFileReader::open (std::make_unique<juce::FileInputStream> (file));
    if (reader == nullptr)
        return {};
    const auto real = scanFlacLength (file);
    if (real > 0 && real + (int64_t) (reader->sampleRate / 10) < reader->lengthInSamples)
        reader->lengthInSamples = real;
    return reader;
}

bool isWithinLimits (const juce::AudioFormatReader& reader)
{
    if (! (reader.sampleRate >= 1000.0 && reader.sampleRate <= 1000000.0))
        return false;
    if (reader.numChannels < 1 || reader.numChannels > 64)
        return false;
    if (reader.lengthInSamples < 0 || reader.lengthInSamples > maxLengthInSamples)
        return false;

    const auto bits = reader.bitsPerSample;
    if (nameHas (reader, "MP3"))
        return true;
    if (reader.usesFloatingPointData)
        return bits == 32;
    if (nameHas (reader, "FLAC"))
        return bits >= 4 && bits <= 32;
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

std::unique_ptr<juce::AudioFormatReader> withinLimits (std::unique_ptr<juce::AudioFormatReader> reader)
{
    if (reader == nullptr || ! isWithinLimits (*reader))
        return {};
    return reader;
}

struct ThreadFormatManager
{
    ThreadFormatManager()
    {
        manager.registerFormat (new juce::WavAudioFormat(), true);
        manager.registerFormat (new juce::AiffAudioFormat(), false);
        manager.registerFormat (new juce::FlacAudioFormat(), false);
        manager.registerFormat (new juce::MP3AudioFormat(), false);
    }

    juce::AudioFormatManager manager;
};
} // namespace

juce::AudioFormatManager& audioFormatManager()
{
    thread_local ThreadFormatManager formats;
    return formats.manager;
}

std::unique_ptr<juce::AudioFormatReader> createReader (const juce::File& file)
{
    if (FlacFileReader::looksLikeFlac (file))
        return withinLimits (openFlac (file));

    std::unique_ptr<juce::AudioFormatReader> reader;
    std::unique_ptr<juce::AudioFormat> family;
    int64_t soundDataBytes = 0;

    // The metadata chunks are checked by content, whatever the extension, before any
    // framework reader sees the file, and as the readers may see it: through the header
    // patches where there are any, and as it is (where the patched file is refused, the
    // framework's format manager still gets the file itself).
    HeaderFixes wavFixes, aiffFixes;
    if (file.hasFileExtension ("wav;wave"))
        wavFixes = findWavFixes (file, &soundDataBytes);
    else if (file.hasFileExtension ("aif;aiff;aifc") && ! findAiffFixes (file, aiffFixes, &soundDataBytes))
        return {};
    if (! wavMetadataChunksFit (file) || ! aiffMetadataChunksFit (file))
        return {};
    if ((! wavFixes.empty() && ! wavMetadataChunksFit (file, wavFixes))
        || (! aiffFixes.empty() && ! aiffMetadataChunksFit (file, aiffFixes)))
        return {};

    if (file.hasFileExtension ("wav;wave"))
    {
        family = std::make_unique<juce::WavAudioFormat>();
        reader = readThroughFixes (file, std::move (wavFixes), *family);
    }
    else if (file.hasFileExtension ("aif;aiff;aifc"))
    {
        family = std::make_unique<juce::AiffAudioFormat>();
        reader = readThroughFixes (file, std::move (aiffFixes), *family);
    }

    if (reader != nullptr)
    {
        takeLengthFromSoundData (*reader, soundDataBytes);
    }
    else
    {
        reader.reset (audioFormatManager().createReaderFor (file));

        // The framework's formats don't claim ".wave" and ".aifc": such a file is read
        // by its family's format directly.
        if (reader == nullptr && family != nullptr)
            if (auto stream = std::make_unique<juce::FileInputStream> (file); stream->openedOk())
                reader = readWith (*family, std::move (stream));
    }

    // Any FLAC stream the framework finds where the marker test did not is read by the
    // libFLAC reader too.
    if (reader != nullptr && nameHas (*reader, "FLAC"))
        reader = openFlac (file);

    return withinLimits (std::move (reader));
}

std::unique_ptr<juce::AudioFormatReader> openPartReader (const Analysis& analysis)
{
    auto reader = createReader (analysis.file);
    if (reader == nullptr)
        return {};

    if (analysis.start <= 0 && analysis.length >= analysis.fileLength)
        return reader;

    const auto available = std::max ((int64_t) 0, (int64_t) (reader->lengthInSamples - analysis.start));
    const auto length = juce::jmin (analysis.length, available);
    return std::make_unique<juce::AudioSubsectionReader> (reader.release(), analysis.start, length, true);
}

bool isSupportedAudioFile (const juce::File& file)
{
    return file.hasFileExtension ("wav;wave;aif;aiff;aifc;flac;mp3");
}

juce::String audioFileWildcard()
{
    return "*.wav;*.wave;*.aif;*.aiff;*.aifc;*.flac;*.mp3";
}

void sanitiseSamples (float* const* channels, int numChannels, int startSample, int numSamples)
{
    for (int c = 0; c < numChannels; ++c)
    {
        float* samples = channels[c] + startSample;
        for (int i = 0; i < numSamples; ++i)
        {
            const float s = samples[i];
            if (! (std::abs (s) <= 10000.0f))
                samples[i] = std::isfinite (s) ? std::copysign (10000.0f, s) : 0.0f;
        }
    }
}
} // namespace evenset
