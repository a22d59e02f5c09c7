#pragma once

#include <juce_core/juce_core.h>
#include <cstddef>

namespace evenset
{
// The LAME encoder library, loaded at run time: fourteen entry points bound by name
// from one module. Usable exactly when lame_close is bound (binding stops at the
// first missing name, so then all fourteen are there).
struct LameLibrary
{
    using Handle = void*;

    Handle (*lame_init)() = nullptr;
    int (*lame_set_num_channels) (Handle, int) = nullptr;
    int (*lame_set_in_samplerate) (Handle, int) = nullptr;
    int (*lame_set_out_samplerate) (Handle, int) = nullptr;
    int (*lame_set_mode) (Handle, int) = nullptr;
    int (*lame_set_VBR) (Handle, int) = nullptr;
    int (*lame_set_brate) (Handle, int) = nullptr;
    int (*lame_set_quality) (Handle, int) = nullptr;
    void (*lame_set_write_id3tag_automatic) (Handle, int) = nullptr;
    int (*lame_init_params) (Handle) = nullptr;
    int (*lame_encode_buffer_ieee_float) (Handle, const float*, const float*, int, unsigned char*, int) = nullptr;
    int (*lame_encode_flush) (Handle, unsigned char*, int) = nullptr;
    size_t (*lame_get_lametag_frame) (Handle, unsigned char*, size_t) = nullptr;
    int (*lame_close) (Handle) = nullptr;

    juce::DynamicLibrary module;

    // Tries lameLibraryCandidates() in order and keeps the first complete library.
    void load();

    // The same over the given candidates: an absolute path must name an existing file;
    // a bare file name is left to the dynamic loader's search.
    void load (const juce::StringArray& candidates);

    bool isAvailable() const { return lame_close != nullptr; }

private:
    void clear();
    bool bindAll();
};

// Where the library is looked for, in order: the file named by EVENSET_LAME (when
// set), libmp3lame.so.0 beside the executable, then libmp3lame.so.0 wherever the
// dynamic loader finds it.
juce::StringArray lameLibraryCandidates();

// The process-wide library, loaded on the first call and closed at exit.
const LameLibrary& lameLibrary();

// Whether MP3 export is possible in this run.
bool isMp3EncoderAvailable();
} // namespace evenset
