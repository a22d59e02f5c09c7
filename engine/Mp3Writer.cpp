#include "engine/Mp3Writer.h"
#include "engine/BlockLeveller.h"
#include "engine/PartBlockReader.h"
#include "engine/TextLookup.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace evenset
{
namespace
{
constexpr int monoMode = 3;
constexpr int jointStereoMode = 1;

// LAME's worst case for the bytes one call may produce is 1.25 x the samples it encodes
// plus 7200; a source below the output rate is upsampled first, so a block becomes
// more samples than it holds (89120 bytes for a block at the output rate).
int encodedBufferSize (double sourceRate, double outputRate)
{
    const double upsampling = std::max (outputRate / std::max (sourceRate, 1.0), 1.0);
    return (int) std::ceil (1.25 * PartBlockReader::blockLength * upsampling) + 7200;
}
} // namespace

juce::String writeMp3 (const Analysis& analysis, juce::AudioFormatReader& reader, const Plan& plan,
                       const OutputSpec& spec, const juce::File& target, const ExportProgress& progress)
{
    return writeMp3 (lameLibrary(), analysis, reader, plan, spec, target, progress);
}

juce::String writeMp3 (const LameLibrary& lame, const Analysis& analysis, juce::AudioFormatReader& reader,
                       const Plan& plan, const OutputSpec& spec, const juce::File& target,
                       const ExportProgress& progress)
{
    if (! lame.isAvailable())
        return tr ("The MP3 encoder is missing. Reinstall Evenset, or pick WAV, AIFF or FLAC.");

    if (analysis.numChannels > 2)
        return tr ("MP3 holds mono or stereo only. Pick WAV, AIFF or FLAC for this file.");

    bool writeFailed = false;
    std::unique_ptr<TemporaryExportFile> temp;
    std::unique_ptr<CheckedOutputStream> stream;
    if (auto error = openTemporaryTarget (target, temp, stream, writeFailed); error.isNotEmpty())
        return error;

    const auto cannotEncode = [&] { return tr ("The MP3 encoder can't take this file (%1).", analysis.describe()); };

    auto* const encoder = lame.lame_init();
    if (encoder == nullptr)
    {
        stream.reset();
        deleteTemporary (temp);
        return cannotEncode();
    }

    // Every way out from here closes the encoder once and, unless the target was
    // replaced, removes the temporary file.
    const auto finish = [&] (const juce::String& message) {
        stream.reset();
        lame.lame_close (encoder);
        deleteTemporary (temp);
        return message;
    };

    lame.lame_set_num_channels (encoder, analysis.numChannels);
    lame.lame_set_in_samplerate (encoder, (int) std::lround (analysis.sampleRate));
    lame.lame_set_out_samplerate (encoder, (int) spec.sampleRate);
    lame.lame_set_mode (encoder, analysis.numChannels == 1 ? monoMode : jointStereoMode);
    lame.lame_set_VBR (encoder, 0);
    lame.lame_set_brate (encoder, 320);
    lame.lame_set_quality (encoder, 2);
    lame.lame_set_write_id3tag_automatic (encoder, 0);

    if (lame.lame_init_params (encoder) < 0)
        return finish (cannotEncode());

    PartBlockReader blocks (reader, analysis.numChannels, true);
    // The encoder takes a hundred times longer than the levelling: one thread does both.
    BlockLeveller leveller (gainsOf (plan), analysis.numChannels, false, 32, false, PartBlockReader::blockLength);
    const int bufferSize = encodedBufferSize (analysis.sampleRate, spec.sampleRate);
    std::vector<unsigned char> encoded ((size_t) bufferSize);
    const auto writingFailed = [] { return tr ("Writing failed. Is the disk full?"); };

    for (int64_t pos = 0; pos < analysis.length; pos += PartBlockReader::blockLength)
    {
        const auto n = (int) std::min<int64_t> (analysis.length - pos, PartBlockReader::blockLength);

        if (! blocks.read (pos, n))
            return finish (tr ("Reading %1 failed.", analysis.file.getFileName()));

        leveller.level (blocks.channels(), pos, n);
        const auto* const* channels = blocks.channels();
        const auto bytes = lame.lame_encode_buffer_ieee_float (encoder, channels[0], channels[analysis.numChannels - 1],
                                                               n, encoded.data(), bufferSize);
        if (bytes < 0)
            return finish (cannotEncode());

        if (! stream->write (encoded.data(), (size_t) bytes))
            return finish (writingFailed());

        if (! reportProgress (progress, pos + n, analysis.length))
            return finish ("Cancelled.");
    }

    const auto flushed = lame.lame_encode_flush (encoder, encoded.data(), bufferSize);
    if (flushed < 0 || ! stream->write (encoded.data(), (size_t) flushed))
        return finish (writingFailed());

    // The information frame LAME reserved at the start, now that the totals are known.
    const auto frameSize = lame.lame_get_lametag_frame (encoder, encoded.data(), (size_t) bufferSize);
    if (frameSize > 0 && frameSize <= (size_t) bufferSize && stream->setPosition (0))
        stream->write (encoded.data(), frameSize);

    stream->flush();
    if (writeFailed)
        return finish (writingFailed());

    stream.reset();
    return finish (putExportInPlace (analysis, temp, target));
}
} // namespace evenset
