/*
 * Tests for loading the LAME MP3 encoder as a shared library. lameLibraryCandidates builds the
 * search list: the EVENSET_LAME path if it is set and not empty, then libmp3lame.so.0 next to the
 * test program, then the bare library name. LameLibrary::load binds every entry point from the
 * first candidate that has them all, and otherwise leaves every pointer null. ScopedLameVariable
 * changes the environment variable for a single scope. The tests need the system library to be
 * installed; the file named by EVENSET_PARTIAL_LAME is expected to be skipped.
 */
#include "engine/LameLibrary.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>
#include <cstdlib>

namespace
{
// Sets EVENSET_LAME for one test and restores the previous state afterwards.
class ScopedLameVariable
{
public:
    // Remembers whether the variable existed and its old text, so the destructor can restore it
    // exactly, telling unset apart from set to empty.
    explicit ScopedLameVariable (const juce::String& value)
    {
        if (const char* old = std::getenv ("EVENSET_LAME"))
            previous = old;
        hadPrevious = std::getenv ("EVENSET_LAME") != nullptr;
        setenv ("EVENSET_LAME", value.toRawUTF8(), 1);
    }

    ~ScopedLameVariable()
    {
        if (hadPrevious)
            setenv ("EVENSET_LAME", previous.toRawUTF8(), 1);
        else
            unsetenv ("EVENSET_LAME");
    }

private:
    juce::String previous;
    bool hadPrevious = false;
};

juce::File besideExecutable()
{
    return evenset::fixtures::thisTestProgram().getSiblingFile ("libmp3lame.so.0");
}

bool allBound (const evenset::LameLibrary& lame)
{
    // True only if each of the fourteen function pointers checked here is bound.
    return lame.lame_init && lame.lame_set_num_channels && lame.lame_set_in_samplerate
        && lame.lame_set_out_samplerate && lame.lame_set_mode && lame.lame_set_VBR && lame.lame_set_brate
        && lame.lame_set_quality && lame.lame_set_write_id3tag_automatic && lame.lame_init_params
        && lame.lame_encode_buffer_ieee_float && lame.lame_encode_flush && lame.lame_get_lametag_frame
        && lame.lame_close;
}
} // namespace

TEST (LameLibrary, CandidatesInOrder)
{
    {
        ScopedLameVariable variable ("/opt/lame/libmp3lame.so.0");
        const auto candidates = evenset::lameLibraryCandidates();
        // The order is: the variable, the copy next to the test program, then the bare name, which
        // the system loader resolves.
        ASSERT_EQ (candidates.size(), 3);
        EXPECT_EQ (candidates[0], "/opt/lame/libmp3lame.so.0");
        EXPECT_EQ (candidates[1], besideExecutable().getFullPathName());
        EXPECT_EQ (candidates[2], "libmp3lame.so.0");
    }
    {
        // A relative value names a file under the working folder.
        ScopedLameVariable variable ("lib/custom.so");
        const auto candidates = evenset::lameLibraryCandidates();
        EXPECT_EQ (candidates[0], juce::File::getCurrentWorkingDirectory().getChildFile ("lib/custom.so").getFullPathName());
    }
    {
        // An empty variable adds no candidate, so only the other two remain.
        ScopedLameVariable variable ("");
        const auto candidates = evenset::lameLibraryCandidates();
        ASSERT_EQ (candidates.size(), 2);
        EXPECT_EQ (candidates[0], besideExecutable().getFullPathName());
    }
}

TEST (LameLibrary, IncompleteCandidatesArePassedOver)
{
    evenset::fixtures::TempFolder temp;
    const auto missing = temp.file ("missing.so").getFullPathName();
    const auto folder = temp.folder().getFullPathName();
    const auto notALibrary = temp.file ("text.so");
    ASSERT_TRUE (notALibrary.replaceWithText ("not a shared library"));
    const juce::String partial = EVENSET_PARTIAL_LAME;
    ASSERT_TRUE (juce::File (partial).existsAsFile());

    evenset::LameLibrary lame;
    // Each entry fails for its own reason: an empty path, a folder, a missing file, a text file,
    // and a library lacking entry points.
    lame.load (juce::StringArray { "", folder, missing, notALibrary.getFullPathName(), partial });
    EXPECT_FALSE (lame.isAvailable());
    // A failed load leaves every pointer null, not just some of them.
    EXPECT_EQ (lame.lame_close, nullptr);
    EXPECT_EQ (lame.lame_get_lametag_frame, nullptr);

    // The same list followed by the real library: the first complete one wins.
    lame.load (juce::StringArray { folder, missing, partial, "libmp3lame.so.0" });
    ASSERT_TRUE (lame.isAvailable()) << "the Debian package libmp3lame0 is needed";
    EXPECT_TRUE (allBound (lame));

    // Loading again over a list without any complete library clears the record.
    lame.load (juce::StringArray { partial });
    EXPECT_FALSE (lame.isAvailable());
    EXPECT_EQ (lame.lame_init, nullptr);
}

TEST (LameLibrary, VariablePointingAtABadFileFallsBackToTheNextCandidate)
{
    evenset::fixtures::TempFolder temp;
    for (const auto& value : { temp.folder().getFullPathName(), temp.file ("none.so").getFullPathName(),
                               juce::String (EVENSET_PARTIAL_LAME) })
    {
        ScopedLameVariable variable (value);
        evenset::LameLibrary lame;
        // With no explicit list, load uses the candidates, so a bad variable falls through to the
        // copy next to the program or the system name.
        lame.load();
        EXPECT_TRUE (lame.isAvailable()) << value;
        EXPECT_TRUE (allBound (lame)) << value;
    }
}

TEST (LameLibrary, ProcessWideRecordIsLoadedOnce)
{
    const auto& first = evenset::lameLibrary();
    const auto& second = evenset::lameLibrary();
    // Both calls return the same object, so the library is loaded once per process.
    EXPECT_EQ (&first, &second);
    EXPECT_EQ (evenset::isMp3EncoderAvailable(), first.isAvailable());
    EXPECT_TRUE (evenset::isMp3EncoderAvailable());

    // A working encoder: the bound entry points really encode.
    auto* encoder = first.lame_init();
    ASSERT_NE (encoder, nullptr);
    first.lame_set_num_channels (encoder, 1);
    first.lame_set_in_samplerate (encoder, 44100);
    first.lame_set_out_samplerate (encoder, 44100);
    first.lame_set_mode (encoder, 3);
    first.lame_set_brate (encoder, 320);
    EXPECT_GE (first.lame_init_params (encoder), 0);
    std::vector<float> silence (4096, 0.0f);
    std::vector<unsigned char> bytes (16384);
    EXPECT_GE (first.lame_encode_buffer_ieee_float (encoder, silence.data(), silence.data(), 4096, bytes.data(), 16384), 0);
    // Flushing after 4096 silent samples must produce some bytes.
    EXPECT_GT (first.lame_encode_flush (encoder, bytes.data(), 16384), 0);
    // The encoder from lame_init is released here.
    first.lame_close (encoder);
}
