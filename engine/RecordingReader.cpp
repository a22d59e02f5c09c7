#include "engine/RecordingReader.h"

#include "engine/ChunkReader.h"
#include "engine/FileKinds.h"
#include "engine/FlacFileReader.h"
#include "engine/FlacLengthScan.h"
#include "engine/HeaderFixStream.h"
#include "engine/HeaderFixes.h"
#include "engine/JoinedFlacStreams.h"
#include "engine/MetadataChunkCheck.h"
#include "engine/Mp3FileReader.h"
#include "engine/PcmFileReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

namespace evenset
{
namespace
{
constexpr int64_t maxLengthInSamples = ((int64_t) 1 << 40) - 1;

// The type of what the path leads to through any links (S_IFREG, S_IFDIR, S_IFIFO, ...),
// or 0 when it leads nowhere.
mode_t fileType (const juce::File& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

bool nameHas (const juce::AudioFormatReader& reader, const char* word)
{
    return reader.getFormatName().indexOfIgnoreCase (word) >= 0;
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

// The framework's reader on the stream, seen through the patches where there are any.
std::unique_ptr<juce::AudioFormatReader> readThrough (std::unique_ptr<juce::FileInputStream> stream, HeaderFixes fixes,
                                                      juce::AudioFormat& format)
{
    stream->setPosition (0);
    std::unique_ptr<juce::InputStream> source;
    if (fixes.empty())
        source = std::move (stream);
    else
        source = std::make_unique<HeaderFixStream> (std::move (stream), std::move (fixes));
    return std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (source.release(), true));
}

// A WAV or AIFF file: its header scanned for repairs and its metadata chunks checked
// in one open, then read by the framework's reader through the repairs, and its
// sample frames straight from the file.
std::unique_ptr<juce::AudioFormatReader> openChunkedFile (const juce::File& file, bool aiff)
{
    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (! stream->openedOk())
        return {};

    HeaderScan scan;
    SampleFrames frames;
    {
        // The scans read a few bytes at a time; a small buffer takes the header in one read.
        juce::BufferedInputStream header (stream.get(), 4096, false);
        ChunkReader chunks (header, aiff);
        if (! aiff)
            scan = scanWavHeader (chunks);
        else if (! scanAiffHeader (chunks, scan))
            return {};
        if (! (aiff ? aiffMetadataChunksFit (header, scan.fixes, &frames) : wavMetadataChunksFit (header, scan.fixes, &frames)))
            return {};
    }

    std::unique_ptr<juce::AudioFormat> format;
    if (aiff)
        format = std::make_unique<juce::AiffAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    const bool repaired = ! scan.fixes.empty();
    auto reader = readThrough (std::move (stream), std::move (scan.fixes), *format);
    if (reader == nullptr && repaired)
    {
        // The framework's reader refused the repaired file: it gets the file as it is,
        // once its metadata chunks are checked as they are.
        stream = std::make_unique<juce::FileInputStream> (file);
        HeaderFixes none;
        if (! stream->openedOk()
            || ! (aiff ? aiffMetadataChunksFit (*stream, none, &frames) : wavMetadataChunksFit (*stream, none, &frames))
            || ! none.empty())
            return {};
        reader = readThrough (std::move (stream), {}, *format);
    }
    if (reader == nullptr)
        return {};

    takeLengthFromSoundData (*reader, scan.oversizedSoundDataBytes);
    // The framework's reader has read the header; the sample frames are read in large
    // pieces straight from the file.
    return PcmFileReader::replacing (std::move (reader), file, frames.offset, frames.littleEndian, ! aiff);
}

// A FLAC reader on the file whose stream header gives `length` as its total of samples:
// the decoder then finds and jumps to the frames up to there. The total is the 36-bit
// field that ends the STREAMINFO block's first 18 bytes (the block's body starts at
// offset 8 in a file that starts with the stream marker).
std::unique_ptr<juce::AudioFormatReader> openFlacDeclaring (const juce::File& file, int64_t length)
{
    auto stream = std::make_unique<juce::FileInputStream> (file);
    uint8_t rateChannelsBitsAndTotal = 0;
    if (! stream->openedOk() || length >= ((int64_t) 1 << 36) || ! stream->setPosition (21)
        || stream->read (&rateChannelsBitsAndTotal, 1) != 1)
        return {};
    HeaderFixes fixes;
    fixes[21] = (uint8_t) ((rateChannelsBitsAndTotal & 0xF0) | ((length >> 32) & 0x0F));
    addFixBigEndian32 (fixes, 22, (uint64_t) length);
    stream->setPosition (0);
    return FlacFileReader::open (std::make_unique<HeaderFixStream> (std::move (stream), std::move (fixes)), file);
}

// A FLAC reader whose length is that of the frames the file holds: shorter than its
// header says when the file was cut short, longer when the header's total is too small.
// FLAC files joined end to end are refused: their frames are numbered from 0 again at
// each part, so reads would jump between the parts, and the length would be one part's.
std::unique_ptr<juce::AudioFormatReader> openFlac (const juce::File& file, ReaderRefusal* why)
{
    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (! stream->openedOk() || ! FlacFileReader::looksLikeFlac (*stream))
        return {};
    if (secondFlacStreamOf (file, *stream) >= 0)
    {
        if (why != nullptr)
            *why = ReaderRefusal::joinedFlacStreams;
        return {};
    }
    const auto real = scanFlacLength (*stream);
    stream->setPosition (0);
    auto reader = FlacFileReader::open (std::move (stream), file);
    if (reader == nullptr)
        return {};
    if (real > 0 && real + (int64_t) (reader->sampleRate / 10) < reader->lengthInSamples)
        reader->lengthInSamples = real;
    else if (real > reader->lengthInSamples)
    {
        // Frames beyond the header's total: the decoder is told the real total too, or
        // it would refuse to jump beyond the header's.
        if (auto longer = openFlacDeclaring (file, real); longer != nullptr && longer->lengthInSamples == real)
            reader = std::move (longer);
    }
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

std::unique_ptr<juce::AudioFormatReader> createReader (const juce::File& file, ReaderRefusal* why)
{
    if (why != nullptr)
        *why = ReaderRefusal::unreadable;

    // Opening anything but a regular file can block for good (a FIFO waits for a writer)
    // or read without end (a device): such a path is refused by its type alone, before
    // anything opens it.
    if (fileType (file) != S_IFREG)
        return {};

    // The kind its extension names alone decides how a file is read.
    const auto* kind = fileKindOf (file);
    if (kind == nullptr)
        return {};

    std::unique_ptr<juce::AudioFormatReader> reader;
    switch (kind->format)
    {
        case wavFormat: reader = openChunkedFile (file, false); break;
        case aiffFormat: reader = openChunkedFile (file, true); break;
        case flacFormat: reader = openFlac (file, why); break;
        case mp3Format: reader = Mp3FileReader::open (file, why); break;
        default: break;
    }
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
    return std::make_unique<PartReader> (std::move (reader), analysis.start, length);
}

PartReader::PartReader (std::unique_ptr<juce::AudioFormatReader> whole, int64_t start, int64_t length)
    : juce::AudioSubsectionReader (whole.get(), start, length, true), wholeFile (*whole.release()), first (start)
{
}

bool existsAsNonFolder (const juce::File& file)
{
    const auto type = fileType (file);
    return type != 0 && type != S_IFDIR;
}

bool isSupportedAudioFile (const juce::File& file)
{
    return fileKindOf (file) != nullptr;
}

juce::String audioFileWildcard()
{
    juce::StringArray patterns;
    patterns.addTokens (recordingExtensions(), ";", {});
    for (auto& extension : patterns)
        extension = "*." + extension;
    return patterns.joinIntoString (";");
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
