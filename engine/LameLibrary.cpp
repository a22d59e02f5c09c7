/*
 * Binds the LAME encoder's entry points from the first candidate module that provides every one of
 * them. lameLibrary() builds a function-local static LoadedLameLibrary on its first call, and its
 * constructor runs load(), which walks lameLibraryCandidates() in order. Each candidate module is
 * opened and passed to bindAll(). A module missing any name is cleared and closed before the next
 * candidate is tried, so the pointers never mix two modules and stay null when no candidate fits.
 */
#include "engine/LameLibrary.h"
#include "engine/ProgramFile.h"

namespace evenset
{
namespace
{
const char* const libraryFileName = "libmp3lame.so.0";

template <typename Function>
bool bindFunction (juce::DynamicLibrary& module, Function& slot, const char* name)
{
    // getFunction yields null for a name the module lacks, so the slot stays null and the chain in
    // bindAll stops there.
    slot = reinterpret_cast<Function> (module.getFunction (name));
    return slot != nullptr;
}

// Loading in the constructor lets lameLibrary() hold a const static that is already loaded when it
// is first returned.
struct LoadedLameLibrary : LameLibrary
{
    LoadedLameLibrary() { load(); }
};
} // namespace

void LameLibrary::clear()
{
    lame_init = nullptr;
    lame_set_num_channels = nullptr;
    lame_set_in_samplerate = nullptr;
    lame_set_out_samplerate = nullptr;
    lame_set_mode = nullptr;
    lame_set_VBR = nullptr;
    lame_set_brate = nullptr;
    lame_set_quality = nullptr;
    lame_set_write_id3tag_automatic = nullptr;
    lame_init_params = nullptr;
    lame_encode_buffer_ieee_float = nullptr;
    lame_encode_flush = nullptr;
    lame_get_lametag_frame = nullptr;
    lame_close = nullptr;
}

bool LameLibrary::bindAll()
{
    return bindFunction (module, lame_init, "lame_init")
        && bindFunction (module, lame_set_num_channels, "lame_set_num_channels")
        && bindFunction (module, lame_set_in_samplerate, "lame_set_in_samplerate")
        && bindFunction (module, lame_set_out_samplerate, "lame_set_out_samplerate")
        && bindFunction (module, lame_set_mode, "lame_set_mode")
        && bindFunction (module, lame_set_VBR, "lame_set_VBR")
        && bindFunction (module, lame_set_brate, "lame_set_brate")
        && bindFunction (module, lame_set_quality, "lame_set_quality")
        && bindFunction (module, lame_set_write_id3tag_automatic, "lame_set_write_id3tag_automatic")
        && bindFunction (module, lame_init_params, "lame_init_params")
        && bindFunction (module, lame_encode_buffer_ieee_float, "lame_encode_buffer_ieee_float")
        && bindFunction (module, lame_encode_flush, "lame_encode_flush")
        && bindFunction (module, lame_get_lametag_frame, "lame_get_lametag_frame")
        && bindFunction (module, lame_close, "lame_close");
}

void LameLibrary::load()
{
    load (lameLibraryCandidates());
}

void LameLibrary::load (const juce::StringArray& candidates)
{
    // Clearing first means every load starts from null pointers, so isAvailable() is false unless
    // this call binds a module.
    clear();

    for (const auto& candidate : candidates)
    {
        if (candidate.isEmpty())
            continue;

        // An absolute path has to be an existing file (not a folder); a bare name is
        // searched for by the dynamic loader.
        if (juce::File::isAbsolutePath (candidate) && ! juce::File (candidate).existsAsFile())
            continue;

        if (! module.open (candidate))
            continue;

        if (bindAll())
            return;

        // A partial bind leaves some pointers set; they are nulled and the module closed, so the
        // next candidate starts with nothing bound.
        clear();
        module.close();
    }
}

juce::StringArray lameLibraryCandidates()
{
    juce::StringArray candidates;

    // A relative name is resolved against the current working directory; an empty or unset
    // variable adds no candidate.
    const auto named = juce::SystemStats::getEnvironmentVariable ("EVENSET_LAME", {});
    if (named.isNotEmpty())
        candidates.add (juce::File::getCurrentWorkingDirectory().getChildFile (named).getFullPathName());

    // Beside the program's own file.
    candidates.add (programFile().getSiblingFile (libraryFileName).getFullPathName());

    candidates.add (libraryFileName);
    return candidates;
}

const LameLibrary& lameLibrary()
{
    static const LoadedLameLibrary library;
    return library;
}

bool isMp3EncoderAvailable()
{
    return lameLibrary().isAvailable();
}
} // namespace evenset
