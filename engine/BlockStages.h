#pragma once

#include "engine/Analysis.h"
#include "engine/ExportWriter.h"
#include "engine/OutputSpec.h"
#include "engine/Plan.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <functional>

namespace evenset
{
// Takes the n frames of every channel of the next block, in order: integer samples
// left-justified in 32 bits, floating-point samples as their bit patterns. False when
// writing failed. Called on one thread at a time, not always the same one.
using SampleSink = std::function<bool (const int* const* channels, int n)>;

// Reads, levels, converts and writes every block of the part on the calling thread and
// as many more as the machinery says, each thread a block of its own in turn; the
// reading, the dither noise and the writing go from block to block in order. The
// calling thread reports the progress after each block written. Returns "" when every
// block was written, else the message; either way no thread is at work any more when
// it returns.
juce::String writeLeveledBlocks (const Analysis& analysis, juce::AudioFormatReader& reader, const Plan& plan,
                                 const OutputSpec& spec, const SampleSink& sink, const ExportProgress& progress,
                                 const ExportMachinery& machinery);
} // namespace evenset
