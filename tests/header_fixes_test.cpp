/*
 * Checks that the header repairs for WAV, RF64 and AIFF come out as byte patches (offset to byte
 * value) that make each size field agree with the bytes the file really holds, and that
 * HeaderFixStream lays those patches over the file as it is read. Most tests make a file with sox,
 * ffmpeg or ChunkWriter, damage it on disk, then compare the patched fields with values worked out
 * from the file's length. patched() rebuilds what a reader would see, and le32, le64 and be32 read
 * fields out of that copy. Layouts that do not fit give no patches, or a false return for AIFF.
 */
#include "engine/HeaderFixStream.h"
#include "engine/HeaderFixes.h"
#include "support/AudioFixtures.h"
#include "support/ChunkWriter.h"
#include "support/HeaderFileScans.h"

#include <gtest/gtest.h>

using namespace evenset;
using namespace evenset::fixtures;

namespace
{
// The file's bytes with the patches laid over them, the way the reader sees them.
juce::MemoryBlock patched (const juce::File& file, const HeaderFixes& fixes)
{
    // Patches whose offset falls outside the file are dropped, so the copy never grows past the
    // file's own length.
    auto bytes = readBytes (file);
    for (const auto& [offset, value] : fixes)
        if (offset >= 0 && offset < (int64_t) bytes.getSize())
            bytes[(size_t) offset] = (char) value;
    return bytes;
}

// The caller must leave four readable bytes at the offset; the same holds for le64 (eight) and
// be32.
uint32_t le32 (const juce::MemoryBlock& bytes, int64_t offset)
{
    return juce::ByteOrder::littleEndianInt (static_cast<const char*> (bytes.getData()) + offset);
}

uint64_t le64 (const juce::MemoryBlock& bytes, int64_t offset)
{
    return juce::ByteOrder::littleEndianInt64 (static_cast<const char*> (bytes.getData()) + offset);
}

uint32_t be32 (const juce::MemoryBlock& bytes, int64_t offset)
{
    return juce::ByteOrder::bigEndianInt (static_cast<const char*> (bytes.getData()) + offset);
}

// A 28-byte ds64 body: 64-bit RIFF size, 64-bit data size, a zero sample count and a zero table
// length, all little-endian.
juce::MemoryBlock ds64Body (uint64_t riffSize, uint64_t dataSize)
{
    juce::MemoryOutputStream body;
    body.writeInt64 ((juce::int64) riffSize);
    body.writeInt64 ((juce::int64) dataSize);
    body.writeInt64 (0);
    body.writeInt (0);
    return body.getMemoryBlock();
}

// Stereo 16-bit at 44.1 kHz, so 0.1 s is 4410 frames of 4 bytes; sox picks WAV, AIFF or AIFC from
// the name's extension.
juce::File soxFile (const TempFolder& temp, const juce::String& name, double seconds = 0.1)
{
    const auto file = temp.file (name);
    const auto run = runTool ({ "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", file.getFullPathName(),
                                "synth", juce::String (seconds), "sine", "440" });
    EXPECT_TRUE (run.ok()) << run.output;
    return file;
}
} // namespace

TEST (HeaderFixWriters, WriteEachByteOfTheFieldInItsOrder)
{
    HeaderFixes fixes;
    // A 32-bit writer keeps only the low four bytes of its 64-bit value: 0x55667788 here.
    addFixLittleEndian32 (fixes, 10, 0x1122334455667788ull);
    addFixBigEndian32 (fixes, 20, 0x1122334455667788ull);
    // The 64-bit writer spreads all eight bytes, least significant first, over offsets 30 to 37.
    addFixLittleEndian64 (fixes, 30, 0x1122334455667788ull);

    const HeaderFixes expected {
        { 10, 0x88 }, { 11, 0x77 }, { 12, 0x66 }, { 13, 0x55 },
        { 20, 0x55 }, { 21, 0x66 }, { 22, 0x77 }, { 23, 0x88 },
        { 30, 0x88 }, { 31, 0x77 }, { 32, 0x66 }, { 33, 0x55 },
        { 34, 0x44 }, { 35, 0x33 }, { 36, 0x22 }, { 37, 0x11 },
    };
    EXPECT_EQ (fixes, expected);

    // Writing an offset again replaces its byte.
    addFixBigEndian32 (fixes, 10, 0x01020304);
    // Offsets 10 to 13 already held patches, so the map gains no keys and the patches at 20 stay
    // as they were.
    EXPECT_EQ (fixes.size(), expected.size());
    EXPECT_EQ (fixes[10], 0x01);
    EXPECT_EQ (fixes[13], 0x04);
    EXPECT_EQ (fixes[20], 0x55);
}

