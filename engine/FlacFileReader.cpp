/*
 * Decodes FLAC through libFLAC's stream decoder, whose static callbacks in FlacCallbacks forward
 * to the reader passed as client data. Reads come from the input stream, metadata fills in rate,
 * channels, depth and length, and each decoded frame is kept as left-justified 32-bit ints. open
 * builds the reader, and start reads the metadata, counting the samples once per file state
 * through CountedLengths when STREAMINFO gives no length. readSamples copies out of the held
 * frame, decoding the next frame or seeking for others, and fills gaps and the tail with silence.
 * A read budget, reset per call, stops decoding loops that make no progress.
 */
#include "engine/FlacFileReader.h"
#include "engine/CountedLengths.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>

namespace evenset
{
namespace
{
// Every read call costs at least this much of the budget, so that a loop of reads
// that return little or nothing also comes to an end.
constexpr int64_t leastCostOfARead = 1024;

} // namespace

// Functions libFLAC calls, each turning the client data back into the reader and working on its
// input stream or its state.
struct FlacCallbacks
{
    static FlacFileReader& reader (void* data) { return *static_cast<FlacFileReader*> (data); }

    static FLAC__StreamDecoderReadStatus read (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data)
    {
        return (FLAC__StreamDecoderReadStatus) reader (data).onRead (buffer, bytes);
    }

