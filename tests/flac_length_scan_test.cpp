#include "engine/FlacLengthScan.h"
#include "support/AudioFixtures.h"
#include "support/FlacFixtures.h"

#include <gtest/gtest.h>

using namespace evenset;
using namespace evenset::fixtures;

namespace
{
// Frame header byte 2: 4096-sample blocks (code 12) at 44.1 kHz (code 9); byte 3:
// stereo, 16-bit (code 4).
constexpr uint8_t block4096 = 0xC9;
constexpr uint8_t explicit16BitSize = 0x79;
constexpr uint8_t stereo16 = 0x18;

// A FLAC-shaped file: "fLaC", a STREAMINFO block with the given block sizes and any
// number of empty metadata blocks after it, then whatever frames a test lays out.
class SyntheticFlac
{
public:
    SyntheticFlac (uint16_t minBlock, uint16_t maxBlock, int extraMetadataBlocks = 0, bool lastFlagSet = true)
    {
        out.write ("fLaC", 4);
        out.writeByte ((char) (extraMetadataBlocks == 0 && lastFlagSet ? 0x80 : 0x00));
        out.writeByte (0);
        out.writeShortBigEndian (34);
        out.writeShortBigEndian ((short) minBlock);
        out.writeShortBigEndian ((short) maxBlock);
        for (int i = 0; i < 30; ++i)
            out.writeByte (0);
        for (int i = 1; i <= extraMetadataBlocks; ++i)
        {
            out.writeByte ((char) ((i == extraMetadataBlocks && lastFlagSet ? 0x80 : 0x00) | 1)); // padding
            out.writeByte (0);
            out.writeShortBigEndian (0);
        }
    }

    // A frame header followed by a body of zeros (zeros never look like a sync).
    SyntheticFlac& frame (bool variable, uint64_t number, uint8_t byte2 = block4096, uint8_t byte3 = stereo16,
                          uint32_t blockSize = 0, int bodyBytes = 300)
    {
        out << flacFrameHeader (variable, number, byte2, byte3, blockSize);
        for (int i = 0; i < bodyBytes; ++i)
            out.writeByte (0);
        return *this;
    }

    SyntheticFlac& bytes (const juce::MemoryBlock& block)
    {
        out << block;
        return *this;
    }

    int64_t scan (const TempFolder& temp) const
    {
        const auto file = temp.file ("synthetic.flac");
        EXPECT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
        return scanFlacLength (file);
    }

private:
    juce::MemoryOutputStream out;
};
} // namespace

TEST (FlacLengthScan, CompleteFilesFromRealWritersGiveTheirTotal)
{
    TempFolder temp;
    const auto source = temp.file ("source.wav");
    ASSERT_TRUE (writeAudioFile (source, makeSignal (2, 88200, 44100.0), 44100.0, 16));

    // The flac tool, fixed blocks of 4096: the last frame holds 88200 - 21 * 4096 = 2184.
    const auto cli = temp.file ("cli.flac");
    const auto run = runTool ({ "flac", "-s", "-f", "--blocksize=4096", "-o", cli.getFullPathName(), source.getFullPathName() });
    ASSERT_TRUE (run.ok()) << run.output;
    EXPECT_EQ (scanFlacLength (cli), 88200);

    const auto juceFile = temp.file ("juce.flac");
    ASSERT_TRUE (writeAudioFile (juceFile, makeSignal (1, 50000, 48000.0), 48000.0, 24));
    EXPECT_EQ (scanFlacLength (juceFile), 50000);

    const auto twelve = temp.file ("twelve.flac");
    ASSERT_TRUE (writeFlac (twelve, makeSignal (2, 30001, 44100.0), 44100, 12, 1152));
    EXPECT_EQ (scanFlacLength (twelve), 30001);

    const auto variable = temp.file ("variable.flac");
    ASSERT_TRUE (writeVariableBlockSizeFlac (variable, makeSignal (2, 40000, 44100.0), 44100, 16, 20000, 4096, 1152));
    EXPECT_EQ (scanFlacLength (variable), 40000);
}

TEST (FlacLengthScan, FileCutMidAudioGivesTheEndOfItsLastSurvivingFrame)
{
    TempFolder temp;
    const auto file = temp.file ("cut.flac");
    ASSERT_TRUE (writeFlac (file, makeSignal (2, 441000, 44100.0, 440.0, 0.3f), 44100, 16, 4096));
    ASSERT_EQ (scanFlacLength (file), 441000);

    ASSERT_TRUE (setFileLength (file, file.getSize() / 2));
    const auto real = scanFlacLength (file);
    EXPECT_EQ (real % 4096, 0);
    // A steady tone compresses evenly: half the bytes hold about half the samples.
    EXPECT_NEAR ((double) real, 220500.0, 3 * 4096.0);
}

