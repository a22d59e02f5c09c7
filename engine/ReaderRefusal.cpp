/*
 * Turns a reader refusal into the text the user sees, looked up through tr so it comes in the
 * current language.
 */
#include "engine/ReaderRefusal.h"

#include "engine/TextLookup.h"

namespace evenset
{
juce::String refusalMessage (ReaderRefusal refusal)
{
    switch (refusal)
    {
        case ReaderRefusal::formatChangesPartWay:
            // The joined literal is the lookup key and is matched byte for byte, so a change to
            // its wording needs the same change in the translation table.
            return tr ("This file's sample rate or channel count changes part-way. Convert its parts to one format "
                       "before joining them.");
        case ReaderRefusal::joinedFlacStreams:
            return tr ("This file is FLAC files joined end to end. Join FLAC parts with a tool that writes one "
                       "stream (sox, ffmpeg).");
        case ReaderRefusal::damagedPartWay:
            return tr ("This MP3 is damaged part-way, and Evenset can't read past the damage. Convert it to WAV or "
                       "FLAC first.");
        case ReaderRefusal::unreadable:
        default:
            return tr ("Evenset can't read this file. Use a WAV, AIFF, FLAC or MP3 file.");
    }
}
} // namespace evenset
