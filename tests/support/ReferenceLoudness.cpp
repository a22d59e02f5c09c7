/*
 * Measures a file with libebur128 for comparison with the analysis. It opens the file through the
 * same reader factory and cleans float and MP3 samples the same way, then feeds each block,
 * interleaved, to one ebur128 state. The result is marked measured only when both the reader and
 * the state were made.
 */
#include "support/ReferenceLoudness.h"

#include "engine/RecordingReader.h"

#include <ebur128.h>
#include <algorithm>
#include <cmath>
#include <vector>

namespace evenset::fixtures
{
ReferenceLoudness measureWithLibebur128 (const juce::File& file)
{
    ReferenceLoudness result;
    auto reader = evenset::createReader (file);
    if (reader == nullptr)
        return result;

    const auto channels = (unsigned) reader->numChannels;
    auto* state = ebur128_init (channels, (unsigned long) reader->sampleRate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    if (state == nullptr)
        return result;

    const bool clean = reader->usesFloatingPointData || reader->getFormatName().containsIgnoreCase ("MP3");
    const int blockLength = 65536;
    juce::AudioBuffer<float> block ((int) channels, blockLength);
    // libebur128 takes interleaved frames, so each planar block is copied here, with channel c of
    // frame i at i * channels + c.
    std::vector<float> interleaved ((size_t) blockLength * channels);
    for (juce::int64 pos = 0; pos < reader->lengthInSamples; pos += blockLength)
    {
        // The last block is shorter: a 100,000-sample file reads 65,536 samples, then 34,464, and
        // only n frames are added.
        const int n = (int) std::min<juce::int64> (blockLength, reader->lengthInSamples - pos);
        reader->read (&block, 0, n, pos, true, true);
        if (clean)
            evenset::sanitiseSamples (block.getArrayOfWritePointers(), (int) channels, 0, n);
        for (unsigned c = 0; c < channels; ++c)
        {
            const float* x = block.getReadPointer ((int) c);
            for (int i = 0; i < n; ++i)
                interleaved[(size_t) i * channels + c] = x[i];
        }
        ebur128_add_frames_float (state, interleaved.data(), (size_t) n);
    }

    ebur128_loudness_global (state, &result.integrated);
    for (unsigned c = 0; c < channels; ++c)
    {
        double peak = 0.0;
        ebur128_true_peak (state, c, &peak);
        // Each channel's linear peak becomes dB and the largest is kept. The 1e-10 floor keeps
        // log10 finite and gives -200 dB, the starting value, for a silent channel; a peak of 0.5
        // gives about -6.02 dB.
        result.truePeakDb = std::max (result.truePeakDb, 20.0 * std::log10 (std::max (peak, 1e-10)));
    }
    ebur128_destroy (&state);
    result.measured = true;
    return result;
}
} // namespace evenset::fixtures