    static FLAC__StreamDecoderSeekStatus seek (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* data)
    {
        auto* input = reader (data).input;
        // Offsets beyond the int64 range can't be passed to setPosition, so the seek fails instead
        // of wrapping to a negative position.
        if (offset > (FLAC__uint64) std::numeric_limits<juce::int64>::max())
            return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
        return input->setPosition ((juce::int64) offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                         : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }

    static FLAC__StreamDecoderTellStatus tell (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data)
    {
        const auto position = reader (data).input->getPosition();
        // A negative position means the stream can't tell, which libFLAC receives as an error.
        if (position < 0)
            return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
        *offset = (FLAC__uint64) position;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus length (const FLAC__StreamDecoder*, FLAC__uint64* length, void* data)
    {
        const auto total = reader (data).input->getTotalLength();
        // A negative total means an unknown length, reported as unsupported rather than as an
        // error.
        if (total < 0)
            return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
        *length = (FLAC__uint64) total;
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool eof (const FLAC__StreamDecoder*, void* data)
    {
        return reader (data).input->isExhausted() ? 1 : 0;
    }

    static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                 const FLAC__int32* const buffer[], void* data)
    {
        // Returning false aborts decoding; the decoder then stays aborted until usable flushes it.
        return reader (data).onFrame (frame, buffer) ? FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE
                                                     : FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }

    static void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* data)
    {
        // Only STREAMINFO is used; other metadata blocks are ignored.
        if (block->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;
        auto& r = reader (data);
        const auto& info = block->data.stream_info;
        r.sampleRate = info.sample_rate;
        r.numChannels = info.channels;
        r.bitsPerSample = info.bits_per_sample;
        // The length is capped at 2^40 samples; a total of 0 means the header doesn't say, and
        // start then counts it.
        r.lengthInSamples = (juce::int64) std::min<FLAC__uint64> (info.total_samples, (FLAC__uint64) 1 << 40);
        r.haveStreamInfo = true;
    }

    // Errors are not recorded; a frame lost to one shows up later as a jump in frameStart, which
    // readSamples fills with silence.
    static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}
};

FlacFileReader::FlacFileReader (juce::InputStream* stream)
    : juce::AudioFormatReader (stream, "FLAC file")
{
    // Samples are handed out as left-justified ints, not floats.
    usesFloatingPointData = false;
    // Stays 0 until metadata or counting sets it; start takes 0 as a length the header didn't
    // give.
    lengthInSamples = 0;
    // Twice the stream length plus 64 MiB: a 100 MB file allows 200 MB plus 64 MiB of reads per
    // call, and an unknown (negative) length counts as 0.
    budget = 2 * std::max<int64_t> (input->getTotalLength(), 0) + ((int64_t) 64 << 20);
    resetBudget();
}

FlacFileReader::~FlacFileReader()
{
    if (decoder != nullptr)
        FLAC__stream_decoder_delete (decoder);
}

std::unique_ptr<juce::AudioFormatReader> FlacFileReader::open (std::unique_ptr<juce::InputStream> stream,
                                                               const juce::File& file)
{
    if (stream == nullptr)
        return {};
    // The reader takes over the stream, so a failed start deletes both together.
    std::unique_ptr<FlacFileReader> reader (new FlacFileReader (stream.release()));
    if (! reader->start (file))
        return {};
    return reader;
}

bool FlacFileReader::looksLikeFlac (juce::InputStream& in)
{
    return streamMarkerOffset (in) >= 0;
}

int64_t FlacFileReader::streamMarkerOffset (juce::InputStream& in)
{
    // Returns the byte offset of the fLaC marker: 0 at the start, just past an ID3v2 tag,
    // otherwise -1.
    if (! in.setPosition (0))
        return -1;

    char head[10] {};
    // Fewer than 4 bytes can't hold the marker; 10 are asked for in case they form an ID3 header.
    if (in.read (head, 10) < 4)
        return -1;
    if (std::memcmp (head, "fLaC", 4) == 0)
        return 0;
    if (std::memcmp (head, "ID3", 3) != 0)
        return -1;

    // ID3v2: a 10-byte header whose last four bytes hold the size in 7-bit groups.
    int64_t size = 0;
    // Example: size bytes 00 00 02 01 give 2 * 128 + 1 = 257, so the marker is looked for at
    // offset 267.
    for (int i = 6; i < 10; ++i)
        size = (size << 7) | (head[i] & 0x7f);
    char marker[4] {};
    if (in.setPosition (10 + size) && in.read (marker, 4) == 4 && std::memcmp (marker, "fLaC", 4) == 0)
        return 10 + size;
    return -1;
}

bool FlacFileReader::start (const juce::File& file)
{
    decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
        return false;
    // this is the client data that each FlacCallbacks function casts back to the reader.
    if (FLAC__stream_decoder_init_stream (decoder, FlacCallbacks::read, FlacCallbacks::seek, FlacCallbacks::tell,
                                          FlacCallbacks::length, FlacCallbacks::eof, FlacCallbacks::write,
                                          FlacCallbacks::metadata, FlacCallbacks::error, this)
        != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return false;

    resetBudget();
    // Fails unless STREAMINFO arrived with a positive rate and 1 to 8 channels.
    if (! FLAC__stream_decoder_process_until_end_of_metadata (decoder) || ! haveStreamInfo || sampleRate <= 0
        || numChannels < 1 || numChannels > 8)
        return false;

    if (lengthInSamples == 0)
    {
        // The header doesn't say: count the samples of every frame, once per file.
        const bool isFile = file != juce::File();
        // Taken before counting, so the count is kept against the state the file had when counting
        // began; a file changed in the meantime won't match a later find.
        const auto before = CountedLengths::stateOf (file);
        auto counted = isFile ? CountedLengths::find (file, "FLAC samples") : -1;
        if (counted < 0)
        {
            counted = countLength();
            if (counted < 0)
                return false;
            if (isFile)
                CountedLengths::remember (before, "FLAC samples", counted);
        }
        lengthInSamples = counted;
    }
    // Clearing the flag makes the first readSamples seek or decode before it copies anything from
    // frame.
    haveFrame = false;
    return true;
}

int64_t FlacFileReader::countLength()
{
    // While countingLength is set, onFrame only adds block sizes to lengthInSamples, so the whole
    // stream is decoded without copying any samples.
    countingLength = true;
    resetBudget();
    FLAC__stream_decoder_process_until_end_of_stream (decoder);
    countingLength = false;
    const auto counted = lengthInSamples;
    // lengthInSamples held the running sum; it goes back to 0 so that start assigns the result
    // itself.
    lengthInSamples = 0;
    resetBudget();
    // The reset rewinds the decoder to the stream's start, and the metadata is read again so that
    // decoding can go on from the first frame.
    if (! FLAC__stream_decoder_reset (decoder) || ! FLAC__stream_decoder_process_until_end_of_metadata (decoder))
        return -1;
    return counted;
}

void FlacFileReader::resetBudget()
{
    budgetLeft = budget;
}

int FlacFileReader::onRead (uint8_t* buffer, size_t* bytes)
{
    // A spent budget aborts the decode, which ends the processing loops of countLength,
    // decodeNextFrame and seekTo.
    if (budgetLeft <= 0)
    {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }

    // Capped at 2^30 bytes so the request fits the int that read takes.
    const auto got = input->read (buffer, (int) std::min<size_t> (*bytes, 1 << 30));
    // Even an empty read costs 1024: a stream that always returns nothing and has no known length
    // ends after 64 MiB / 1024 = 65536 calls.
    budgetLeft -= std::max<int64_t> (got, leastCostOfARead);
    if (got <= 0)
    {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    *bytes = (size_t) got;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

bool FlacFileReader::onFrame (const FLAC__Frame* f, const int32_t* const* buffer)
{
    const auto& header = f->header;
    // A frame whose channels or depth differ from STREAMINFO, or that holds no samples, is
    // refused, and readSamples then reports failure.
    if (header.channels != numChannels || header.bits_per_sample != bitsPerSample || header.blocksize == 0)
    {
        frameRefused = true;
        return false;
    }

    if (countingLength)
    {
        lengthInSamples += header.blocksize;
        return true;
    }

    frameLength = (int) header.blocksize;
    // Frames numbered by sample give their start directly, capped at 2^62; otherwise it is derived
    // from the held frameStart and frameLength.
    frameStart = header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                     ? (int64_t) std::min<FLAC__uint64> (header.number.sample_number, (FLAC__uint64) 1 << 62)
                     : frameStart + frameLength;
    // Stored channel by channel: channel c's frameLength samples begin at c * frameLength.
    frame.resize ((size_t) frameLength * numChannels);

    // Shifting left by 32 minus the depth left-justifies each sample: a 16-bit 0x1234 becomes
    // 0x12340000, shifted as unsigned so negative values keep their bits.
    const int shift = 32 - (int) bitsPerSample;
    for (unsigned int c = 0; c < numChannels; ++c)
    {
        const int32_t* in = buffer[c];
        int32_t* out = frame.data() + (size_t) c * (size_t) frameLength;
        for (int i = 0; i < frameLength; ++i)
            out[i] = (int32_t) ((uint32_t) in[i] << shift);
    }
    haveFrame = true;
    return true;
}

// After an aborted frame or a failed seek the decoder takes nothing more until flushed.
bool FlacFileReader::usable()
{
    // An aborted or seek-failed decoder is flushed to make it usable again; any other state counts
    // as usable unless memory ran out or the decoder is uninitialised.
    const auto state = FLAC__stream_decoder_get_state (decoder);
    if (state == FLAC__STREAM_DECODER_ABORTED || state == FLAC__STREAM_DECODER_SEEK_ERROR)
        return FLAC__stream_decoder_flush (decoder) != 0;
    return state != FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR && state != FLAC__STREAM_DECODER_UNINITIALIZED;
}

// Decodes onward to the next frame; false at the end of the stream, on a decoder failure or once
// the budget is spent.
bool FlacFileReader::decodeNextFrame()
{
    haveFrame = false;
    if (! usable())
        return false;
    // A single process step may handle metadata or nothing, so the loop runs until a frame
    // arrives, the stream ends or the budget runs out.
    while (! haveFrame && budgetLeft > 0)
    {
        if (! FLAC__stream_decoder_process_single (decoder))
            return false;
        // No frame can follow the end of the stream, so the loop stops instead of spending the
        // budget.
        if (FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_END_OF_STREAM)
            break;
    }
    return haveFrame;
}

bool FlacFileReader::seekTo (int64_t sample)
{
    haveFrame = false;
    if (! usable())
        return false;
    // A successful seek delivers the frame through onFrame, which sets haveFrame, and that flag is
    // the result.
    if (! FLAC__stream_decoder_seek_absolute (decoder, (FLAC__uint64) sample))
    {
        // The flush lets the next seek or decode start again.
        FLAC__stream_decoder_flush (decoder);
        haveFrame = false;
        return false;
    }
    return haveFrame;
}

bool FlacFileReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                  juce::int64 startSampleInFile, int numSamples)
{
    // Each call starts with the full budget and clears frameRefused, so both describe this call
    // only.
    resetBudget();
    frameRefused = false;
    bool walking = false;
    int done = 0;
    // Zeroes destination samples from `from` up to `to` on each non-null channel, counted from
    // startOffsetInDestBuffer.
    const auto clear = [&] (int from, int to) {
        for (int c = 0; c < numDestChannels; ++c)
            if (destSamples[c] != nullptr && to > from)
                std::fill (destSamples[c] + startOffsetInDestBuffer + from, destSamples[c] + startOffsetInDestBuffer + to, 0);
    };

    while (done < numSamples)
    {
        const int64_t position = startSampleInFile + done;
        // Samples before the file's start are silence: with start -100 and 300 wanted, the first
        // 100 are zeroed.
        if (position < 0)
        {
            const auto before = (int) std::min<int64_t> (-position, numSamples - done);
            clear (done, done + before);
            done += before;
            continue;
        }
        // Past the end the loop stops, and the final clear fills the rest with zeros.
        if (position >= lengthInSamples)
            break;

        if (haveFrame && position >= frameStart && position < frameStart + frameLength)
        {
            const auto offset = (size_t) (position - frameStart);
            // Copies as many samples as the frame, the request and the file length all allow.
            const auto count = (int) std::min<int64_t> ({ frameStart + frameLength - position, numSamples - done,
                                                          lengthInSamples - position });
            for (int c = 0; c < numDestChannels; ++c)
                if (destSamples[c] != nullptr)
                {
                    // Extra destination channels repeat the last source channel: 2 channels into 4
                    // give sources 0, 1, 1, 1.
                    const int source = std::min (c, (int) numChannels - 1);
                    const int32_t* from = frame.data() + (size_t) source * (size_t) frameLength + offset;
                    std::copy (from, from + count, destSamples[c] + startOffsetInDestBuffer + done);
                }
            done += count;
            continue;
        }

        // Reading on decodes the next frame; anything else is a jump. A jump into frames
        // lost from a damaged stream fails; then the reader jumps to an earlier sample
        // and walks on from there, so that the next good frame is found where it is.
        const bool next = haveFrame && position >= frameStart + frameLength
                          && (walking || position - (frameStart + frameLength) < 65536);
        // A position less than 65536 samples past the held frame's end, or any position while
        // walking, is reached by decoding forward; anything else seeks.
        bool fetched = next ? decodeNextFrame() : seekTo (position);
        // After a failed seek it backs off 4096, 16384, 65536, 262144 and then 1048576 samples,
        // while that stays at or after sample 0 and budget remains; a success switches to walking
        // forward.
        for (int64_t back = 4096; ! fetched && ! next && back <= position && back <= ((int64_t) 1 << 20) && budgetLeft > 0; back *= 4)
            if (seekTo (position - back))
                fetched = walking = true;
        if (! fetched)
            break; // the stream ends here, or the decoder gave up on it

        if (position < frameStart)
        {
            // A frame lost from a damaged stream: silence until the next one begins.
            const auto gap = (int) std::min<int64_t> (frameStart - position, numSamples - done);
            clear (done, done + gap);
            done += gap;
        }
        else if (position >= frameStart + frameLength && ! next && ! walking)
        {
            break; // a jump that landed before the wanted sample
        }
    }

    // Zeroes whatever the loop didn't fill, after the end of the file, a break or a failure.
    clear (done, numSamples);
    // Where the stream simply ends early the rest is silence, as past the end of any
    // file; a refused frame or a spent budget is a failed read.
    return ! frameRefused && budgetLeft > 0;
}
} // namespace evenset