TEST (HeaderFixStream, PatchedBytesAreTheSameWhateverThePieceSize)
{
    TempFolder temp;
    const auto file = temp.file ("bytes.bin");
    juce::MemoryBlock original (300);
    // Each byte holds its own index modulo 256, so any unpatched byte read back shows where it
    // came from.
    for (size_t i = 0; i < original.getSize(); ++i)
        original[i] = (char) i;
    ASSERT_TRUE (file.replaceWithData (original.getData(), original.getSize()));

    HeaderFixes fixes;
    addFixLittleEndian32 (fixes, 4, 0xA1A2A3A4);
    addFixBigEndian32 (fixes, 40, 0xB1B2B3B4);
    fixes[299] = 0xEE;
    const auto expected = patched (file, fixes);

    // Piece sizes from single bytes up to more than the whole file exercise reads that start, end
    // or straddle a patch.
    for (int piece : { 1, 3, 7, 44, 300, 1000 })
    {
        SCOPED_TRACE (piece);
        HeaderFixStream stream (std::make_unique<juce::FileInputStream> (file), fixes);
        EXPECT_EQ (stream.getTotalLength(), 300);

        juce::MemoryBlock seen;
        char buffer[1000];
        while (! stream.isExhausted())
        {
            // The loop relies on every read before exhaustion returning at least one byte; a zero
            // would repeat forever.
            const int n = stream.read (buffer, piece);
            ASSERT_GT (n, 0);
            seen.append (buffer, (size_t) n);
        }
        EXPECT_EQ (seen, expected);
        EXPECT_EQ (stream.getPosition(), 300);
    }

    // Positioned reads and the framework's typed reads go through the overlay too.
    HeaderFixStream stream (std::make_unique<juce::FileInputStream> (file), fixes);
    ASSERT_TRUE (stream.setPosition (2));
    // Bytes 2 and 3 are the original 0x02 and 0x03, bytes 4 and 5 the patched 0xA4 and 0xA3, so
    // the little-endian int is 0xA3A40302.
    EXPECT_EQ ((uint32_t) stream.readInt(), 0xA3A40302u);
    ASSERT_TRUE (stream.setPosition (40));
    EXPECT_EQ ((uint32_t) stream.readIntBigEndian(), 0xB1B2B3B4u);
    // The big-endian read left the position at 44, so skipping 100 lands on unpatched byte 144.
    stream.skipNextBytes (100);
    EXPECT_EQ ((uint8_t) stream.readByte(), 144);
    ASSERT_TRUE (stream.setPosition (299));
    EXPECT_EQ ((uint8_t) stream.readByte(), 0xEE);
    char tail[4];
    // At position 300 nothing is left, so the read gives 0 bytes and the stream reports it is
    // exhausted.
    EXPECT_EQ (stream.read (tail, 4), 0);
    EXPECT_TRUE (stream.isExhausted());
}

//============================================================================== WAV