TEST (FlacLengthScan, FixedBlockSizeChainsByFrameNumber)
{
    TempFolder temp;

    // Ten full frames and a last one of 1000 samples: 4096 * 10 + 1000.
    SyntheticFlac flac (4096, 4096);
    for (uint64_t n = 0; n < 10; ++n)
        flac.frame (false, n);
    flac.frame (false, 10, explicit16BitSize, stereo16, 1000);
    EXPECT_EQ (flac.scan (temp), 4096 * 10 + 1000);

    // A false header after the last real frame has no predecessor and is passed over;
    // one between two real frames doesn't hide the real one after it.
    SyntheticFlac falseHeaders (4096, 4096);
    for (uint64_t n = 0; n < 4; ++n)
        falseHeaders.frame (false, n);
    falseHeaders.frame (false, 77).frame (false, 4).frame (false, 500, block4096, stereo16, 0, 20);
    EXPECT_EQ (falseHeaders.scan (temp), 4096 * 5);

    // Frame numbers that need several bytes of coded number.
    SyntheticFlac late (4096, 4096);
    late.frame (false, 3000000).frame (false, 3000001);
    EXPECT_EQ (late.scan (temp), 4096 * 3000002LL);
}

TEST (FlacLengthScan, HeadersThatDoNotMatchTheStreamAreIgnored)
{
    TempFolder temp;
    auto withLast = [&] (auto&& addLast)
    {
        SyntheticFlac flac (4096, 4096);
        flac.frame (false, 0).frame (false, 1);
        addLast (flac);
        return flac.scan (temp);
    };

    EXPECT_EQ (withLast ([] (SyntheticFlac& f) { f.frame (false, 2); }), 4096 * 3);
    // Other sample rate code, sample size code, a variable-strategy header in a fixed stream.
    EXPECT_EQ (withLast ([] (SyntheticFlac& f) { f.frame (false, 2, 0xCA); }), 4096 * 2);
    EXPECT_EQ (withLast ([] (SyntheticFlac& f) { f.frame (false, 2, block4096, 0x1C); }), 4096 * 2);
    EXPECT_EQ (withLast ([] (SyntheticFlac& f) { f.frame (true, 2); }), 4096 * 2);
    // A channel code above 10.
    EXPECT_EQ (withLast ([] (SyntheticFlac& f) { f.frame (false, 2, block4096, 0xB8); }), 4096 * 2);
    // A CRC-8 that doesn't match.
    EXPECT_EQ (withLast ([] (SyntheticFlac& f)
                         {
                             auto header = flacFrameHeader (false, 2, block4096, stereo16);
                             header[header.getSize() - 1] ^= 0x01;
                             f.bytes (header).bytes (juce::MemoryBlock (300, true));
                         }), 4096 * 2);
}

TEST (FlacLengthScan, VariableBlockSizeChainsByFirstSample)
{
    TempFolder temp;
    SyntheticFlac flac (1152, 4096);
    flac.frame (true, 0).frame (true, 4096, 0x59) // 4608-sample block code 5 (576 * 8)
        .frame (true, 8704, explicit16BitSize, stereo16, 1000)
        .frame (false, 3); // fixed-strategy header: not part of this stream
    EXPECT_EQ (flac.scan (temp), 8704 + 1000);

    // First samples that don't chain find no predecessor.
    SyntheticFlac broken (1152, 4096);
    broken.frame (true, 0).frame (true, 5000).frame (true, 10000);
    EXPECT_EQ (broken.scan (temp), -1);
}

TEST (FlacLengthScan, MetadataWalkAndRefusals)
{
    TempFolder temp;

    // 1000 metadata blocks, the last flag never set: the frames follow the 1000th.
    SyntheticFlac thousand (4096, 4096, 999, false);
    thousand.frame (false, 0).frame (false, 1);
    EXPECT_EQ (thousand.scan (temp), 8192);

    // 1001 blocks: the 1001st header sits where the first frame is looked for.
    SyntheticFlac tooMany (4096, 4096, 1000, true);
    tooMany.frame (false, 0).frame (false, 1);
    EXPECT_EQ (tooMany.scan (temp), -1);

    // Fewer than two frames, or audio starting less than 16 bytes before the end.
    SyntheticFlac single (4096, 4096);
    single.frame (false, 0);
    EXPECT_EQ (single.scan (temp), -1);
    SyntheticFlac tiny (4096, 4096);
    tiny.frame (false, 0, block4096, stereo16, 0, 9);
    EXPECT_EQ (tiny.scan (temp), -1);

    struct Case { const char* name; juce::MemoryBlock bytes; };
    juce::MemoryBlock notFlac (100, true);
    notFlac.copyFrom ("OggS", 0, 4);
    juce::MemoryBlock notStreamInfo (100, true);
    notStreamInfo.copyFrom ("fLaC\x84", 0, 5);
    juce::MemoryBlock noSync (100, true);
    noSync.copyFrom ("fLaC\x80\x00\x00\x22", 0, 8);
    for (const auto& c : { Case { "not flac", notFlac }, Case { "first block not streaminfo", notStreamInfo },
                           Case { "no frame sync", noSync }, Case { "short", juce::MemoryBlock ("fLaC\x80", 5) } })
    {
        SCOPED_TRACE (c.name);
        const auto file = temp.file ("bad.flac");
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        EXPECT_EQ (scanFlacLength (file), -1);
    }
    EXPECT_EQ (scanFlacLength (temp.file ("missing.flac")), -1);
}
