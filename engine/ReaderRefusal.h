#pragma once

#include <juce_core/juce_core.h>

namespace evenset
{
// Why a file that holds sound got no reader, where that is more than "not a recording
// Evenset reads": the sound is there, but it can't be delivered as one recording as it is.
enum class ReaderRefusal
{
    unreadable,           // no recording of a kind Evenset reads, or one out of bounds
    formatChangesPartWay, // the sample rate or channel count changes part-way (parts of other formats joined)
    joinedFlacStreams,    // FLAC files joined end to end, each a stream of its own
    damagedPartWay        // the stream goes on behind damaged bytes that the decoder can't read across
};

// What the user is told, in the current language.
juce::String refusalMessage (ReaderRefusal refusal);
} // namespace evenset