TEST (WavFixes, DamagedSoxFilesGetSizesThatMatchTheirBytes)
{
    TempFolder temp;

    struct Case
    {
        const char* name;
        // Gets the file and the offset of its "data" chunk header and changes the file on disk.
        std::function<void (const juce::File&, int64_t dataOffset)> damage;
        bool patchesData;
        bool patchesRiff;
    };

    // A RIFF size of file length minus 7 is one pad byte over the right value and is tolerated;
    // minus 6 is two over and gets patched.
    const Case cases[] = {
        { "correct", [] (auto&, auto) {}, false, false },
        { "recorder stopped", [] (auto& f, auto p) { overwriteLittleEndian32 (f, 4, 0); overwriteLittleEndian32 (f, p + 4, 0); }, true, true },
        { "size marker", [] (auto& f, auto p) { overwriteLittleEndian32 (f, p + 4, 0xFFFFFFFF); }, true, true },
        { "copied mid-write", [] (auto& f, auto) { setFileLength (f, f.getSize() - 3001); }, true, true },
        { "riff size only", [] (auto& f, auto) { overwriteLittleEndian32 (f, 4, 0); }, false, true },
        { "riff size one pad byte long", [] (auto& f, auto) { overwriteLittleEndian32 (f, 4, (uint32_t) f.getSize() - 7); }, false, false },
        { "riff size too long", [] (auto& f, auto) { overwriteLittleEndian32 (f, 4, (uint32_t) f.getSize() - 6); }, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = soxFile (temp, juce::String (c.name).replace (" ", "_") + ".wav");
        // Read before the damage, so the cases that leave the data size alone can be checked
        // against it.
        const auto originalDataSize = le32 (readBytes (file), findChunk (file, "data") + 4);
        const auto dataOffset = findChunk (file, "data");
        ASSERT_GT (dataOffset, 0);
        c.damage (file, dataOffset);

        const auto fixes = findWavFixes (file);
        const auto fileSize = file.getSize();
        const auto seen = patched (file, fixes);

        HeaderFixes expectedKeys;
        if (c.patchesData)
            addFixLittleEndian32 (expectedKeys, dataOffset + 4, 0);
        if (c.patchesRiff)
            addFixLittleEndian32 (expectedKeys, 4, 0);
        // Only which 4-byte fields get patched is compared here; their values are checked below.
        ASSERT_EQ (fixes.size(), expectedKeys.size());
        for (const auto& entry : expectedKeys)
            EXPECT_EQ (fixes.count (entry.first), 1u) << entry.first;

        // Bytes after the 8-byte data header, rounded down to 4-byte frames: had 14639 bytes been
        // left, the expected size would be 14636.
        const auto wholeFrames = (uint32_t) ((fileSize - dataOffset - 8) / 4 * 4);
        EXPECT_EQ (le32 (seen, dataOffset + 4), c.patchesData ? wholeFrames : originalDataSize);
        if (c.patchesRiff)
        {
            // The RIFF size counts every byte after its own 8-byte id and size field.
            EXPECT_EQ (le32 (seen, 4), (uint32_t) fileSize - 8);
        }
    }
}

TEST (WavFixes, ChunkWalkSkipsPadBytesAndRoundsOnlyAfterFmt)
{
    TempFolder temp;

    // An odd chunk before "data" is skipped with its pad byte: data lands at 48.
    const auto odd = temp.file ("odd.wav");
    // 12 bytes of RIFF header and 24 of fmt bring LIST to 36; its 8-byte header, 3 bytes and pad
    // byte bring data to 48, with its size at 52.
    ASSERT_TRUE (ChunkWriter ("RIFF", 0, "WAVE").chunk ("fmt ", wavFormatBody (2, 44100, 16))
                     .chunk ("LIST", filler (3)).chunk ("data", 0, filler (401)).writeTo (odd));
    auto fixes = findWavFixes (odd);
    auto seen = patched (odd, fixes);
    // The 401 data bytes round down to 400, a whole number of the fmt chunk's 4-byte frames.
    EXPECT_EQ (le32 (seen, 52), 400u);
    EXPECT_EQ (le32 (seen, 4), (uint32_t) odd.getSize() - 8);

    // With "fmt " after "data" the walk never sees the block align: no rounding.
    const auto late = temp.file ("late.wav");
    ASSERT_TRUE (ChunkWriter ("RIFF", 0, "WAVE").chunk ("data", 0, filler (401))
                     .chunk ("fmt ", wavFormatBody (2, 44100, 16)).writeTo (late));
    fixes = findWavFixes (late);
    seen = patched (late, fixes);
    // The data header sits at 12, so its size runs from 20 to the end of the file, the following
    // fmt chunk included, and is not rounded.
    EXPECT_EQ (le32 (seen, 16), (uint32_t) late.getSize() - 20);
    EXPECT_EQ (le32 (seen, 16) % 2, 1u);
}

TEST (WavFixes, DataBeyondTheWalkLimitGetsNoPatches)
{
    TempFolder temp;
    // The walk stops at 64 MiB; a data header starting before that is repaired, one at it is not.
    constexpr int64_t limit = 64 * 1024 * 1024;

    // A "JUNK" chunk pushes "data" to just below and just at the 64 MiB limit.
    for (const auto dataOffset : { limit - 2, limit })
    {
        SCOPED_TRACE (dataOffset);
        const auto file = temp.file ("far.wav");
        file.deleteFile();
        ASSERT_TRUE (ChunkWriter ("RIFF", 0, "WAVE").chunk ("fmt ", wavFormatBody (2, 44100, 16)).writeTo (file));
        const auto junkOffset = file.getSize();
        // Sized so that the JUNK body ends exactly where the data header is written.
        const auto junkSize = (uint32_t) (dataOffset - junkOffset - 8);
        {
            juce::FileOutputStream out (file);
            out.write ("JUNK", 4);
            out.writeInt ((int) junkSize);
            ASSERT_TRUE (out.setPosition (dataOffset));
            out.write ("data", 4);
            out.writeInt (0);
            // 4000 bytes are a whole number of 4-byte frames, so the patched size matches them
            // exactly.
            out.write (filler (4000).getData(), 4000);
        }
        const auto fixes = findWavFixes (file);
        if (dataOffset < limit)
            EXPECT_EQ (le32 (patched (file, fixes), dataOffset + 4), 4000u);
        else
            EXPECT_TRUE (fixes.empty());
    }
}

TEST (WavFixes, Rf64SizesLiveInDs64)
{
    TempFolder temp;

    // ffmpeg keeps 0xFFFFFFFF in the 32-bit data size: read through the overlay, with
    // the ds64 data size written again and the RIFF size in ds64 left alone.
    const auto ffmpegFile = temp.file ("rf64.wav");
    const auto run = runTool ({ "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                "sine=frequency=440:duration=0.5:sample_rate=48000", "-ac", "2",
                                "-c:a", "pcm_s24le", "-rf64", "always", ffmpegFile.getFullPathName() });
    ASSERT_TRUE (run.ok()) << run.output;
    const auto original = readBytes (ffmpegFile);
    // The ds64 chunk follows the 12-byte RF64 header, so its RIFF size is at 20 and its data size
    // at 28.
    ASSERT_EQ (le32 (original, 12), juce::ByteOrder::littleEndianInt ("ds64"));
    const auto dataOffset = findChunk (ffmpegFile, "data");
    const auto realSize = le64 (original, 28);
    ASSERT_EQ (realSize, (uint64_t) (ffmpegFile.getSize() - dataOffset - 8));

    auto fixes = findWavFixes (ffmpegFile);
    // A correct ds64 RIFF size gets no patch, while the data size at 28 is written again with the
    // value it already has.
    EXPECT_EQ (fixes.count (20), 0u); // ds64 RIFF size was right
    EXPECT_EQ (fixes.count (28), 1u);
    auto seen = patched (ffmpegFile, fixes);
    EXPECT_EQ (le64 (seen, 28), realSize);
    EXPECT_EQ (le32 (seen, dataOffset + 4), (uint32_t) realSize);
    // In an RF64 file the 32-bit RIFF size stays at 0xFFFFFFFF.
    EXPECT_EQ (le32 (seen, 4), 0xFFFFFFFFu); // never patched in an RF64 file

    // A recorder that stopped before writing ds64: both of its sizes are repaired.
    ASSERT_TRUE (overwriteBytes (ffmpegFile, 20, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
    ASSERT_TRUE (setFileLength (ffmpegFile, ffmpegFile.getSize() - 1000));
    fixes = findWavFixes (ffmpegFile);
    seen = patched (ffmpegFile, fixes);
    // 24-bit stereo frames are 6 bytes: had 143000 bytes followed the data header, both data sizes
    // would become 142998.
    const auto wholeFrames = (uint64_t) (ffmpegFile.getSize() - dataOffset - 8) / 6 * 6;
    EXPECT_EQ (le64 (seen, 20), (uint64_t) ffmpegFile.getSize() - 8);
    EXPECT_EQ (le64 (seen, 28), wholeFrames);
    // The repaired size fits in 32 bits, so the 32-bit data field gets it too.
    EXPECT_EQ (le32 (seen, dataOffset + 4), (uint32_t) wholeFrames);

    // Without ds64 only the 32-bit data size can be patched.
    const auto bare = temp.file ("bare.wav");
    // 12 bytes of header and 24 of fmt put the data header at 36, so its size field is at 40.
    ASSERT_TRUE (ChunkWriter ("RF64", 0xFFFFFFFF, "WAVE").chunk ("fmt ", wavFormatBody (2, 44100, 16))
                     .chunk ("data", 0, filler (800)).writeTo (bare));
    fixes = findWavFixes (bare);
    HeaderFixes expected;
    addFixLittleEndian32 (expected, 40, 800);
    EXPECT_EQ (fixes, expected);

    // A ds64 data size that is right and a 32-bit size that fits need nothing.
    const auto good = temp.file ("good.wav");
    ASSERT_TRUE (ChunkWriter ("RF64", 0xFFFFFFFF, "WAVE").chunk ("ds64", ds64Body (36 + 36 + 24 + 800, 800))
                     .chunk ("fmt ", wavFormatBody (2, 44100, 16)).chunk ("data", 800, filler (800)).writeTo (good));
    EXPECT_TRUE (findWavFixes (good).empty());
}

TEST (WavFixes, LayoutsThatDoNotFitGetNoPatches)
{
    TempFolder temp;
    struct Case { const char* name; std::function<bool (const juce::File&)> make; };
    // Each layout is malformed in one way: no file, no bytes, no chunks, a wrong form id or type,
    // a 0xFFFFFFFF chunk size, a chunk running past the end, or no data chunk.
    const Case cases[] = {
        { "missing", [] (auto&) { return true; } },
        { "empty", [] (auto& f) { return f.replaceWithText (""); } },
        { "header only", [] (auto& f) { return ChunkWriter ("RIFF", 0, "WAVE").writeTo (f); } },
        { "not riff", [] (auto& f) { return ChunkWriter ("RIFX", 0, "WAVE").chunk ("data", 0, filler (100)).writeTo (f); } },
        { "not wave", [] (auto& f) { return ChunkWriter ("RIFF", 0, "AVI ").chunk ("data", 0, filler (100)).writeTo (f); } },
        { "chunk size marker", [] (auto& f) { return ChunkWriter ("RIFF", 0, "WAVE").chunk ("JUNK", 0xFFFFFFFF, filler (8)).chunk ("data", 0, filler (100)).writeTo (f); } },
        { "chunk past the end", [] (auto& f) { return ChunkWriter ("RIFF", 0, "WAVE").chunk ("fmt ", 2000, wavFormatBody (2, 44100, 16)).chunk ("data", 0, filler (100)).writeTo (f); } },
        { "no data", [] (auto& f) { return ChunkWriter ("RIFF", 0, "WAVE").chunk ("fmt ", wavFormatBody (2, 44100, 16)).chunk ("LIST", filler (100)).writeTo (f); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp.file (juce::String (c.name).replace (" ", "_") + ".wav");
        ASSERT_TRUE (c.make (file));
        EXPECT_TRUE (findWavFixes (file).empty());
    }
}

TEST (WavFixes, BroadcastWavWithBextIsRepairedPastItsChunks)
{
    TempFolder temp;
    const auto file = temp.file ("bwf.wav");
    const auto run = runTool ({ "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                "sine=frequency=440:duration=0.5", "-c:a", "pcm_s16le", "-write_bext", "1",
                                "-metadata", "description=Friday set", file.getFullPathName() });
    ASSERT_TRUE (run.ok()) << run.output;
    // Confirms the bext chunk really comes before data, so the walk has to step past it.
    ASSERT_GT (findChunk (file, "bext"), 0);
    const auto dataOffset = findChunk (file, "data");
    ASSERT_TRUE (overwriteLittleEndian32 (file, 4, 0));
    ASSERT_TRUE (overwriteLittleEndian32 (file, dataOffset + 4, 0));

    const auto seen = patched (file, findWavFixes (file));
    // ffmpeg writes mono 16-bit here, so the expected data size rounds down to 2-byte frames.
    EXPECT_EQ (le32 (seen, dataOffset + 4), (uint32_t) ((file.getSize() - dataOffset - 8) / 2 * 2));
    EXPECT_EQ (le32 (seen, 4), (uint32_t) file.getSize() - 8);
}

//============================================================================== AIFF

namespace
{
juce::MemoryBlock ssndBody (size_t soundBytes)
{
    // The first 8 body bytes, the SSND offset and block size fields, are zeroed so the sound
    // starts right after them.
    auto body = filler (8 + soundBytes);
    for (int i = 0; i < 8; ++i)
        body[(size_t) i] = 0;
    return body;
}
} // namespace

TEST (AiffFixes, DamagedSoxFilesGetSizesThatMatchTheirBytes)
{
    TempFolder temp;

    for (const auto* extension : { ".aiff", ".aifc" })
    {
        SCOPED_TRACE (extension);
        const auto file = soxFile (temp, juce::String ("a") + extension);
        const auto comm = findChunk (file, "COMM");
        const auto ssnd = findChunk (file, "SSND");
        const auto fileSize = file.getSize();
        // The frame count follows the 8-byte COMM header and its 2-byte channel count.
        const auto frames = be32 (readBytes (file), comm + 10);
        ASSERT_EQ (frames, 4410u);
        const auto backup = readBytes (file);
        // Each damage below is undone from this copy, so every step starts from the file sox
        // wrote.
        auto restore = [&] { file.replaceWithData (backup.getData(), backup.getSize()); };

        HeaderFixes fixes;
        ASSERT_TRUE (findAiffFixes (file, fixes));
        EXPECT_TRUE (fixes.empty());

        // The FORM size only: patched when 0, tolerated when one byte short.
        ASSERT_TRUE (overwriteBigEndian32 (file, 4, 0));
        fixes.clear();
        ASSERT_TRUE (findAiffFixes (file, fixes));
        HeaderFixes expected;
        addFixBigEndian32 (expected, 4, (uint64_t) fileSize - 8);
        EXPECT_EQ (fixes, expected);

        // Written one byte short of the right FORM size, it needs no patch.
        ASSERT_TRUE (overwriteBigEndian32 (file, 4, (uint32_t) fileSize - 9));
        fixes.clear();
        ASSERT_TRUE (findAiffFixes (file, fixes));
        EXPECT_TRUE (fixes.empty());
        restore();

        // Copied while recording: the sound runs past the end, mid-frame.
        const auto cutSize = fileSize - 1001;
        ASSERT_TRUE (setFileLength (file, cutSize));
        fixes.clear();
        ASSERT_TRUE (findAiffFixes (file, fixes));
        auto seen = patched (file, fixes);
        const auto remaining = cutSize - ssnd - 8;
        EXPECT_EQ (be32 (seen, ssnd + 4), (uint32_t) remaining);
        // Sound bytes are what follow the 8-byte offset and block size fields, in 4-byte frames:
        // 16647 remaining bytes would give (16647 - 8) / 4 = 4159 frames.
        EXPECT_EQ (be32 (seen, comm + 10), (uint32_t) ((remaining - 8) / 4));
        EXPECT_EQ (be32 (seen, 4), (uint32_t) cutSize - 8);

        // A frame count that is already smaller stays.
        ASSERT_TRUE (overwriteBigEndian32 (file, comm + 10, 100));
        fixes.clear();
        ASSERT_TRUE (findAiffFixes (file, fixes));
        EXPECT_EQ (fixes.count (comm + 10), 0u);
        EXPECT_EQ (be32 (patched (file, fixes), ssnd + 4), (uint32_t) remaining);

        // An offset field that points past the end leaves no frames.
        ASSERT_TRUE (overwriteBigEndian32 (file, comm + 10, frames));
        // The SSND offset field pushes the start of the sound past the end of the file, so the
        // frame count is patched to 0.
        ASSERT_TRUE (overwriteBigEndian32 (file, ssnd + 8, 1000000));
        fixes.clear();
        ASSERT_TRUE (findAiffFixes (file, fixes));
        EXPECT_EQ (be32 (patched (file, fixes), comm + 10), 0u);
        restore();
    }
}

TEST (AiffFixes, UnexpectedShapesAreRefused)
{
    TempFolder temp;
    struct Case { const char* name; std::function<bool (const juce::File&)> make; bool accepted; };
    // Refused shapes: no file, no bytes, a wrong form id or type, SSND before COMM, a 17-byte
    // COMM, a COMM or another chunk running past the end, no SSND, and an SSND too short for its
    // 8-byte prefix.
    const Case cases[] = {
        { "well formed", [] (auto& f) { return ChunkWriter ("FORM", 0, "AIFF", true).chunk ("COMM", aiffCommonBody (2, 100, 16)).chunk ("SSND", ssndBody (400)).writeTo (f); }, true },
        { "missing", [] (auto&) { return true; }, false },
        { "empty", [] (auto& f) { return f.replaceWithText (""); }, false },
        { "not form", [] (auto& f) { return ChunkWriter ("RIFF", 0, "AIFF", true).chunk ("COMM", aiffCommonBody (2, 100, 16)).chunk ("SSND", ssndBody (400)).writeTo (f); }, false },
        { "not aiff", [] (auto& f) { return ChunkWriter ("FORM", 0, "8SVX", true).chunk ("COMM", aiffCommonBody (2, 100, 16)).chunk ("SSND", ssndBody (400)).writeTo (f); }, false },
        { "ssnd before comm", [] (auto& f) { return ChunkWriter ("FORM", 0, "AIFF", true).chunk ("SSND", ssndBody (400)).chunk ("COMM", aiffCommonBody (2, 100, 16)).writeTo (f); }, false },
        { "short comm", [] (auto& f) { return ChunkWriter ("FORM", 0, "AIFF", true).chunk ("COMM", 17, aiffCommonBody (2, 100, 16)).chunk ("SSND", ssndBody (400)).writeTo (f); }, false },
        { "comm past the end", [] (auto& f) { return ChunkWriter ("FORM", 0, "AIFF", true).chunk ("COMM", 5000, aiffCommonBody (2, 100, 16)).chunk ("SSND", ssndBody (400)).writeTo (f); }, false },
        { "chunk past the end", [] (auto& f) { return ChunkWriter ("FORM", 0, "AIFF", true).chunk ("COMM", aiffCommonBody (2, 100, 16)).chunk ("MARK", 5000, filler (10)).chunk ("SSND", ssndBody (400)).writeTo (f); }, false },
        { "no ssnd", [] (auto& f) { return ChunkWriter ("FORM", 0, "AIFF", true).chunk ("COMM", aiffCommonBody (2, 100, 16)).chunk ("MARK", filler (10)).writeTo (f); }, false },
        { "ssnd without prefix", [] (auto& f) { return ChunkWriter ("FORM", 0, "AIFF", true).chunk ("COMM", aiffCommonBody (2, 100, 16)).chunk ("SSND", 8, filler (7)).writeTo (f); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp.file (juce::String (c.name).replace (" ", "_") + ".aiff");
        ASSERT_TRUE (c.make (file));
        HeaderFixes fixes;
        // Only the return value is checked here, not which patches were collected.
        EXPECT_EQ (findAiffFixes (file, fixes), c.accepted);
    }
}
