#include "support/FuzzTargets.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

// Replays the fuzz programs' committed corpus, so that the normal and the sanitizer
// test runs go over every input that once mattered.

namespace
{
int replay (const char* target, void (*body) (const uint8_t*, size_t))
{
    const auto folder = juce::File (EVENSET_TEST_SOURCE_DIR).getChildFile ("fuzz/corpus").getChildFile (target);
    int count = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        SCOPED_TRACE (entry.getFile().getFileName());
        juce::MemoryBlock bytes;
        EXPECT_TRUE (entry.getFile().loadFileAsData (bytes));
        body (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize());
        ++count;
    }
    return count;
}
} // namespace

TEST (FuzzCorpus, HeaderScans)
{
    EXPECT_GT (replay ("header_scans", evenset::fuzz::headerScans), 5);
}

TEST (FuzzCorpus, FlacLengthScan)
{
    EXPECT_GT (replay ("flac_length_scan", evenset::fuzz::flacLengthScan), 2);
}

TEST (FuzzCorpus, CreateReader)
{
    EXPECT_GT (replay ("create_reader", evenset::fuzz::createReader), 5);
}
